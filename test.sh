#!/usr/bin/env bash
# Builds and installs the project into a virtual environment, then runs the tests.
# VENV names the environment (default .venv); extra arguments go to pytest (-n 0: in one process).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/venv.sh
python -m pip install --quiet ".[test]"
# A worker a core; the tests that share a module's fixture run in one worker (xdist_group).
python -m pytest -q -n auto --dist loadgroup "$@"
