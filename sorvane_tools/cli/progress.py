"""The command's progress display."""

import time


class Progress:
    """A progress bar on standard error (rich), or nothing.

    It is redrawn from the caller's own updates, at most ten times a second, never from a
    thread of its own: a drawing thread would take the interpreter from the estimate at
    its own times, and cost it far more than the updates do."""

    REDRAW = 0.1  # seconds between two redraws
    WITH_COUNT = 100  # columns from which the bar also shows the count done of the total

    def __init__(self, enabled, console=None):
        self._progress = None
        if enabled:
            import rich.console
            import rich.progress

            console = console or rich.console.Console(stderr=True)
            # the bar takes what the words leave of the width; below 100 columns the count goes,
            # so that the times still fit in 80
            count = [rich.progress.MofNCompleteColumn()] if console.width >= self.WITH_COUNT else []
            self._progress = rich.progress.Progress(
                rich.progress.TextColumn("{task.description}"), rich.progress.BarColumn(bar_width=None),
                rich.progress.TaskProgressColumn(), *count,
                rich.progress.TimeElapsedColumn(), rich.progress.TextColumn("elapsed,"),
                rich.progress.TimeRemainingColumn(), rich.progress.TextColumn("left"),
                console=console, auto_refresh=False, expand=True,
            )

    def __enter__(self):
        if self._progress is not None:
            self._progress.start()
        return self

    def __exit__(self, *exc):
        if self._progress is not None:
            self._progress.refresh()
            self._progress.stop()

    def task(self, description, total):
        if self._progress is None:
            return lambda completed=None, advance=None: None
        progress = self._progress
        task = progress.add_task(description, total=total)
        drawn = time.monotonic()

        def step(completed=None, advance=None):
            nonlocal drawn
            progress.update(task, completed=completed, advance=advance)
            now = time.monotonic()
            if now - drawn >= self.REDRAW:
                drawn = now
                progress.refresh()

        progress.refresh()
        return step
