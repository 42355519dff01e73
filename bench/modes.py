#!/usr/bin/env python3
"""The compression modes measured: for each of standard, fast and smallest, on the generated
bench tree (gen_tree.py) and on a real tree this machine has (by default an installed
toolchain, copied with its links resolved and an updater added), in alternating rounds:

  build     tarnwick-build --compression MODE --repack --jobs J TREE (wall and CPU time, the
            bytes of Upload/)
  floor     bench-floor TREE: one thread, zlib level 9 into memory, nothing written

and then bench-deflate-modes on each tree: the deflate step alone, per deflater, bytes and
CPU against zlib 9. Prints the medians, each build against the floor and each mode against
standard. Benchmarks, not tests: nothing here decides a test's outcome.

    bench/modes.py [--build-dir build-bench] [--tree FOLDER] [--jobs 2] [--pairs 3]
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MODES = ("standard", "fast", "smallest")


def timed(argv, cwd=None):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(folder) for f in files)


def measure(tree, bindir, work, jobs, pairs):
    rows = {}
    floor = []
    for round_ in range(pairs):
        order = MODES if round_ % 2 == 0 else tuple(reversed(MODES))
        floor.append(timed([os.path.join(bindir, "bench-floor"), tree])[0])
        for mode in order:
            out = os.path.join(work, mode)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            wall, cpu = timed([os.path.join(bindir, "tarnwick-build"), "--compression", mode, "--repack",
                               "--jobs", str(jobs), tree], cwd=out)
            entry = rows.setdefault(mode, {"wall": [], "cpu": [], "bytes": 0})
            entry["wall"].append(wall)
            entry["cpu"].append(cpu)
            entry["bytes"] = folder_bytes(os.path.join(out, "Upload"))
    floor_wall = statistics.median(floor)
    print("\n%s: floor (one thread, zlib 9) %.2f s; builds with --jobs %d:" % (tree, floor_wall, jobs))
    print("%-10s %14s %9s %9s %9s %9s %9s" % ("mode", "bytes", "x bytes", "wall s", "x floor", "cpu s", "x cpu"))
    base = rows["standard"]
    for mode in MODES:
        r = rows[mode]
        wall, cpu = statistics.median(r["wall"]), statistics.median(r["cpu"])
        print("%-10s %14d %9.4f %9.2f %9.3f %9.2f %9.3f" % (
            mode, r["bytes"], r["bytes"] / base["bytes"], wall, wall / floor_wall, cpu,
            cpu / statistics.median(base["cpu"])))
    subprocess.run([os.path.join(bindir, "bench-deflate-modes"), tree, "7", "12"], check=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.path.join(HERE, "..", "build-bench"))
    ap.add_argument("--tree", default="/usr/lib/gcc/x86_64-linux-gnu/12", help="a real tree of this machine")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--pairs", type=int, default=3)
    ap.add_argument("--seed", type=int, default=4600)
    args = ap.parse_args()
    bindir = os.path.join(os.path.abspath(args.build_dir), "bin")
    work = tempfile.mkdtemp(prefix="tarnwick-modes-")
    try:
        generated = os.path.join(work, "bench-tree")
        subprocess.run([sys.executable, os.path.join(HERE, "gen_tree.py"), generated, "--seed", str(args.seed)],
                       check=True, stdout=subprocess.DEVNULL)
        # The real tree as a client installation: its links resolved into files, an updater added.
        real = os.path.join(work, "real-tree")
        shutil.copytree(args.tree, real, symlinks=False, ignore_dangling_symlinks=True)
        with open(os.path.join(real, "Fernpatch.exe"), "wb") as updater:
            updater.write(b"updater")
        print("load: %s on %d cores" % (open("/proc/loadavg").read().split()[:3], os.cpu_count()))
        print("real tree: a copy of %s" % args.tree)
        for tree in (generated, real):
            measure(tree, bindir, os.path.join(work, "out"), args.jobs, args.pairs)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
