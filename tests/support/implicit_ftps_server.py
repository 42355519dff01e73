#!/usr/bin/python3
"""FTP with implicit TLS on 127.0.0.1 for the publishing tests: TLS from the first byte of the
control connection, and on every data connection. pure-ftpd speaks explicit TLS only.

Usage: implicit_ftps_server.py PORT ROOT USER PASSWORD CERT.PEM KEY.PEM
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer


class ImplicitTlsHandler(TLS_FTPHandler):
    tls_control_required = True
    tls_data_required = True

    def handle(self):
        # The handshake comes before the greeting.
        self.secure_connection(self.ssl_context)

    def handle_ssl_established(self):
        if not getattr(self, "_greeted", False):
            self._greeted = True
            TLS_FTPHandler.handle(self)


def main():
    port, root, user, password, cert, key = sys.argv[1:7]
    authorizer = DummyAuthorizer()
    # e l r a d f m w M T: list, read, append, delete, rename, make folders, write, chmod, MFMT.
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    ImplicitTlsHandler.authorizer = authorizer
    ImplicitTlsHandler.certfile = cert
    ImplicitTlsHandler.keyfile = key
    ImplicitTlsHandler.passive_ports = None
    server = FTPServer(("127.0.0.1", int(port)), ImplicitTlsHandler)
    server.serve_forever()


if __name__ == "__main__":
    main()
