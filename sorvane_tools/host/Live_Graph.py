"""The simulated host's live balance graph, drawn for the current simulated table."""

from sorvane_tools import graph, simtable


class LiveGraph(graph.LiveGraph):
    def __init__(self, title, label, icon_path, balance):
        super().__init__(simtable.current(), title, label, icon_path, balance)
