#!/usr/bin/env bash
# Builds and installs the project into a virtual environment, then shows what it does
# on the simulated table of sorvane_tools/.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/venv.sh
python -m pip install --quiet .
python demo.py "$@"
