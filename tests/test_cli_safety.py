"""The command under a hostile user: runs that share a folder, failing writes, signals,
absurd sizes and text that has no place in a file."""

import csv
import json
import os
import pathlib
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import time

import pyarrow.parquet
import pytest

from conftest import ROOT
from test_cli import SMALL, ok, sorvane
from worlds import command_world, world

# An hour of sessions at the least: only a signal ends it.
ENDLESS = ["play", *SMALL, "--sessions", "10000000000000", "--yes", "--no-progress"]


# Every command start() began: one still running when its test ends is killed then (conftest), so
# that a failed test leaves no endless run behind.
STARTED = []


def start(*args, cwd, **options):
    run = subprocess.Popen([sys.executable, "-m", "sorvane_tools", *map(str, args)], cwd=cwd, env=command_world(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **options)
    STARTED.append(run)
    return run


def children(pid):
    """The live child processes of `pid` (its workers and the like)."""
    found = []
    for task in pathlib.Path(f"/proc/{pid}/task").glob("*"):
        try:
            found += [int(p) for p in (task / "children").read_text().split()]
        except FileNotFoundError:
            pass
    return found


def cpu_seconds(pid):
    """The processor time `pid` has used so far (0 once it is gone)."""
    try:
        fields = pathlib.Path(f"/proc/{pid}/stat").read_text().split(")")[-1].split()
    except FileNotFoundError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def alive(pid):
    try:
        return pathlib.Path(f"/proc/{pid}/stat").read_text().split(")")[-1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def workers_of(process, at_least, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = children(process.pid)  # the command starts no other process than its workers
        if len(found) >= at_least:
            return found
        assert process.poll() is None, process.communicate()
        time.sleep(0.05)
    pytest.fail("the workers did not start")


def rows_written(process, folder, at_least=1, timeout=60):
    """Waits until the rows file that the running `process` fills in `folder` (its temporary, until
    the run ends) holds the rows of `at_least` finished sessions. They reach it a buffer at a time:
    rows there are sessions the command has counted."""
    deadline = time.monotonic() + timeout
    while True:
        for part in folder.glob(".final-balances.*.part.csv"):
            try:
                if part.read_bytes().count(b"\n") > at_least:  # the header's line and theirs
                    return
            except FileNotFoundError:
                pass
        assert process.poll() is None, process.communicate()
        assert time.monotonic() < deadline, f"no {at_least} session(s) finished in {folder} within {timeout} s"
        time.sleep(0.05)


def output_until(process, text, timeout=60):
    """Reads what the running `process` prints until `text` is among it, which it returns (read
    here, not by a later communicate())."""
    deadline = time.monotonic() + timeout
    out = b""
    while text.encode() not in out:
        left = deadline - time.monotonic()
        assert left > 0, f"{text!r} not printed within {timeout} s: {out!r}"
        if select.select([process.stdout], [], [], min(left, 0.5))[0]:
            chunk = os.read(process.stdout.fileno(), 1 << 16)
            assert chunk, (out, process.communicate())
            out += chunk
    return out.decode()


def gone(pids, timeout=5):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and any(alive(p) for p in pids):
        time.sleep(0.05)
    return not any(alive(p) for p in pids)


pytestmark = pytest.mark.skipif(not pathlib.Path("/proc/self/task").is_dir(), reason="needs /proc")


# --- runs that share a folder ------------------------------------------------------------------


def printed(label, out):
    return pathlib.Path(re.search(rf"^{label}: (\S+)", out, re.M).group(1))


def test_concurrent_sessions_into_one_folder_keep_both_reports(tmp_path):
    runs = [start("play", *SMALL, "--seed", seed, "--out", "D", cwd=tmp_path) for seed in (1, 2)]
    outs = [run.communicate(timeout=300) for run in runs]
    assert [run.returncode for run in runs] == [0, 0], outs
    paths = {label: [tmp_path / printed(label, out) for out, _ in outs] for label in ("Report", "Graph", "Rounds")}
    for label, (first, second) in paths.items():
        assert first != second and first.stat().st_size > 0 and second.stat().st_size > 0, label
    rows = list(csv.reader(open(tmp_path / "D" / "sessions.csv", newline="")))
    assert rows[0][0] == "date" and len(rows) == 3 and all(len(row) == len(rows[0]) for row in rows)


def test_a_second_run_replaces_nothing_of_the_first(tmp_path):
    first = ok(sorvane("play", *SMALL, "--seed", 3, "--out", "D", cwd=tmp_path))
    kept = {label: (tmp_path / printed(label, first)).read_bytes() for label in ("Report", "Graph", "Rounds")}
    second = ok(sorvane("play", *SMALL, "--seed", 4, "--out", "D", cwd=tmp_path))
    for label, content in kept.items():
        assert printed(label, second) != printed(label, first)
        assert (tmp_path / printed(label, first)).read_bytes() == content


def test_concurrent_batches_into_one_folder_write_their_own_rows(tmp_path):
    runs = [start("play", *SMALL, "--sessions", 20, "--jobs", 2, "--seed", seed, "--out", "D", "--no-progress",
                  cwd=tmp_path) for seed in (10, 50)]
    outs = [run.communicate(timeout=300)[0] for run in runs]
    assert [run.returncode for run in runs] == [0, 0]
    tables = [tmp_path / printed("CSV rows", out) for out in outs]
    assert tables[0] != tables[1]
    for table, seed in zip(tables, (10, 50)):
        rows = list(csv.DictReader(open(table, newline="")))
        assert [int(row["seed"]) for row in rows] == list(range(seed, seed + 20))


# --- a failing write -----------------------------------------------------------------------------


def test_a_failed_run_leaves_the_last_results_as_they_were(tmp_path):
    ok(sorvane("play", *SMALL, "--sessions", 200, "--out", "D", "--no-progress", cwd=tmp_path))
    before = {path: path.read_bytes() for path in (tmp_path / "D").rglob("*")}

    def small_files():
        resource.setrlimit(resource.RLIMIT_FSIZE, (3000, 3000))

    done = subprocess.run([sys.executable, "-m", "sorvane_tools", "play", *SMALL, "--sessions", "200", "--out", "D",
                           "--no-progress"], cwd=tmp_path, env=command_world(), capture_output=True, text=True,
                          preexec_fn=small_files, timeout=300)
    assert done.returncode == 1 and "Traceback" not in done.stderr
    assert len(done.stderr.splitlines()) == 1
    after = {path: path.read_bytes() for path in (tmp_path / "D").rglob("*")}
    assert {path: after.get(path) for path in before} == before  # the last run's files as they were
    for path in set(after) - set(before):  # and nothing half-written beside them
        assert ".part" not in path.name and path.suffix == ".csv"
        rows = list(csv.reader(open(path, newline="")))
        assert len(rows) == 201 and all(len(row) == len(rows[0]) for row in rows)


def test_rows_are_appended_whole_or_not_at_all(tmp_path):
    ok(sorvane("play", *SMALL, "--seed", 3, "--out", "D", cwd=tmp_path))
    summary = tmp_path / "D" / "sessions.csv"
    size = summary.stat().st_size

    def no_room():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size + 5, size + 5))

    done = subprocess.run([sys.executable, "-m", "sorvane_tools", "play", *SMALL, "--seed", "4", "--out", "D"],
                          cwd=tmp_path, env=command_world(), capture_output=True, text=True, preexec_fn=no_room,
                          timeout=300)
    assert done.returncode == 1 and "Traceback" not in done.stderr
    assert summary.stat().st_size == size


TWELVE = ["compare", *SMALL, "--base-unit", ",".join(map(str, range(1, 13))), "--sessions", "100", "--jobs", "2",
          "--no-progress", "--no-pictures", "--out", "C"]
KEPT = re.compile(r"; (\d+) of 12 setting\(s\) are played and kept in (\S+); run the same command again, with room "
                  r"to write, to go on$")


def test_a_file_too_large_is_named_with_what_was_kept(tmp_path):
    def small_files():  # room for each setting's file (8 kB), not for the summary's Parquet file (30 kB)
        resource.setrlimit(resource.RLIMIT_FSIZE, (20_000, 20_000))

    done = subprocess.run([sys.executable, "-m", "sorvane_tools", *TWELVE], cwd=tmp_path, env=command_world(),
                          capture_output=True, text=True, preexec_fn=small_files, timeout=300)
    assert done.returncode == 1 and len(done.stderr.splitlines()) == 1, done.stderr
    assert done.stderr.startswith("sorvane compare: error: OSError: [Errno 27] File too large: 'C/summary.parquet'; ")
    assert KEPT.search(done.stderr).groups() == ("12", "C/settings"), done.stderr
    again = ok(sorvane(*TWELVE, cwd=tmp_path))
    assert "Sweep: 12 of 12 setting(s) already played in C/settings, 0 to play" in again


def full_disk():
    """A folder on a tmpfs of its own, in a mount namespace of the command's: None where this
    system makes none."""
    if shutil.which("unshare") is None:
        return None
    probe = subprocess.run(["unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs /mnt"],
                           capture_output=True, timeout=30)
    return probe.returncode == 0


def test_a_full_disk_is_named_with_the_settings_kept_and_the_same_command_goes_on(tmp_path):
    if not full_disk():
        pytest.skip("no mount namespace with a tmpfs here (unshare -rm)")
    disk = tmp_path / "disk"
    disk.mkdir()
    command = " ".join([sys.executable, "-m", "sorvane_tools", *TWELVE])
    # a disk with room for a few settings' files; then room for all, in the same namespace
    script = (f"mount -t tmpfs -o size=96k tmpfs {disk} && cd {disk} && "
              f"{{ {command} >/dev/null 2>{tmp_path}/full.err; echo $? >{tmp_path}/full.status; }} && "
              f"ls C/settings >{tmp_path}/kept && mount -o remount,size=64m {disk} && {command}")
    done = subprocess.run(["unshare", "-rm", "sh", "-c", script], env=command_world(), capture_output=True,
                          text=True, timeout=300)
    err = (tmp_path / "full.err").read_text()
    assert (tmp_path / "full.status").read_text() == "1\n" and len(err.splitlines()) == 1, err
    assert re.match(r"sorvane compare: error: OSError: \[Errno 28\] No space left on device: 'C/\S+'; ", err), err
    kept = int(KEPT.search(err).group(1))
    assert kept < 12 and len((tmp_path / "kept").read_text().split()) == kept, err
    assert done.returncode == 0, done.stderr
    assert f"Sweep: {kept} of 12 setting(s) already played in C/settings, {12 - kept} to play" in done.stdout


# --- signals ---------------------------------------------------------------------------------------


@pytest.mark.parametrize("sig, status", [(signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)])
def test_a_signal_stops_many_sessions_at_once(tmp_path, sig, status):
    run = start(*ENDLESS, "--jobs", 3, "--out", "D", cwd=tmp_path)
    workers = workers_of(run, 3)
    rows_written(run, tmp_path / "D")  # a few blocks finished
    sent = time.monotonic()
    run.send_signal(sig)
    out, err = run.communicate(timeout=30)
    assert time.monotonic() - sent < 1.5
    assert run.returncode == status
    assert len(err.splitlines()) == 1 and "Traceback" not in err, err
    assert gone(workers)
    # what had finished is kept, as whole rows, and the line says where
    kept = re.search(r"the rows of the (\d+) finished session\(s\) are in (\S+)$", err)
    if kept:
        rows = list(csv.reader(open(tmp_path / kept.group(2), newline="")))
        assert rows[0][0] == "index" and len(rows) == int(kept.group(1)) + 1
        assert all(len(row) == len(rows[0]) for row in rows)


def test_workers_end_when_the_command_is_killed(tmp_path):
    run = start(*ENDLESS, "--jobs", 2, cwd=tmp_path)
    workers = workers_of(run, 2)
    rows_written(run, tmp_path / "out" / "play")  # at work, not starting
    run.kill()
    run.communicate(timeout=30)
    assert gone(workers, timeout=5)


def test_a_killed_worker_changes_no_outcome(tmp_path):
    # Sessions enough to keep two workers at work for a few seconds; the first is killed once
    # it has played some of them, long before the run could end.
    many = ["--sessions", 40000, "--jobs", 2, "--seed", 7, "--no-progress", "--no-pictures"]
    plain = ok(sorvane("play", *SMALL, *many, "--out", "A", cwd=tmp_path))
    run = start("play", *SMALL, *many, "--out", "B", cwd=tmp_path)
    victim = workers_of(run, 2)[0]
    deadline = time.monotonic() + 60
    while cpu_seconds(victim) < 0.2 and time.monotonic() < deadline:
        time.sleep(0.01)
    assert run.poll() is None, "the run ended before a worker could be killed"
    os.kill(victim, signal.SIGKILL)
    out, err = run.communicate(timeout=300)
    assert run.returncode == 0, err
    assert (tmp_path / printed("CSV rows", out)).read_text() == (tmp_path / printed("CSV rows", plain)).read_text()


def test_ctrl_c_in_a_single_session(tmp_path):
    run = start("play", *SMALL, "--real-time", "--out", "D", cwd=tmp_path)
    output_until(run, "round  result")  # in the session: its first round takes 27 s
    run.send_signal(signal.SIGINT)
    _, err = run.communicate(timeout=30)
    assert run.returncode == 130 and err.splitlines() == ["sorvane play: interrupted"]


# --- limits ------------------------------------------------------------------------------------------


def test_endless_sessions_start_at_once_in_little_memory(tmp_path):
    run = start(*ENDLESS, "--jobs", 2, cwd=tmp_path)
    workers_of(run, 2)
    rows_written(run, tmp_path / "out" / "play", at_least=5000)  # well into the endless work
    rss = int(re.search(r"VmRSS:\s+(\d+)", pathlib.Path(f"/proc/{run.pid}/status").read_text()).group(1))
    run.send_signal(signal.SIGINT)
    run.communicate(timeout=30)
    assert rss < 300_000  # KiB
    assert run.returncode == 130


def test_jobs_are_capped_at_the_work_and_the_cores(tmp_path):
    out = ok(sorvane("play", *SMALL, "--sessions", 3, "--jobs", 9999, "--no-progress", cwd=tmp_path))
    assert re.search(r"\b3 process\(es\)", out), out
    assert "at most" in ok(sorvane("play", "--help", cwd=tmp_path))


REFUSED_HOUR = (r"^sorvane play: error: argument --sessions: ([\d,]+) live sessions take about (?:([\d,]+) h )?(\d+) "
                r"min on (\d+) process\(es\), at the pace of the first ones here \(([\d,]+) a second in one "
                r"process\); add --yes to play them$")


def refused_pace(folder, args, processes):
    """The pace a run of sessions for hours is refused at, its estimate checked against it."""
    (folder / "spins.txt").write_text("".join(f"{n % 37}\n" for n in range(0, 37 * 400, 7)))
    started = time.monotonic()
    done = sorvane("play", "--sessions", 10**10, *args, "--out", "D", cwd=folder)
    assert time.monotonic() - started < 30
    assert done.returncode == 2 and done.stdout == "" and not any((folder / "D").rglob("*")), done.stderr
    count, hours, minutes, jobs, pace = re.fullmatch(REFUSED_HOUR, done.stderr.strip()).groups()
    assert (int(count.replace(",", "")), int(jobs)) == (10**10, processes)
    pace = float(pace.replace(",", ""))
    said = 60 * int((hours or "0").replace(",", "")) + int(minutes)
    assert said == pytest.approx(10**10 / pace / processes / 60, rel=1e-4 + 0.5 / pace)  # the pace said to the unit
    return pace


@pytest.mark.parametrize("args, processes", [
    ([*SMALL, "--jobs", 2], 2),
    ([*SMALL, "--jobs", 2, "--spins", "spins.txt"], 1),  # a history plays in this process
])
def test_sessions_of_more_than_an_hour_ask_for_yes_with_the_estimate(tmp_path, args, processes):
    refused_pace(tmp_path, args, processes)


def test_the_estimate_is_the_settings_own_pace(tmp_path):
    # a unit of 0.1 plays far longer sessions than a unit of 1 to the same goal: a pace far slower
    paces = [refused_pace(tmp_path, ["--jobs", 1, "--base-unit", unit], 1) for unit in (1, 0.1)]
    assert paces[1] < paces[0] / 5, paces
    # sessions of less than an hour need no --yes, and with --yes any count plays (ENDLESS above)
    assert "live sessions" in ok(sorvane("play", *SMALL, "--sessions", 20, "--no-progress", "--no-pictures",
                                         cwd=tmp_path))


def test_the_install_report_is_linear_in_the_page(tmp_path):
    site = tmp_path / "site"
    shutil.copytree(ROOT / "tests" / "pages" / "host", site)
    for page in ("index.html", "scripts.js"):
        text = (site / page).read_text()
        (site / page).write_text(text + "<p>same</p>\n" * 20_000)
    started = time.monotonic()
    out = ok(sorvane("install-pages", "site", cwd=tmp_path))
    assert time.monotonic() - started < 20
    assert re.findall(r"^  (\S+): (\d+) line\(s\) added", out, re.M) == [
        ("index.html", "1"), ("index.html", "16"), ("scripts.js", "25"), ("scripts.js", "1")]


# --- every argument checked first ----------------------------------------------------------------------


@pytest.mark.parametrize("args, says", [
    (["play", "--balance", "1e27"], "argument --balance: must be at most"),
    (["play", "--goal", "1e309"], "argument --goal: "),
    (["estimate", "--max-loss", "1" * 30], "argument --max-loss: must be at most"),
    (["play", "--casino", "Sim\nCasino"], "argument --casino: "),
    (["play", "--table", "Sim\x07Roulette"], "argument --table: "),
    (["play", "--casino", "Sim\udcffCasino"], "argument --casino: "),
])
def test_bad_amounts_and_text_are_refused_first(tmp_path, args, says):
    argv = [a.encode("utf-8", "surrogateescape") for a in args]
    done = subprocess.run([sys.executable, "-m", "sorvane_tools", *argv], cwd=tmp_path, env=command_world(),
                          capture_output=True, timeout=120)
    err = done.stderr.decode("utf-8", "replace")
    assert done.returncode == 2 and done.stdout == b"", err
    assert len(err.splitlines()) == 1 and says in err, err
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("make", ["file", "under a file", "read-only"])
def test_an_unusable_out_is_refused_before_any_session(tmp_path, make):
    target = tmp_path / "target"
    if make == "file":
        target.write_text("")
    elif make == "under a file":
        target.write_text("")
        target = target / "sub"
    else:
        target.mkdir()
        target.chmod(0o500)
        if os.access(target, os.W_OK):
            pytest.skip("this user writes anywhere")
    started = time.monotonic()
    done = sorvane(*ENDLESS, "--out", target, cwd=tmp_path)
    assert time.monotonic() - started < 30
    assert done.returncode == 2 and len(done.stderr.splitlines()) == 1 and "argument --out" in done.stderr


def test_the_projects_own_pages_are_refused_however_installed(tmp_path):
    # the installed command, not the work tree's
    env = world(PYTHONPATH=None)
    before = {p: p.read_bytes() for p in (ROOT / "tests" / "pages").rglob("*") if p.is_file()}
    done = subprocess.run([sys.executable, "-m", "sorvane_tools", "install-pages", str(ROOT / "tests" / "pages" /
                           "host")], cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 2 and "the project's own test pages" in done.stderr
    assert {p: p.read_bytes() for p in (ROOT / "tests" / "pages").rglob("*") if p.is_file()} == before


# --- paths as the user wrote them ----------------------------------------------------------------


@pytest.mark.parametrize("given", [["--out", "~/x", "--config", "~/grid.toml"], ["--out=~/x", "--config=~/grid.toml"]],
                         ids=["apart", "joined"])
def test_a_home_folder_in_front_of_a_path_is_the_home_folder(tmp_path, given):
    # As the shell leaves it in --out=~/x or a quoted '~/x': every file goes to one folder, pyarrow's too.
    home, here = tmp_path / "home", tmp_path / "here"
    home.mkdir(), here.mkdir()
    (home / "grid.toml").write_text("base-unit = [1, 2]\n")
    out = ok(sorvane("compare", *SMALL, "--sessions", 12, "--jobs", 2, "--no-progress", "--no-pictures", *given,
                     cwd=here, env={"HOME": home}))
    folder = home / "x"
    assert printed("Every session", out) == folder / "sessions.parquet"
    assert list(here.iterdir()) == [] and not list(folder.rglob("*.part*"))
    assert pyarrow.parquet.read_table(folder / "summary.parquet").num_rows == 2
    assert pyarrow.parquet.read_table(folder / "sessions.parquet").num_rows == 24
    assert json.loads(next(folder.glob("manifest-*.json")).read_text())["config"]["path"] == str(home / "grid.toml")


def test_a_spin_history_under_the_home_folder(tmp_path):
    home, here = tmp_path / "home", tmp_path / "here"
    home.mkdir(), here.mkdir()
    (home / "spins.txt").write_text("".join(f"{(n * 7919) % 37}\n" for n in range(20000)))
    out = ok(sorvane("play", *SMALL, "--sessions", 3, "--spins=~/spins.txt", "--out=~/p", "--no-progress",
                     "--no-pictures", cwd=here, env={"HOME": home}))
    assert f"of {home / 'spins.txt'}" in out and printed("CSV rows", out) == home / "p" / "final-balances.csv"
    assert list(here.iterdir()) == []
