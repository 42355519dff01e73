#!/usr/bin/env python3
"""End-to-end benchmark: a whole build beside the floor and two peers, and archive listing.

On one generated tree (gen_tree.py, seeded) it times, in alternating rounds:

  build     tarnwick-build --jobs 1 --repack TREE, writing Upload/ in a scratch working
            directory (bench/scale.py measures the workers and reuse)
  floor     bench-floor TREE: reads every file, plain byte-loop CRC-32, deflate at level 9
            into memory, single-threaded, nothing written
  zipfile   Python's zipfile at level 9, one archive per file
  zip -9    Info-ZIP `zip -9 -X -j` run once per file

Each round runs the build and the floor next to each other (their order swapped every other
round, so that a drift in the machine's load falls on both), then the two peers. It prints
the medians, each ratio to the floor and the build's peak memory beside the largest file.

Then it lists an archive of 65,535 entries (written by Python's zipfile) with
`orvzip open X list`, `unzip -Z1 X` and Python's zipfile, alternating, and prints the medians.

The targets are checked at the end; the exit status is 1 when one is missed. Every run writes
into a new folder of a scratch folder under $TMPDIR (see Outputs), removed at the end.
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

# The targets. Never loosen them here; fix what makes a run miss them.
BUILD_VS_FLOOR = 1.05
PEAK_FILE_FACTOR = 2
PEAK_SLACK_BYTES = 64 * 1024 * 1024
LIST_ENTRIES = 65535


def run_measured(argv, cwd=None, stdout=subprocess.DEVNULL):
    """Runs argv to its end; returns (wall seconds, peak resident bytes, CPU seconds). Raises on failure."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, cwd=cwd, stdout=stdout, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            err.seek(0)
            raise RuntimeError("%s failed with status %d: %s" % (
                " ".join(argv), proc.returncode, err.read().decode(errors="replace").strip()))
    return wall, usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime


class Outputs:
    """A new, empty output folder for every run, all removed only at the end.

    Deleting the previous run's 3,000 archives right before the next run would make ext4 skip
    the inodes it freed in the last half minute each time it allocates one, a scan that grows
    with every deletion: creating the archives then cost ten times as much as in a folder tree
    that saw no recent deletion, and that cost is no part of a build. Each run also starts with
    the writes of the runs before it on disk (sync), so that their write-back is not timed."""

    def __init__(self, root):
        self.root = root
        self.count = 0
        if os.path.exists(root):
            shutil.rmtree(root)
            print("removed the outputs of an earlier run; waiting 40 s for ext4 to forget the deletion")
            time.sleep(40)
        os.makedirs(root)

    def fresh(self, name):
        self.count += 1
        folder = os.path.join(self.root, "%03d-%s" % (self.count, name.replace(" ", "")))
        os.makedirs(folder)
        os.sync()
        return folder

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def tree_files(tree):
    for root, dirs, files in os.walk(tree):
        dirs.sort()
        for name in sorted(files):
            yield os.path.join(root, name)


def zipfile_peer(tree, out):
    """One archive per file with Python's zipfile at level 9, in a mirror of the tree."""
    for path in tree_files(tree):
        rel = os.path.relpath(path, tree)
        target = os.path.join(out, rel + ".zip")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as zf:
            zf.write(path, os.path.basename(path))


def zip_loop_peer(tree, out):
    """Info-ZIP's zip run once per file, in a mirror of the tree."""
    for path in tree_files(tree):
        rel = os.path.relpath(path, tree)
        target = os.path.join(out, rel + ".zip")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        subprocess.run(["zip", "-q", "-9", "-X", "-j", target, path], check=True)


def timed_python(fn, *args):
    """Runs a peer written in Python here; returns (wall seconds, CPU seconds of this process and
    of the children it waited for, such as zip)."""
    before = os.times()
    start = time.perf_counter()
    fn(*args)
    wall = time.perf_counter() - start
    after = os.times()
    used = sum(getattr(after, f) - getattr(before, f) for f in ("user", "system", "children_user", "children_system"))
    return wall, used


def digest(folder):
    """One hash over every path and byte under folder: equal digests, equal update sets."""
    h = hashlib.sha256()
    for path in tree_files(folder):
        h.update(os.path.relpath(path, folder).encode() + b"\0")
        with open(path, "rb") as fh:
            h.update(fh.read())
    return h.hexdigest()[:16]


def load():
    return "%.2f %.2f %.2f" % os.getloadavg()


