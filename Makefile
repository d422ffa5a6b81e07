# make test   installs what is missing, builds, runs the C++ and Python tests
# make demo   runs the end-to-end example
# make bench  prints the benchmark figures
SHELL := /bin/bash
PY := .venv/bin/python
JOBS ?= $(shell nproc)
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release

.PHONY: setup build-cpp test-cpp build-py test-py test demo bench test-asan fuzz format clean

setup:
	@scripts/setup.sh

build-cpp: setup
	@cmake -S . -B build/cpp $(CMAKE_FLAGS) -DQVM_WERROR=ON >/dev/null
	@cmake --build build/cpp -j $(JOBS)

test-cpp: build-cpp
	@cd build/cpp && ctest -j $(JOBS) --output-on-failure

build-py: setup
	@QVM_WERROR=ON $(PY) -m pip install -q --no-build-isolation .

test-py: build-py
	@$(PY) -m pytest -q tests/python

test: test-cpp test-py

demo: build-py
	@$(PY) examples/demo.py

bench: setup build-py
	@cmake -S . -B build/bench $(CMAKE_FLAGS) -DQVM_BUILD_TESTS=OFF -DQVM_BUILD_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true
	@for b in bench/*.py; do [ -f "$$b" ] && $(PY) "$$b"; done; true

test-asan: setup
	@cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DQVM_SANITIZE=ON >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@cd build/asan && ctest -j $(JOBS) --output-on-failure

fuzz: setup
	@command -v clang++ >/dev/null || apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
	@cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQVM_BUILD_TESTS=OFF -DQVM_BUILD_FUZZ=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS)
	@for f in build/fuzz/fuzz/fuzz_*; do [ -x "$$f" ] && "$$f" -max_total_time=$${FUZZ_SECONDS:-60} -print_final_stats=1 || exit 1; done

format:
	@find src tests bench -name '*.[ch]pp' | xargs clang-format -i

clean:
	rm -rf build
