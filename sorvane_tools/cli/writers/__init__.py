"""What compare writes from its results (compare.Results): each output one Writer, in a module of
its own, called in the order of registry.WRITERS. A file the record's summary names (summary.py's
SUMMARY) is known by its kind, under which the record, the printed lines and the report name it:
a new format is a module with its Writer, and its line in SUMMARY."""

# When a writer writes: its stage. The summary's files before the answer is shown, as the table
# names them; the others once it is; the report after the record, which it reads.
BEFORE_TABLE, AFTER_TABLE, AFTER_RECORD = "before the table", "after the table", "after the record"


class Writer:
    """One output of a comparison. `write(results, folder, written)` writes it in `folder` and
    gives {kind: path} of its files; `written` holds what the writers before it wrote (Outputs)."""

    stage = AFTER_TABLE
    listed = None  # the record's field that names its files ("summary", "pictures"), if any
    format = None  # the --format word that asks for it; None: always written (or as wanted() says)
    # of a file the summary lists: its kind, the pattern of the names it takes (all the report
    # reads it under), the report's words for it and the printed line's (the Summary line's, for
    # a file written before the table)
    kind = None
    pattern = None
    described = None
    called = None

    def wanted(self, args):
        return self.format is None or self.format in args.format

    def write(self, results, folder, written):
        raise NotImplementedError


class Outputs:
    """The files the writers wrote so far: each writer's {kind: path}, in the order they ran."""

    def __init__(self):
        self.by_writer = {}

    def add(self, writer, found):
        self.by_writer[writer] = found

    def path(self, kind):
        """The path of the file of `kind`, or None when no writer wrote one."""
        return next((found[kind] for found in self.by_writer.values() if kind in found), None)

    def listed(self, field):
        """{kind: path} of the files the record names in `field`, in the order they were written."""
        return {kind: path for writer, found in self.by_writer.items() if writer.listed == field
                for kind, path in found.items()}


def write_stage(stage, writers, results, folder, written):
    """Runs the `writers` of `stage` in their order, each told what those before it wrote."""
    for writer in writers:
        if writer.stage == stage:
            written.add(writer, writer.write(results, folder, written))
    return written