def write_list_archive(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as zf:
        for i in range(LIST_ENTRIES):
            info = zipfile.ZipInfo("data/dir%03d/file%05d.dat" % (i % 200, i), (2024, 1, 1, 12, 0, 0))
            zf.writestr(info, b"entry %09d\r\n" % i)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(HERE, "..", "build-bench"),
                    help="the Release build folder holding bin/ (default: build-bench)")
    ap.add_argument("--work", default=None, help="scratch folder (default: a new one under $TMPDIR)")
    ap.add_argument("--pairs", type=int, default=5, help="rounds of alternating runs (at least 5)")
    ap.add_argument("--seed", type=int, default=4600)
    ap.add_argument("--no-peers", action="store_true", help="time only the build and the floor")
    ap.add_argument("--no-list", action="store_true", help="skip the listing comparison")
    args = ap.parse_args()
    if args.pairs < 5:
        ap.error("--pairs must be at least 5")

    bindir = os.path.abspath(os.path.join(args.build_dir, "bin"))
    build_exe = os.path.join(bindir, "tarnwick-build")
    floor_exe = os.path.join(bindir, "bench-floor")
    orvzip_exe = os.path.join(bindir, "orvzip")
    for exe in (build_exe, floor_exe, orvzip_exe):
        if not os.access(exe, os.X_OK):
            sys.exit("missing %s: build it first (make bench)" % exe)

    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="tarnwick-e2e-"))
    os.makedirs(work, exist_ok=True)
    tree = os.path.join(work, "tree")
    outputs = Outputs(os.path.join(work, "out"))
    print("machine: %s, %d cores; load %s" % (os.uname().machine, os.cpu_count(), load()))
    # A tree generated before in the same --work folder with the same seed is used again.
    stamp = os.path.join(work, "tree.seed")
    if os.path.isdir(tree) and os.path.exists(stamp) and open(stamp).read() == str(args.seed):
        print("using the tree in %s" % tree)
    else:
        print("generating the tree in %s" % tree)
        subprocess.run([sys.executable, os.path.join(HERE, "gen_tree.py"), tree, "--seed", str(args.seed)],
                       check=True)
        with open(stamp, "w") as fh:
            fh.write(str(args.seed))
    sizes = [os.path.getsize(p) for p in tree_files(tree)]
    largest = max(sizes)
    print("tree: %d files, %.1f MB, largest %.1f MB" % (len(sizes), sum(sizes) / 1e6, largest / 1e6))

    last_build = []

    def build():
        folder = outputs.fresh("build")
        last_build[:] = [folder]
        # One file at a time, everything packed anew: the build the floor is the bound of.
        return run_measured([build_exe, "--jobs", "1", "--repack", tree], cwd=folder)

    def floor():
        outputs.fresh("floor")
        return run_measured([floor_exe, tree])

    # Warm the page cache and check that the build works, once, untimed.
    floor()
    build()
    print("update set digest: %s" % digest(os.path.join(last_build[0], "Upload")))

    times = {"build": [], "floor": [], "zipfile": [], "zip -9": []}
    cpu = {name: [] for name in times}
    peaks = []
    for r in range(args.pairs):
        pair = [("build", build), ("floor", floor)]
        if r % 2 == 1:
            pair.reverse()
        for name, fn in pair:
            wall, peak, used = fn()
            times[name].append(wall)
            cpu[name].append(used)
            if name == "build":
                peaks.append(peak)
        if not args.no_peers:
            for name, peer in (("zipfile", zipfile_peer), ("zip -9", zip_loop_peer)):
                wall, used = timed_python(peer, tree, outputs.fresh(name))
                times[name].append(wall)
                cpu[name].append(used)
        print("round %d: %s  (load %s)" % (
            r + 1, "  ".join("%s %.2fs" % (k, v[-1]) for k, v in times.items() if v), load()))

    floor_median = statistics.median(times["floor"])
    # CPU time (user + system) is shown beside the wall time: on a loaded machine it tells how
    # much of a difference is the program's own work. The target is on the wall time.
    print("\n%-10s %10s %10s %10s" % ("program", "median s", "vs floor", "CPU s"))
    for name, values in times.items():
        if values:
            m = statistics.median(values)
            used = "%10.2f" % statistics.median(cpu[name])
            print("%-10s %10.2f %9.3fx %s" % (name, m, m / floor_median, used))
    ratio = statistics.median(times["build"]) / floor_median
    peak = max(peaks)
    peak_limit = PEAK_FILE_FACTOR * largest + PEAK_SLACK_BYTES
    print("build peak memory: %.1f MiB = %.2f x the largest file (limit %.1f MiB = 2 x largest + 64 MiB)" % (
        peak / 2**20, peak / largest, peak_limit / 2**20))

    missed = []
    if ratio > BUILD_VS_FLOOR:
        missed.append("build %.3f x the floor, above %.2f" % (ratio, BUILD_VS_FLOOR))
    if peak > peak_limit:
        missed.append("peak memory %.1f MiB above %.1f MiB" % (peak / 2**20, peak_limit / 2**20))

    if not args.no_list:
        archive = os.path.join(work, "list-65535.zip")
        write_list_archive(archive)
        listers = {
            "orvzip open X list": [orvzip_exe, "open", archive, "list"],
            "unzip -Z1": ["unzip", "-Z1", archive],
            "python zipfile": [sys.executable, "-c",
                               "import sys, zipfile; sys.stdout.write('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))",
                               archive],
        }
        # The same names from each, once; orvzip prints them in path form, with "\".
        names = {k: subprocess.run(v, check=True, capture_output=True).stdout.replace(b"\\", b"/").split()
                 for k, v in listers.items()}
        if len({tuple(v) for v in names.values()}) != 1 or len(names["unzip -Z1"]) != LIST_ENTRIES:
            missed.append("the listers do not agree on the %d names" % LIST_ENTRIES)
        list_times = {k: [] for k in listers}
        for r in range(max(args.pairs, 7)):
            order = list(listers.items())
            if r % 2 == 1:
                order.reverse()
            for name, argv in order:
                list_times[name].append(run_measured(argv)[0])
        print("\nlisting %d entries (load %s)" % (LIST_ENTRIES, load()))
        medians = {k: statistics.median(v) for k, v in list_times.items()}
        for name, m in medians.items():
            print("%-20s %8.1f ms" % (name, m * 1000))
        ours = medians["orvzip open X list"]
        for peer in ("unzip -Z1", "python zipfile"):
            if ours > medians[peer]:
                missed.append("listing %.1f ms, slower than %s (%.1f ms)" % (ours * 1000, peer, medians[peer] * 1000))

    print()
    if missed:
        for m in missed:
            print("MISSED: " + m)
    else:
        print("all targets met: build %.3f x the floor, peak %.2f x the largest file" % (ratio, peak / largest))
    outputs.remove()
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
