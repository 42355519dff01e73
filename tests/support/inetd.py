#!/usr/bin/env python3
"""Listens on 127.0.0.1, on a port the kernel chooses, and runs COMMAND for every connection
with the connection as its standard input and output, as inetd does (sshd -i): servers that
cannot bind port 0 themselves are given their connections this way.

    inetd.py COMMAND [ARGUMENT...]

Its children stay in its process group, so ending the group ends every session.
"""
import os
import signal
import socket
import sys


def main():
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)  # children reaped by the kernel
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    while True:
        connection, _ = listener.accept()
        if os.fork() == 0:
            listener.close()
            signal.signal(signal.SIGCHLD, signal.SIG_DFL)
            os.dup2(connection.fileno(), 0)
            os.dup2(connection.fileno(), 1)
            connection.close()
            try:
                os.execv(sys.argv[1], sys.argv[1:])
            finally:
                os._exit(127)
        connection.close()


if __name__ == "__main__":
    main()
