"""The simulated host's live balance graph, drawn for the current simulated table."""

from old_table import graph, in_use


class LiveGraph(graph.LiveGraph):
    def __init__(self, title, label, icon_path, balance):
        super().__init__(in_use.current(), title, label, icon_path, balance)
