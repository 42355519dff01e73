#!/usr/bin/env python3
"""Prints the TCP port a server of the tests listens on, once it listens: the servers bind port
0 and the kernel chooses, so no other process can take the port between a choice and a bind.

    listening_port.py PID [SECONDS]

The port is that of a listening socket held by PID or by a process of its process group (a
server started with setsid leads one). Exit 1 when PID has ended, 2 when nothing listens after
SECONDS (default 30).
"""
import os
import sys
import time


def listening_inodes():
    """inode -> port of every listening TCP socket (IPv4 and IPv6)."""
    found = {}
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as lines:
                next(lines)
                for line in lines:
                    fields = line.split()
                    if fields[3] == "0A":  # LISTEN
                        found[fields[9]] = int(fields[1].rsplit(":", 1)[1], 16)
        except OSError:
            pass
    return found


def group_members(leader):
    members = [leader]
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == leader:
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[2]) == leader:  # pgrp
                members.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return members


def socket_inodes(pid):
    inodes = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    except OSError:
        pass
    return inodes


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def main():
    pid = int(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not alive(pid):
            return 1
        listening = listening_inodes()
        for member in group_members(pid):
            ports = sorted(listening[i] for i in socket_inodes(member) if i in listening)
            if ports:
                print(ports[0])
                return 0
        time.sleep(0.02)
    return 2


if __name__ == "__main__":
    sys.exit(main())
