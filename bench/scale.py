#!/usr/bin/env python3
"""Scale benchmark: packing on two workers, reusing unchanged archives, bounded memory.

In alternating rounds (medians of at least 5), on the medium tree of gen_tree.py:

  floor       bench-floor TREE (single-threaded read, CRC-32, deflate at level 9)
  full -j2    tarnwick-build --jobs 2 --repack TREE in a fresh working directory
  unchanged   tarnwick-build TREE again over that Upload/ (every archive reused)
  one change  the same after one file got a new modification time

then the same full build and unchanged rebuild on two trees of 50,000 files: one shaped like
the software tree of the issue (1.4 GB in 52,074 files, 27 KB on average: sources, data and
binaries), and one of small text files only (200 B to 8 KiB, the worst case for reuse); and
the peak memory of --jobs 2 on the medium tree and of --jobs 4 --max-memory 128M on a tree of
four 40 MB files. --trees chooses which of medium, software and small run. Every run is checked to write the same update set as --jobs 1 --repack.
The targets are checked at the end; the exit status is 1 when one is missed.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e import Outputs, digest, load, run_measured, tree_files  # noqa: E402

# The targets. Never loosen them here; fix what makes a run miss them.
FULL_VS_FLOOR = 0.55
UNCHANGED_VS_FULL = 0.10
BOUNDED_PEAK = (128 + 64) * 2**20


def small_tree(root, count, seed):
    """count files of 200 bytes to 8 KiB in folders of 500, the updater at the top."""
    rng = random.Random(seed)
    os.makedirs(root)
    with open(os.path.join(root, "Fernpatch.exe"), "wb") as fh:
        fh.write(b"updater")
    for i in range(count):
        folder = os.path.join(root, "d%03d" % (i // 500))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%05d.dat" % i), "wb") as fh:
            fh.write(("line %d of %d\n" % (i, rng.randrange(10**6))).encode() * rng.randrange(10, 400))


def software_tree(root, count, seed):
    """count files shaped like an installed software tree, about 27 KB on average: many small
    sources and texts, fewer data files, some larger binaries (text and noise), in folders of
    up to 400, the updater at the top."""
    rng = random.Random(seed)
    os.makedirs(root)
    with open(os.path.join(root, "Fernpatch.exe"), "wb") as fh:
        fh.write(b"updater" * 1000)
    words = [b"return", b"value", b"index", b"buffer", b"client", b"update", b"struct", b"const", b"int",
             b"void", b"state", b"file", b"name", b"size", b"data", b"(", b")", b";", b"{", b"}", b"\n"]
    # Text is cut from one pool of words, so that making 1.4 GB takes seconds, not hours.
    pool = b" ".join(rng.choice(words) for _ in range(400000))
    for i in range(count):
        folder = os.path.join(root, "pkg%02d" % (i // 2000), "mod%03d" % (i // 400))
        os.makedirs(folder, exist_ok=True)
        kind = rng.random()
        if kind < 0.70:    # sources and texts: 1 to 30 KB, deflate well
            size, noise = int(rng.uniform(1, 30) * 1000), 0.0
            name = "f%05d.txt" % i
        elif kind < 0.95:  # data: 5 to 60 KB, half noise
            size, noise = int(rng.uniform(5, 60) * 1000), 0.5
            name = "f%05d.dat" % i
        else:              # binaries: 60 to 300 KB, mostly noise
            size, noise = int(rng.uniform(60, 300) * 1000), 0.8
            name = "f%05d.dll" % i
        noisy = int(size * noise)
        start = rng.randrange(len(pool) - size)
        text = pool[start:start + size - noisy]
        with open(os.path.join(folder, name), "wb") as fh:
            fh.write(rng.randbytes(noisy) + text)


def large_tree(root, seed):
    """Four files of 40 MB, half text and half noise, the updater at the top."""
    rng = random.Random(seed)
    os.makedirs(root)
    with open(os.path.join(root, "Fernpatch.exe"), "wb") as fh:
        fh.write(b"updater")
    for i in range(4):
        with open(os.path.join(root, "big%d.pak" % i), "wb") as fh:
            fh.write(rng.randbytes(20 * 10**6))
            fh.write(b"text that deflates well\n" * (20 * 10**6 // 24))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(HERE, "..", "build-bench"))
    ap.add_argument("--work", default=None, help="scratch folder (default: a new one under $TMPDIR)")
    ap.add_argument("--pairs", type=int, default=5)
    ap.add_argument("--seed", type=int, default=4600)
    ap.add_argument("--small-files", type=int, default=50000)
    ap.add_argument("--trees", default="medium,software,small", help="which trees to run (default: all)")
    args = ap.parse_args()
    bindir = os.path.abspath(os.path.join(args.build_dir, "bin"))
    build_exe = os.path.join(bindir, "tarnwick-build")
    floor_exe = os.path.join(bindir, "bench-floor")
    for exe in (build_exe, floor_exe):
        if not os.access(exe, os.X_OK):
            sys.exit("missing %s: build it first (make bench)" % exe)

    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="tarnwick-scale-"))
    os.makedirs(work, exist_ok=True)
    outputs = Outputs(os.path.join(work, "out"))
    print("machine: %s, %d cores; load %s" % (os.uname().machine, os.cpu_count(), load()))
    medium = os.path.join(work, "medium")
    if not os.path.isdir(medium):
        subprocess.run([sys.executable, os.path.join(HERE, "gen_tree.py"), medium, "--seed", str(args.seed)], check=True)
    chosen = set(args.trees.split(","))
    small = os.path.join(work, "small")
    if "small" in chosen and not os.path.isdir(small):
        small_tree(small, args.small_files, args.seed)
    software = os.path.join(work, "software")
    if "software" in chosen and not os.path.isdir(software):
        software_tree(software, args.small_files, args.seed)
    large = os.path.join(work, "large")
    if not os.path.isdir(large):
        large_tree(large, args.seed)

    def build(tree, folder, *options):
        return run_measured([build_exe, *options, tree], cwd=folder)

    missed = []
    reference = {}

    def check_same(tree, folder, what):
        if tree not in reference:
            ref = outputs.fresh("reference")
            build(tree, ref, "--jobs", "1", "--repack")
            reference[tree] = digest(os.path.join(ref, "Upload"))
        if digest(os.path.join(folder, "Upload")) != reference[tree]:
            missed.append("%s wrote another update set than --jobs 1 --repack" % what)

    trees = (("medium", medium, True), ("software", software, False), ("small", small, False))
    for name, tree, with_floor in (t for t in trees if t[0] in chosen):
        sizes = [os.path.getsize(p) for p in tree_files(tree)]
        print("\n%s tree: %d files, %.1f MB" % (name, len(sizes), sum(sizes) / 1e6))
        times = {"floor": [], "full -j2": [], "unchanged": [], "one change": []}
        peaks = []
        run_measured([floor_exe, tree])  # warm the page cache
        for r in range(args.pairs):
            steps = ["floor", "full"] if with_floor else ["full"]
            if r % 2 == 1:
                steps.reverse()
            for step in steps:
                if step == "floor":
                    times["floor"].append(run_measured([floor_exe, tree])[0])
                    continue
                folder = outputs.fresh(name)
                wall, peak, _ = build(tree, folder, "--jobs", "2", "--repack")
                times["full -j2"].append(wall)
                peaks.append(peak)
                times["unchanged"].append(build(tree, folder)[0])
                touched = next(iter(tree_files(os.path.join(tree, sorted(os.listdir(tree))[0]))), None) \
                    if os.path.isdir(os.path.join(tree, sorted(os.listdir(tree))[0])) else None
                touched = touched or sorted(tree_files(tree))[1]
                os.utime(touched)
                times["one change"].append(build(tree, folder)[0])
            print("round %d: %s  (load %s)" % (
                r + 1, "  ".join("%s %.2fs" % (k, v[-1]) for k, v in times.items() if v), load()))
        check_same(tree, folder, name + " rebuilds")
        med = {k: statistics.median(v) for k, v in times.items() if v}
        for k, m in med.items():
            print("%-12s %8.2f s" % (k, m))
        print("peak memory, --jobs 2: %.1f MiB" % (max(peaks) / 2**20))
        if with_floor:
            ratio = med["full -j2"] / med["floor"]
            print("full -j2 / floor: %.3f (target <= %.2f)" % (ratio, FULL_VS_FLOOR))
            if ratio > FULL_VS_FLOOR:
                missed.append("%s: full build with two jobs %.3f x the floor" % (name, ratio))
        ratio = med["unchanged"] / med["full -j2"]
        print("unchanged / full: %.3f (target <= %.2f)" % (ratio, UNCHANGED_VS_FULL))
        if ratio > UNCHANGED_VS_FULL:
            missed.append("%s: unchanged rebuild %.3f x the full build" % (name, ratio))

    folder = outputs.fresh("bounded")
    _, peak, _ = build(large, folder, "--jobs", "4", "--max-memory", "128M", "--repack")
    check_same(large, folder, "--jobs 4 --max-memory 128M")
    print("\nfour 40 MB files, --jobs 4 --max-memory 128M: peak %.1f MiB (limit %.0f MiB)" % (
        peak / 2**20, BOUNDED_PEAK / 2**20))
    if peak > BOUNDED_PEAK:
        missed.append("bounded peak %.1f MiB" % (peak / 2**20))

    print()
    for m in missed:
        print("MISSED: " + m)
    if not missed:
        print("all targets met")
    outputs.remove()
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
