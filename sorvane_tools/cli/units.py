"""The types and units the files give their columns (columns.KINDS), by name, with nothing to
import: the table of figures names them too."""

TEXT, WHOLE, REAL, FLAG = "string", "int64", "float64", "bool_"  # pyarrow's names of the types
MONEY = "{currency}"  # in the rows' currency
FRACTION = "fraction"  # a rate: 0 to 1 for a share, of the stake for a result per unit staked
MINUTES = "minutes"  # on the table's clock
SECONDS = "seconds"  # on the table's clock (a session's own, unrounded)
SESSIONS = "sessions"
