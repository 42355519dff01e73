#!/usr/bin/env python3
"""A web server on 127.0.0.1 that serves a folder, except that it answers the requests its
mode names with hostile bodies; every requested path goes to a log, one a line.

    hostile_server.py PORT FOLDER LOG MODE

MODE: normal; endless-list (updates.lst never ends); endless (every .zip never ends); huge
(every .zip announces a terabyte and never ends); drip (every .zip sends 2 bytes a second);
silent (every .zip request is accepted and never answered).
"""
import http.server
import os
import socketserver
import sys
import time

PORT, FOLDER, LOG, MODE = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=FOLDER, **kwargs)

    def log_message(self, *args):
        pass

    def endless(self, length=None, pause=0.0, piece=b"x" * 65536):
        self.send_response(200)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        try:
            while True:
                self.wfile.write(piece)
                if pause:
                    self.wfile.flush()
                    time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_GET(self):
        with open(LOG, "a") as log:
            log.write(self.path + "\n")
        archive = self.path.endswith(".zip")
        if MODE == "endless-list" and self.path.endswith("/updates.lst"):
            return self.endless()
        if archive and MODE == "endless":
            return self.endless()
        if archive and MODE == "huge":
            return self.endless(length=10**12)
        if archive and MODE == "drip":
            return self.endless(pause=1.0, piece=b"PK")
        if archive and MODE == "silent":
            time.sleep(3600)
            return None
        return super().do_GET()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


Server(("127.0.0.1", PORT), Handler).serve_forever()
