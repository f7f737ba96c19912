# Sourced by the project's scripts: activates the virtual environment $VENV
# (default .venv), creating it with Python 3.12 when it does not exist yet.
VENV="${VENV:-.venv}"
if [ ! -x "$VENV/bin/python" ]; then
  python312="$(pyenv which python3.12 2>/dev/null || command -v python3.12 || true)"
  if [ -z "$python312" ]; then
    echo "Python 3.12 is needed (pyenv install 3.12, or put python3.12 on PATH)" >&2
    exit 1
  fi
  "$python312" -m venv "$VENV"
  "$VENV/bin/python" -m pip install --quiet --upgrade pip
fi
# shellcheck disable=SC1091
source "$VENV/bin/activate"
