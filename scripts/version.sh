#!/bin/sh
# Prints Tarnwick's version, as project(VERSION) in CMakeLists.txt gives it: the one place it is
# written. The packaging scripts read it here.
root=$(cd "$(dirname "$0")/.." && pwd)
sed -n 's/^project(Tarnwick VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt"
