"""Tools around the Sorvane module: a simulated live table for the strategy to play on
(table, used through simtable) and the sorvane command that plays on it (cli).

The simulated host's modules live in the folder HOST_PATH (host_path): put_host_first() puts
them first on sys.path, before Sorvane is imported. play, play_many and compare (api) play the
command's sessions and comparisons from Python.
"""

from .host_path import HOST_PATH, put_host_first  # noqa: F401 (the package's own names)

API = ("play", "play_many", "compare", "Comparison")  # from .api, imported when first asked for


def __getattr__(name):
    if name in API:
        from . import api

        return getattr(api, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__():
    return sorted([*globals(), *API])
