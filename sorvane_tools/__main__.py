import sys

from sorvane_tools.cli.main import main

sys.exit(main())
