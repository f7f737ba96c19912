"""What a session is played with when nothing names it, and the casinos and tables the strategy
refuses: the command's options, its grid of settings, a session's Settings and the simulated
table all read them here. Importing it costs nothing, so that --help stays quick (it imports
not even the progressions' table: a test holds PROGRESSION to the table's default)."""

BASE_UNIT = 1
BALANCE = 1000
# the goal and loss limit a balance gives when they are not named, as fractions of it
GOAL_SHARE, MAX_LOSS_SHARE = "0.1", "0.5"
GOAL, MAX_LOSS = 100, 500  # those of BALANCE
GROUPS = 2
CHECK_LIVE_GROUPS = 1  # the live sessions of estimate --check-live
PROGRESSION = "Sorvane Martingale"  # the name of progressions.DEFAULT
CASINO = "Sim Casino"
TABLE = "Sim Roulette"
CURRENCY = "EUR"
STRAIGHT_UP_LIMIT = 100  # in units of a stake
SEED = 1
SESSIONS = 1000  # live sessions per setting of compare
OUT = "out"  # the folder each command writes its own folder in

# Tables the strategy refuses with a message box and the end of the process: the command says
# so instead, in the strategy's own words.
REFUSED_CASINOS = {"Stake_us": "This strategy doesn't work on Live88 tables yet."}
REFUSED_TABLES = {"Roulette Pragmatic Classic": "This strategy doesn't work on Pragmatic tables yet."}
