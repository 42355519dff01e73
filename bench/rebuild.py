#!/usr/bin/env python3
"""Unchanged rebuild against rsync: what deciding that nothing changed costs.

On a tree of 5,000 files (small_tree of scale.py: 200 B to 8 KiB, the worst case) and one
shaped like the real software tree (software_tree: 52,074 files, 1.4 GB), after one full build:

  quick       tarnwick-build TREE over its own Upload/ (the default quick check)
  checksum    tarnwick-build --checksum TREE (every file and archive read)
  rsync       rsync -a --dry-run TREE/ COPY/ where COPY is a copy of TREE made with cp -a

in alternating rounds, medians of --rounds (default 5), page cache warm for all. The target:
quick at most 2 x rsync. Every rebuild is checked to write nothing (the set's digest is the
same). The exit status is 1 when the target is missed.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e import digest, run_measured  # noqa: E402
from scale import small_tree, software_tree  # noqa: E402

QUICK_VS_RSYNC = 2.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--trees", default="small,software", help="which of small, software run")
    args = parser.parse_args()
    build = os.path.abspath(os.path.join(args.bin, "tarnwick-build"))
    if not shutil.which("rsync"):
        sys.exit("rsync is needed for this benchmark (apt-get install rsync)")
    trees = {"small": ("5,000 small files", lambda root: small_tree(root, 5000, 7)),
             "software": ("software tree, 52,074 files", lambda root: software_tree(root, 52074, 11))}
    missed = False
    with tempfile.TemporaryDirectory(prefix="tarnwick-rebuild-") as scratch:
        for key in args.trees.split(","):
            title, make = trees[key]
            tree = os.path.join(scratch, key, "client")
            copy = os.path.join(scratch, key, "copy")
            work = os.path.join(scratch, key, "work")
            make(tree)
            subprocess.run(["cp", "-a", tree, copy], check=True)
            os.makedirs(work)
            quiet = ["-q", "--server", "patch.example.net"]
            run_measured([build] + quiet + [tree], cwd=work)
            upload = os.path.join(work, "Upload")
            before = digest(upload)
            times = {"quick": [], "checksum": [], "rsync": []}
            for _ in range(args.rounds):
                times["quick"].append(run_measured([build] + quiet + [tree], cwd=work)[0])
                times["checksum"].append(run_measured([build] + quiet + ["--checksum", tree], cwd=work)[0])
                times["rsync"].append(run_measured(["rsync", "-a", "--dry-run", tree + "/", copy + "/"])[0])
            if digest(upload) != before:
                sys.exit("%s: a rebuild of an unchanged tree changed the set" % title)
            med = {k: statistics.median(v) for k, v in times.items()}
            ratio = med["quick"] / med["rsync"]
            print("%s: quick %.3f s, --checksum %.3f s, rsync -a --dry-run %.3f s; quick %.1f x rsync "
                  "(target at most %.1f x), --checksum %.1f x" % (title, med["quick"], med["checksum"], med["rsync"],
                                                                  ratio, QUICK_VS_RSYNC, med["checksum"] / med["rsync"]))
            missed = missed or ratio > QUICK_VS_RSYNC
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
