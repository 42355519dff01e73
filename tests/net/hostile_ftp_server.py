#!/usr/bin/env python3
"""An FTP server on 127.0.0.1 that keeps its files in memory and answers as its mode says;
every command it is sent goes to a log, one a line (PASS without its argument).

    hostile_ftp_server.py PORT LOG MODE

MODE: normal; endless-listing (every MLSD and NLST listing never ends); absurd-size (MLSD gives
every file a size of 25 digits); endless-reply (the reply to FEAT never ends); stores-nothing
(every upload is accepted and stored empty); stalled-listing (the folder /www is there, and
every MLSD and NLST listing opens its data connection and sends nothing).
Enough FTP for libcurl: USER PASS PWD CWD TYPE EPSV PASV MLSD NLST RETR STOR SIZE MKD RMD DELE
RNFR RNTO FEAT MFMT NOOP QUIT.
"""
import socket
import socketserver
import sys
import threading
import time

PORT, LOG, MODE = int(sys.argv[1]), sys.argv[2], sys.argv[3]
FILES = {}  # "/a/b.zip" -> bytes
FOLDERS = {"/", "/www"} if MODE == "stalled-listing" else {"/"}
LOCK = threading.Lock()


def absolute(cwd, path):
    if not path.startswith("/"):
        path = cwd.rstrip("/") + "/" + path
    parts = []
    for part in path.split("/"):
        if part in ("", "."):
            continue
        if part == "..":
            if parts:
                parts.pop()
            continue
        parts.append(part)
    return "/" + "/".join(parts)


class Handler(socketserver.StreamRequestHandler):
    def reply(self, text):
        self.wfile.write((text + "\r\n").encode("utf-8", "surrogateescape"))
        self.wfile.flush()

    def passive(self, extended):
        if getattr(self, "listener", None):
            self.listener.close()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        port = self.listener.getsockname()[1]
        if extended:
            self.reply("229 Entering Extended Passive Mode (|||%d|)" % port)
        else:
            self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))

    def data(self):
        connection, _ = self.listener.accept()
        self.listener.close()
        self.listener = None
        return connection

    def send_listing(self, lines, endless_facts):
        """lines, then (with endless_facts not None) names without end, with those facts."""
        self.reply("150 Here it comes")
        connection = self.data()
        if MODE == "stalled-listing":
            time.sleep(60)
            connection.close()
            return
        try:
            connection.sendall("".join(line + "\r\n" for line in lines).encode("utf-8", "surrogateescape"))
            n = 0
            while endless_facts is not None:
                connection.sendall("".join("%sf%09d.zip\r\n" % (endless_facts, n + i) for i in range(1000)).encode())
                n += 1000
        except OSError:
            pass
        connection.close()
        self.reply("226 Done")

    def handle(self):
        cwd = "/"
        rename_from = None
        self.listener = None
        self.reply("220 hostile")
        while True:
            raw = self.rfile.readline()
            if not raw:
                return
            line = raw.decode("utf-8", "surrogateescape").rstrip("\r\n")
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            with open(LOG, "a") as log:
                log.write(("PASS" if verb == "PASS" else line) + "\n")
            with LOCK:
                if verb == "USER":
                    self.reply("331 Password please")
                elif verb == "PASS":
                    self.reply("230 In")
                elif verb == "PWD":
                    self.reply('257 "%s"' % cwd)
                elif verb == "CWD":
                    target = absolute(cwd, arg)
                    if target in FOLDERS:
                        cwd = target
                        self.reply("250 OK")
                    else:
                        self.reply("550 No such folder")
                elif verb in ("TYPE", "NOOP", "OPTS"):
                    self.reply("200 OK")
                elif verb == "FEAT":
                    if MODE == "endless-reply":
                        self.reply("211-Features:")
                        try:
                            while True:
                                self.wfile.write(b" X-ENDLESS\r\n" * 1000)
                        except OSError:
                            return
                    self.reply("211-Features:\r\n MLST type*;size*;modify*;\r\n MFMT\r\n SIZE\r\n211 End")
                elif verb in ("EPSV", "PASV"):
                    self.passive(verb == "EPSV")
                elif verb in ("MLSD", "NLST"):
                    folder = absolute(cwd, arg) if arg else cwd
                    prefix = folder.rstrip("/") + "/"
                    names = sorted({p[len(prefix):].split("/")[0] for p in list(FILES) + list(FOLDERS)
                                    if p.startswith(prefix) and p != prefix})
                    lines = []
                    for name in names:
                        path = prefix + name
                        if verb == "NLST":
                            lines.append(name)
                        elif path in FILES:
                            size = "9" * 25 if MODE == "absurd-size" else str(len(FILES[path]))
                            lines.append("type=file;size=%s;modify=20261213000000; %s" % (size, name))
                        else:
                            lines.append("type=dir;modify=20261213000000; %s" % name)
                    facts = None
                    if MODE == "endless-listing":
                        facts = "type=file;size=1;modify=20261213000000; " if verb == "MLSD" else ""
                    # sent without the lock: an endless listing would hold it for good
                    LOCK.release()
                    try:
                        self.send_listing(lines, facts)
                    finally:
                        LOCK.acquire()
                elif verb == "SIZE":
                    path = absolute(cwd, arg)
                    self.reply("213 %d" % len(FILES[path]) if path in FILES else "550 No such file")
                elif verb == "RETR":
                    path = absolute(cwd, arg)
                    if path not in FILES:
                        self.reply("550 No such file")
                        continue
                    self.reply("150 Here it comes")
                    connection = self.data()
                    connection.sendall(FILES[path])
                    connection.close()
                    self.reply("226 Done")
                elif verb == "STOR":
                    path = absolute(cwd, arg)
                    self.reply("150 Send it")
                    connection = self.data()
                    received = b""
                    while True:
                        piece = connection.recv(65536)
                        if not piece:
                            break
                        received += piece
                    connection.close()
                    FILES[path] = b"" if MODE == "stores-nothing" else received
                    self.reply("226 Stored")
                elif verb == "MKD":
                    path = absolute(cwd, arg)
                    if path in FOLDERS or path in FILES:
                        self.reply("550 Exists")
                    else:
                        FOLDERS.add(path)
                        self.reply('257 "%s" made' % path)
                elif verb == "RMD":
                    path = absolute(cwd, arg)
                    busy = any(p.startswith(path + "/") for p in list(FILES) + list(FOLDERS))
                    if path in FOLDERS and not busy and path != "/":
                        FOLDERS.discard(path)
                        self.reply("250 Removed")
                    else:
                        self.reply("550 Cannot")
                elif verb == "DELE":
                    path = absolute(cwd, arg)
                    if FILES.pop(path, None) is None:
                        self.reply("550 No such file")
                    else:
                        self.reply("250 Deleted")
                elif verb == "RNFR":
                    rename_from = absolute(cwd, arg)
                    self.reply("350 Go on" if rename_from in FILES else "550 No such file")
                elif verb == "RNTO":
                    if rename_from in FILES:
                        FILES[absolute(cwd, arg)] = FILES.pop(rename_from)
                        self.reply("250 Renamed")
                    else:
                        self.reply("503 RNFR first")
                    rename_from = None
                elif verb == "MFMT":
                    self.reply("213 Modify=%s" % arg.split(" ")[0])
                elif verb == "QUIT":
                    self.reply("221 Bye")
                    return
                else:
                    self.reply("502 Not here")


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


Server(("127.0.0.1", PORT), Handler).serve_forever()
