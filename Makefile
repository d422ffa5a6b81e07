# make test       installs what is missing, builds the layers, the extension and
#                 the C++ tests once (in build/cpp, through pip into .venv) and
#                 runs the C++ and Python tests; prints a line per stage and
#                 only the failures
# make build      the build and install alone; make test-cpp / make test-py
#                 build, then run one of the two suites
# make test-asan  the same C++ and Python suites against an ASan/UBSan build
#                 (build/asan, Debug): the Python tests import that tree's
#                 package (build/asan/python) and probes (build/asan/testing)
#                 with libasan and libstdc++ preloaded, leak checks off and
#                 huge allocations failing as MemoryError;
#                 reports go to stderr (pytest captures sys-level output only)
# make demo       runs the end-to-end example
# make bench      prints the benchmark figures
# make fuzz       runs the libFuzzer targets (clang; FUZZ_SECONDS each)
# make format     clang-format over what a change touches in src, tests,
#                 bench and fuzz: the lines that differ from FORMAT_BASE
#                 (default HEAD, so the uncommitted change), widened by
#                 clang-format to their whole statements; the rest keeps its
#                 layout (clang-format installed when missing)
# JOBS=n          parallel compile and test jobs (default: all cores)
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -ec
PY := .venv/bin/python
JOBS ?= $(shell nproc)
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release
# Every tree is configured with one generator, the pip build's included.
export CMAKE_GENERATOR := Unix Makefiles
MAKEFLAGS += --no-print-directory
stage = @echo "==> $(1)"

.PHONY: setup build test-cpp test-py test demo bench test-asan fuzz format clean

setup:
	$(call stage,set-up: system packages and .venv)
	@scripts/setup.sh

# The package and the C++ tests come from one build tree: pip's build of the
# package (scikit-build-core, build-dir build/cpp) also builds the tests.
build: setup
	$(call stage,build: layers + extension + C++ tests in build/cpp (minutes on the first run); \
	package into .venv)
	@QVM_BUILD_TESTS=ON QVM_WERROR=ON CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) \
	  $(PY) -m pip install -q --no-build-isolation .

test-cpp: build
	$(call stage,C++ tests)
	@scripts/run-ctest.sh build/cpp $(JOBS)

test-py: build
	$(call stage,Python tests)
	@QVM_TESTING_DIR=build/cpp/testing $(PY) -m pytest -q tests/python

test: test-cpp test-py
	$(call stage,all tests passed)

demo: build
	@$(PY) examples/demo.py

bench: build
	@cmake -S . -B build/bench $(CMAKE_FLAGS) -DQVM_BUILD_TESTS=OFF -DQVM_BUILD_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true
	@for b in bench/bench_*.py; do [ -f "$$b" ] && QVM_TESTING_DIR=build/cpp/testing $(PY) "$$b"; done; true

# The interpreter is not instrumented: the ASan runtime must come first, and
# libstdc++ with it so that ASan finds the real __cxa_throw.
ASAN_PRELOAD = $(shell g++ -print-file-name=libasan.so) $(shell g++ -print-file-name=libstdc++.so)

test-asan: setup
	$(call stage,ASan/UBSan build in build/asan)
	@cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DQVM_SANITIZE=ON -DQVM_BUILD_PYTHON=ON \
	  -DPython_EXECUTABLE=$(CURDIR)/$(PY) >/dev/null
	@cmake --build build/asan -j $(JOBS)
	$(call stage,C++ tests under ASan/UBSan)
	@scripts/run-ctest.sh build/asan $(JOBS)
	$(call stage,Python tests under ASan/UBSan)
	@LD_PRELOAD="$(ASAN_PRELOAD)" ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 PYTHONMALLOC=malloc \
	  PYTHONPATH=build/asan/python QVM_TESTING_DIR=build/asan/testing \
	  $(PY) -m pytest -q --capture=sys tests/python

# The distribution's clang and its libFuzzer runtime (the default version's
# packages, so the two always match), installed when missing.
FUZZ_PACKAGES := clang libclang-rt-dev
FUZZ_SECONDS ?= 60

fuzz: setup
	$(call stage,fuzz: clang build in build/fuzz; each target runs $(FUZZ_SECONDS) s)
	@scripts/install-debs.sh fuzz $(FUZZ_PACKAGES)
	@cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQVM_BUILD_TESTS=OFF -DQVM_BUILD_FUZZ=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS)
	@for f in build/fuzz/fuzz/fuzz_*; do \
	  [ -f "$$f" ] && [ -x "$$f" ] || continue; \
	  echo "==> $$f (log in $$f.log)"; \
	  if "$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 >"$$f.log" 2>&1; then \
	    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$$f.log"; \
	  else \
	    tail -n 60 "$$f.log"; exit 1; \
	  fi; \
	done

FORMAT_BASE ?= HEAD

format:
	@scripts/install-debs.sh format clang-format
	@git clang-format --force --extensions cpp,hpp $(FORMAT_BASE) -- src tests bench fuzz

clean:
	rm -rf build
