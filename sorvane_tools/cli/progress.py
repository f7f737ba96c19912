"""The command's progress display."""

import time


class Progress:
    """A progress bar on standard error (rich), or nothing.

    It is redrawn from the caller's own updates, at most ten times a second, never from a
    thread of its own: a drawing thread would take the interpreter from the estimate at
    its own times, and cost it far more than the updates do."""

    REDRAW = 0.1  # seconds between two redraws

    def __init__(self, enabled, console=None):
        self._progress = None
        if enabled:
            import rich.console
            import rich.progress

            self._progress = rich.progress.Progress(
                rich.progress.TextColumn("{task.description}"), rich.progress.BarColumn(),
                rich.progress.TaskProgressColumn(), rich.progress.MofNCompleteColumn(),
                rich.progress.TimeElapsedColumn(), rich.progress.TextColumn("elapsed,"),
                rich.progress.TimeRemainingColumn(), rich.progress.TextColumn("left"),
                console=console or rich.console.Console(stderr=True), auto_refresh=False,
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
