#!/usr/bin/env bash
# Builds and installs the project into a virtual environment, then does its main job on the
# simulated table: one live session, the estimate, the best base unit, many sessions, the
# estimate beside the live strategy and a small comparison of settings beside two plain ways to
# bet on black, over evenings, with its report page. Pictures, CSV rows and
# reports go to out/.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/venv.sh
python -m pip install --quiet .
run() {
  echo
  echo "\$ $*"
  "$@"
}
run sorvane play
run sorvane estimate
run sorvane optimal
run sorvane play --sessions 1000
run sorvane estimate --check-live 1000 --out out/check-live
run sorvane compare --base-unit 1,2 --groups 1,2 --sessions 200 --baseline flat,doubling --evening 4 --report
echo
python demo.py "$@"
echo
echo "Pictures:"
find out -name '*.png' | sort | sed 's/^/  /'
