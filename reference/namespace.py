"""Readings run in a namespace their caller chooses: every name they use is
looked up there when they run, so a replacement made there is seen at once."""

import types


def rebound(function, namespace):
    """`function`, with `namespace` as its globals."""
    return types.FunctionType(
        function.__code__, namespace, function.__name__, function.__defaults__, function.__closure__
    )


def gather(namespace, *modules):
    """Puts what `modules` define (their `__all__`) into `namespace`, each
    function rebound to it, so they call each other through it; returns it."""
    for module in modules:
        for name in module.__all__:
            value = getattr(module, name)
            namespace[name] = rebound(value, namespace) if isinstance(value, types.FunctionType) else value
    return namespace
