import sys

from sorvane_tools.cli import main

sys.exit(main())
