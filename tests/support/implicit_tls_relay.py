#!/usr/bin/python3
"""Implicit TLS in front of a plain FTP server on 127.0.0.1, for the publishing tests (pure-ftpd
speaks explicit TLS only): TLS from the first byte of the control connection and on every data
connection, relayed in plain text to the server. Passive replies are rewritten to name a TLS
listener of the relay's own; PBSZ and PROT are answered here.

Usage: implicit_tls_relay.py LISTEN-PORT FTP-PORT CERT.PEM KEY.PEM
"""
import re
import select
import socket
import ssl
import sys
import threading

HOST = "127.0.0.1"


def relay(tls, plain, on_server_line=None, on_client_line=None):
    """Moves bytes both ways until either side ends. With the line hooks, control lines are
    rewritten (or answered) on the way."""
    from_client = b""
    from_server = b""
    try:
        while True:
            ready = [tls] if tls.pending() else select.select([tls, plain], [], [])[0]
            if tls in ready:
                data = tls.recv(65536)
                if not data:
                    break
                if on_client_line is None:
                    plain.sendall(data)
                else:
                    from_client += data
                    while b"\n" in from_client:
                        line, from_client = from_client.split(b"\n", 1)
                        reply = on_client_line(line + b"\n")
                        if reply is None:
                            plain.sendall(line + b"\n")
                        else:
                            tls.sendall(reply)
            if plain in ready:
                data = plain.recv(65536)
                if not data:
                    break
                if on_server_line is None:
                    tls.sendall(data)
                else:
                    from_server += data
                    while b"\n" in from_server:
                        line, from_server = from_server.split(b"\n", 1)
                        tls.sendall(on_server_line(line + b"\n"))
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            tls.unwrap()
        except (OSError, ssl.SSLError, ValueError):
            pass
        tls.close()
        plain.close()


def data_listener(context, server_port):
    """A TLS listener for one data connection to server_port; its port."""
    listener = socket.socket()
    listener.bind((HOST, 0))
    listener.listen(1)

    def serve():
        try:
            listener.settimeout(30)
            conn, _ = listener.accept()
        except OSError:
            return
        finally:
            listener.close()
        try:
            tls = context.wrap_socket(conn, server_side=True)
        except (OSError, ssl.SSLError):
            conn.close()
            return
        relay(tls, socket.create_connection((HOST, server_port)))

    threading.Thread(target=serve, daemon=True).start()
    return listener.getsockname()[1]


def control(context, conn, ftp_port):
    try:
        tls = context.wrap_socket(conn, server_side=True)
    except (OSError, ssl.SSLError):
        conn.close()
        return
    plain = socket.create_connection((HOST, ftp_port))

    def client_line(line):
        verb = line.split(b" ", 1)[0].strip().upper()
        if verb == b"PBSZ":
            return b"200 PBSZ=0\r\n"
        if verb == b"PROT":
            return b"200 Protection set to Private\r\n"
        return None

    def server_line(line):
        passive = re.match(rb"227 .*\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", line)
        if passive:
            port = data_listener(context, int(passive.group(5)) * 256 + int(passive.group(6)))
            return b"227 Entering Passive Mode (127,0,0,1,%d,%d)\r\n" % (port // 256, port % 256)
        extended = re.match(rb"229 .*\(\|\|\|(\d+)\|\)", line)
        if extended:
            port = data_listener(context, int(extended.group(1)))
            return b"229 Extended Passive mode OK (|||%d|)\r\n" % port
        return line

    relay(tls, plain, server_line, client_line)


def main():
    listen_port, ftp_port, cert, key = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((HOST, listen_port))
    server.listen(16)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=control, args=(context, conn, ftp_port), daemon=True).start()


if __name__ == "__main__":
    main()
