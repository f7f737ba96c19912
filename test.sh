#!/usr/bin/env bash
# Builds and installs the project into a virtual environment, then runs the tests.
# VENV names the environment (default .venv); extra arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/venv.sh
python -m pip install --quiet ".[test]"
python -m pytest -q "$@"
