"""Stand-in for the host's live balance graph: records what it is asked to draw."""


class LiveGraph:
    def __init__(self, title, label, icon_path, balance):
        self.title, self.label, self.icon_path, self.balance = title, label, icon_path, balance
        self.updates = []

    def update_graph(self, label, x, y, stake):
        self.updates.append((label, list(x), list(y), stake))

    def keep_alive(self):
        pass

    def run(self):
        pass
