#!/usr/bin/env bash
# Installs what the build needs and is quiet when everything is there:
# Debian packages (as root, through sudo, or named for the user to install),
# then a .venv on CPython >= 3.12 with the Python tools, as the user.
set -euo pipefail
cd "$(dirname "$0")/.."

DEB_PACKAGES=(cmake g++ make pkg-config libzstd-dev libtsl-ordered-map-dev libicu-dev
              libgtest-dev libbenchmark-dev coinor-libcoinutils-dev glpk-utils)
scripts/install-debs.sh setup "${DEB_PACKAGES[@]}"

find_python() {
  local candidate
  for candidate in python3.12 "$HOME"/.pyenv/versions/3.12*/bin/python3 python3.13 \
                   "$HOME"/.pyenv/versions/3.13*/bin/python3 python3; do
    if command -v "$candidate" >/dev/null 2>&1 &&
       "$candidate" -c 'import sys; sys.exit(sys.version_info < (3, 12))' 2>/dev/null; then
      command -v "$candidate"
      return
    fi
  done
  return 1
}

PY_PACKAGES=(numpy pytest hypothesis sqids scikit-build-core dimod highspy "pulp>=4")
if [[ ! -x .venv/bin/python ]]; then
  python=$(find_python) || {
    echo "setup: no CPython >= 3.12 found (looked on PATH for python3.12, python3.13 and" \
         "python3, and in $HOME/.pyenv/versions/3.12* and 3.13*); Debian 12 ships 3.11:" \
         "install CPython 3.12 or newer (for example: pyenv install 3.12), then run make again" >&2
    exit 1
  }
  echo "setup: creating .venv with $python"
  "$python" -m venv .venv
fi
if ! .venv/bin/python -c 'import numpy, pytest, hypothesis, sqids, scikit_build_core, dimod, highspy, pulp' 2>/dev/null; then
  echo "setup: installing ${PY_PACKAGES[*]}"
  .venv/bin/python -m pip install -q --upgrade pip
  .venv/bin/python -m pip install -q "${PY_PACKAGES[@]}"
fi
