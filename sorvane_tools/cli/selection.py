"""sorvane compare --select: the grid played in stages over the same seeds, the sessions doubling
from stage to stage up to --sessions, and a setting dropped as soon as its paired comparison with
the best of the stage shows it worse.

Error control: Bonferroni over the stages and every pair of settings. With S stages and k
settings, every interval of every stage has the level 1 − 5% / (S·k(k − 1)/2) (a quantile's,
1 − 5% / (S·k)), whichever setting each stage makes its best. The truly best setting is dropped
only when its interval against a stage's best misses, one of those S·k(k − 1)/2: it is among the
survivors with 95% confidence at the least.

A stage's sessions are kept as a setting's file of the sweep of that many sessions (session i on
seed + i, the file the full grid of that many sessions writes): the next stage takes them from
there and plays only the sessions after them, and the same command run again plays only what
is missing, to the same answer."""

import dataclasses
import math

from . import figure_table, figures, history, paired, sweep

FIRST_STAGE = 20  # sessions of the first stage, at the least
STAGES = 5  # at the most
# sorts with no interval to drop a setting on
NO_SPREAD = tuple(row.sort.word for row in figure_table.sorted_figures() if not row.sort.paired)


def stage_sizes(sessions):
    """The sessions a setting has after each stage, smallest first: `sessions` halved (rounded
    up) while the stages are at most STAGES and no smaller than FIRST_STAGE."""
    sizes = [sessions]
    while len(sizes) < STAGES and math.ceil(sessions / 2 ** len(sizes)) >= FIRST_STAGE:
        sizes.append(math.ceil(sessions / 2 ** len(sizes)))
    return sizes[::-1]


@dataclasses.dataclass
class Selected:
    """What a selection found: the survivors ranked, then the dropped, the last dropped first."""

    keyed: list  # (settings, Figures of the sessions it played)
    versus: list  # a paired.Versus for each: a survivor's of the last stage, another's of the stage that dropped it
    survivors: int  # the first of keyed
    sweeps: dict  # settings -> the Sweep whose file holds its sessions
    used: dict  # settings -> spins of the history its sessions played
    played: int  # sessions the selection took, kept ones counted


class Stages:
    """The selection's state as it plays: each setting's sessions so far and the file they are in."""

    def __init__(self, folder, seed, version, spins, sizes):
        self.sizes, self.spins = sizes, spins
        self.sweep = {n: sweep.Sweep(folder, seed, n, version, None if spins is None else spins.identity)
                      for n in sizes}
        self.outcomes, self.held = {}, {}  # settings -> its outcomes so far, the Sweep holding them

    def load(self, everything):
        """Takes the longest stage each setting has kept; how many have one."""
        for settings in everything:
            for n in reversed(self.sizes):
                kept = self.sweep[n].load(settings)
                if kept is not None:
                    self.outcomes[settings], self.held[settings] = kept[0], self.sweep[n]
                    break
        return len(self.outcomes)

    def extend(self, engine, todo, size, on_block):
        """Brings every setting of `todo` to `size` sessions, playing only those it lacks."""
        by_start = {}
        for settings in todo:
            by_start.setdefault(len(self.outcomes.get(settings, ())), []).append(settings)
        for start, group in sorted(by_start.items()):
            # on a history a setting's sessions go on from the spin after those it played
            after = {s: history.spins_used(self.outcomes[s]) for s in group} if self.spins is not None and start \
                else None
            played = engine.play(group, self.sweep[size].seed + start, size - start, on_block=on_block,
                                 spins=self.spins, after=after)
            for settings, outcomes, _ in played:
                whole = self.outcomes.get(settings, []) + [dataclasses.replace(o, index=o.index + start)
                                                           for o in outcomes]
                self.sweep[size].save(settings, whole)
                # the shorter file stays: it may be a full grid's of that many sessions
                self.outcomes[settings], self.held[settings] = whole, self.sweep[size]

    def drop(self, settings):
        del self.outcomes[settings]  # only its figures are needed from now on


def select(engine, progress, stages, everything, sort):
    """Plays the Stages on `engine`, ordering by the figure --sort names, and prints a line after
    each; a Selected."""
    sizes = stages.sizes
    alive, dropped, figures_of, used = list(everything), [], {}, {}
    for stage, size in enumerate(sizes, 1):
        todo = [s for s in alive if len(stages.outcomes.get(s, ())) < size]
        missing = sum(size - len(stages.outcomes.get(s, ())) for s in todo)
        step = progress.task(f"stage {stage}: {missing} live sessions", missing) if todo else None
        stages.extend(engine, todo, size, lambda n: step(advance=n))
        sessions = {}
        for settings in alive:
            outcomes = stages.outcomes[settings][:size]
            figures_of[settings] = figures.of(outcomes, settings.balance)
            sessions[settings] = paired.sessions_of(outcomes, settings.balance, sort)
            used[settings] = history.spins_used(outcomes)
        keyed = figures.order([(s, figures_of[s]) for s in alive], sort)
        versus = paired.versus_best(keyed, sessions, sort, len(sizes))
        out = [(entry, against) for entry, against in zip(keyed, versus) if not against.contender]
        alive = [settings for (settings, _), against in zip(keyed, versus) if against.contender]
        for (settings, _), _ in out:
            stages.drop(settings)
        dropped[:0] = out  # the last dropped first
        print(f"Stage {stage}: {size} session(s) each for {len(keyed)} setting(s); {len(out)} shown worse than "
              f"the best and dropped", flush=True)
        if len(alive) == 1:
            break
    survivors = [(entry, against) for entry, against in zip(keyed, versus) if against.contender]
    ranked = survivors + dropped
    versus = [dataclasses.replace(against, rank=rank) for rank, (_, against) in enumerate(ranked, 1)]
    played = sum(figures_of[settings].sessions for settings in everything)
    return Selected([entry for entry, _ in ranked], versus, len(survivors), dict(stages.held), used, played)
