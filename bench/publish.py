#!/usr/bin/env python3
"""Publishing measured against the tools a publisher would otherwise use, side by side in one
run, rounds alternating, medians:

  folder, unchanged     tarnwick-publish UPLOAD DEST       against  rsync -a UPLOAD/ DEST/
  sftp, unchanged       tarnwick-publish UPLOAD sftp://    against  rsync -a -e ssh
  sftp, first publish   into an empty folder               against  rsync -a -e ssh
  sftp, first, delayed  through a relay of 10 ms each way  against  rsync -a -e ssh (same relay)
  sftp, first, distant  through a relay of 25 ms each way  against  rsync -a -e ssh (same relay)
  sftp, unchanged, distant  the same relay, a target that holds the set  against  rsync -a -e ssh
  sftp, first, larger   5,001 archives of 142 MB            against  rsync -a -e ssh
  ftp, first publish    tarnwick-publish ftp://            against  lftp mirror -R --parallel=4
  s3, first publish     tarnwick-publish s3://             against  rclone copy --transfers 4
  s3, unchanged         tarnwick-publish s3://             against  rclone sync (size and time)
  verify over HTTP      tarnwick-verify --url http://      against  tarnwick-verify UPLOAD (CPU seconds)

The servers are the tests' own kind, started here on 127.0.0.1 and stopped at the end: sshd
(internal-sftp, a key made for the run) and pure-ftpd (one virtual user). The set is a tree
made by gen_tree.py and built with tarnwick-build --compression fast. Every run's target is
checked afterwards with tarnwick-verify. Benchmarks, not tests: nothing here decides a test's
outcome. Needs rsync and lftp (apt-get install rsync lftp) and root (pure-ftpd's virtual users);
the object storage cases need Ceph's object gateway (scripts/ceph-gateway.sh starts it) and
rclone (apt-get install rclone), and are left out without them;
serves HTTP with nginx where it is installed (apt-get install nginx-light), as a set is served,
else with Python's http.server kept to HTTP/1.1.

    bench/publish.py [--build-dir build] [--files 3000] [--delayed-files 801] [--larger-files 5000]
                     [--rounds 3] [--only TEXT]
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
USER = "publisher"
PASSWORD = "bench-secret"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(port, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit("no server answers on port %d" % port)


def run(argv, **kw):
    return subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, **kw)


def timed(argv, **kw):
    start = time.perf_counter()
    run(argv, **kw)
    return time.perf_counter() - start


# HTTP/1.1 with connections kept open and small replies not held back: how a web server serves.
KEEP_ALIVE_SERVER = """
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])),
                                functools.partial(Handler, directory=sys.argv[1])).serve_forever()
"""


def cpu_timed(argv, **kw):
    """The CPU seconds (user and system) the program used, its threads together."""
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, **kw)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise subprocess.CalledProcessError(child.returncode, argv)
    return usage.ru_utime + usage.ru_stime


class Relay:
    """A TCP relay on 127.0.0.1 that holds every chunk delay seconds each way: the latency of a
    distant server, which this machine's kernel (no netem) cannot add itself."""

    def __init__(self, target_port, delay):
        self.delay = delay
        self.target = target_port
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(64)
        self.port = self.server.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            upstream = socket.create_connection(("127.0.0.1", self.target))
            # A chunk goes on as it came, after the delay: the relay must not hold small ones back
            # for an acknowledgement (Nagle), which a router on the way would not do.
            for end in (client, upstream):
                end.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for a, b in ((client, upstream), (upstream, client)):
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    def _pump(self, source, sink):
        # Each chunk is sent delay seconds after it arrived, in order; throughput is not limited.
        queue = []
        cond = threading.Condition()

        def sender():
            while True:
                with cond:
                    while not queue:
                        cond.wait()
                    due, data = queue.pop(0)
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                if data is None:
                    try:
                        sink.shutdown(socket.SHUT_WR)
                    except OSError:
                        pass
                    return
                try:
                    sink.sendall(data)
                except OSError:
                    return

        threading.Thread(target=sender, daemon=True).start()
        while True:
            try:
                data = source.recv(1 << 16)
            except OSError:
                data = b""
            with cond:
                queue.append((time.monotonic() + self.delay, data or None))
                cond.notify()
            if not data:
                return


class Servers:
    def __init__(self, work):
        self.work = work
        self.procs = []
        d = os.path.join(work, "servers")
        os.makedirs(d)
        self.dir = d
        # sshd with a key of the run.
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(d, "hostkey")])
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(d, "client")])
        shutil.copy(os.path.join(d, "client.pub"), os.path.join(d, "authorized_keys"))
        os.makedirs("/run/sshd", exist_ok=True)
        self.ssh_port = free_port()
        with open(os.path.join(d, "sshd_config"), "w") as f:
            f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s/hostkey\nAuthorizedKeysFile %s/authorized_keys\n"
                    "StrictModes no\nPermitRootLogin yes\nUsePAM no\nPidFile %s/sshd.pid\n"
                    "Subsystem sftp internal-sftp\n" % (self.ssh_port, d, d, d))
        with open(os.path.join(d, "known_hosts"), "w") as f:
            f.write("[127.0.0.1]:%d %s" % (self.ssh_port, open(os.path.join(d, "hostkey.pub")).read()))
        self.procs.append(subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", os.path.join(d, "sshd_config")],
                                           stderr=subprocess.DEVNULL))
        wait_for(self.ssh_port)
        # pure-ftpd with one virtual user whose root is ftproot.
        self.ftp_root = os.path.join(work, "ftproot")
        os.makedirs(self.ftp_root)
        hashed = subprocess.run(["openssl", "passwd", "-6", PASSWORD], check=True, capture_output=True,
                                text=True).stdout.strip()
        with open(os.path.join(d, "passwd"), "w") as f:
            f.write("%s:%s:65534:65534::%s/./::::::::::::\n" % (USER, hashed, self.ftp_root))
        run(["pure-pw", "mkdb", os.path.join(d, "pure.pdb"), "-f", os.path.join(d, "passwd")])
        run(["chown", "-R", "65534:65534", self.ftp_root])
        up = self.ftp_root
        while len(up) > 1:
            os.chmod(up, os.stat(up).st_mode | 0o001)
            up = os.path.dirname(up)
        self.ftp_port = free_port()
        self.procs.append(subprocess.Popen(["pure-ftpd", "-l", "puredb:" + os.path.join(d, "pure.pdb"), "-S",
                                            "127.0.0.1,%d" % self.ftp_port, "-E", "-A", "-H"],
                                           stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL))
        wait_for(self.ftp_port)

    def serve_http(self, folder):
        """folder over HTTP on 127.0.0.1, by nginx where it is installed (as a set is served), else
        by a Python server that keeps connections open; the port."""
        port = free_port()
        nginx = shutil.which("nginx") or ("/usr/sbin/nginx" if os.path.exists("/usr/sbin/nginx") else None)
        if nginx:
            d = os.path.join(self.dir, "nginx")
            os.makedirs(d, exist_ok=True)
            temps = "".join("    %s_temp_path %s;\n" % (k, d) for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
            with open(os.path.join(d, "nginx.conf"), "w") as f:
                f.write("daemon off;\nworker_processes 1;\npid %s/nginx.pid;\nerror_log %s/error.log;\n"
                        "events { worker_connections 256; }\nhttp {\n    access_log off;\n    sendfile on;\n"
                        "    keepalive_requests 100000;\n%s    server { listen 127.0.0.1:%d; root %s; }\n}\n"
                        % (d, d, temps, port, folder))
            argv = [nginx, "-c", os.path.join(d, "nginx.conf")]
        else:
            argv = [sys.executable, "-c", KEEP_ALIVE_SERVER, folder, str(port)]
        self.procs.append(subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(port)
        self.http_server = "nginx" if nginx else "Python's http.server"
        return port

    def start_gateway(self):
        """Ceph's object gateway by the tests' script; its endpoint and keys, or nothing."""
        gateway = os.path.join(self.dir, "gateway")
        script = os.path.join(HERE, "..", "scripts", "ceph-gateway.sh")
        if not shutil.which("rclone") or subprocess.run(["bash", script, "start", gateway]).returncode != 0 or \
                os.path.exists(os.path.join(gateway, "skip")):
            return None
        self.gateway = gateway
        read = lambda name: open(os.path.join(gateway, name)).read().strip()
        return read("endpoint"), read("access-key"), read("secret-key")

    def ssh_command(self, port=None):
        return ("ssh -p %d -i %s -o IdentitiesOnly=yes -o UserKnownHostsFile=%s -o StrictHostKeyChecking=yes "
                "-o BatchMode=yes" % (port or self.ssh_port, os.path.join(self.dir, "client"),
                                      os.path.join(self.dir, "known_hosts")))

    def stop(self):
        for p in self.procs:
            p.terminate()
            p.wait()
        if getattr(self, "gateway", None):
            subprocess.run(["bash", os.path.join(HERE, "..", "scripts", "ceph-gateway.sh"), "stop", self.gateway])


def sets_mb(folder):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(folder) for f in fs) / 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--delayed-files", type=int, default=801)
    parser.add_argument("--larger-files", type=int, default=5000, help="files of the larger set (about 140 MB of archives for 5,000)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", default="", help="run only the cases whose name holds this text")
    args = parser.parse_args()
    for tool in ("rsync", "lftp", "pure-ftpd", "/usr/sbin/sshd"):
        if not shutil.which(tool):
            sys.exit("%s is needed: apt-get install rsync lftp pure-ftpd openssh-server" % tool)
    bindir = os.path.abspath(os.path.join(args.build_dir, "bin"))
    publish = os.path.join(bindir, "tarnwick-publish")
    verify = os.path.join(bindir, "tarnwick-verify")
    work = tempfile.mkdtemp(prefix="tarnwick-bench-publish-")
    os.chmod(work, 0o755)
    servers = None
    try:
        sets = {}
        for name, files, mb in (("set", args.files, max(8, args.files // 50)),
                                ("small", args.delayed_files, max(8, args.delayed_files // 50)),
                                ("larger", args.larger_files, max(8, args.larger_files * 300 // 5000))):
            if name == "larger" and args.only not in "sftp, first publish, larger set":
                continue
            tree = os.path.join(work, name + "-tree")
            run([sys.executable, os.path.join(HERE, "gen_tree.py"), "--files", str(files), "--total-mb",
                 str(mb), "--large-mb", "2", tree])
            out = os.path.join(work, name)
            os.makedirs(out)
            run([os.path.join(bindir, "tarnwick-build"), "-q", "--compression", "fast", "--server",
                 "bench.example.net", tree], cwd=out)
            sets[name] = os.path.join(out, "Upload")
        servers = Servers(work)
        env = dict(os.environ, TARNWICK_PASSWORD=PASSWORD)
        ssh_url = "sftp://root@127.0.0.1:%d" % servers.ssh_port
        options = ["-q", "--identity", os.path.join(servers.dir, "client"), "--known-hosts",
                   os.path.join(servers.dir, "known_hosts")]
        relay = Relay(servers.ssh_port, 0.010)
        distant = Relay(servers.ssh_port, 0.025)
        results = {}

        def fresh(path):
            shutil.rmtree(path, ignore_errors=True)
            os.makedirs(path)
            return path

        flip = [False]

        def case(name, ours, peer, prepare=None):
            if args.only not in name:
                return
            pair = [("tarnwick", ours), ("peer", peer)]
            for who, fn in (reversed(pair) if flip[0] else pair):
                if prepare:
                    prepare(who)
                results.setdefault(name, {}).setdefault(who, []).append(fn())

        upload = sets["set"]
        small = sets["small"]
        # Targets published once already, for the unchanged cases.
        folder_ours, folder_peer = fresh(os.path.join(work, "f-ours")), fresh(os.path.join(work, "f-peer"))
        run([publish, "-q", upload, folder_ours])
        run(["rsync", "-a", upload + "/", folder_peer + "/"])
        sftp_ours, sftp_peer = fresh(os.path.join(work, "s-ours")), fresh(os.path.join(work, "s-peer"))
        run([publish] + options + [upload, ssh_url + sftp_ours + "/"])
        run(["rsync", "-a", "-e", servers.ssh_command(), upload + "/", "root@127.0.0.1:" + sftp_peer + "/"])
        # The small set published once by each, for the unchanged case through the distant relay.
        far_ours, far_peer = fresh(os.path.join(work, "far-ours")), fresh(os.path.join(work, "far-peer"))
        run([publish] + options + [small, ssh_url + far_ours + "/"])
        run(["rsync", "-a", "-e", servers.ssh_command(), small + "/", "root@127.0.0.1:" + far_peer + "/"])
        with open(os.path.join(servers.dir, "known_hosts_distant"), "w") as f:
            f.write("[127.0.0.1]:%d %s" % (distant.port, open(os.path.join(servers.dir, "hostkey.pub")).read()))
        distant_url = "sftp://root@127.0.0.1:%d" % distant.port
        distant_options = ["-q", "--identity", os.path.join(servers.dir, "client"), "--known-hosts",
                           os.path.join(servers.dir, "known_hosts_distant")]
        distant_ssh = servers.ssh_command(distant.port).replace(os.path.join(servers.dir, "known_hosts"),
                                                                 os.path.join(servers.dir, "known_hosts_distant"))

        # Object storage: a bucket on the gateway, published to once by each for the unchanged case.
        gateway = servers.start_gateway() if "s3" in args.only or not args.only else None
        if gateway:
            endpoint, access, secret = gateway
            s3_env = dict(os.environ, AWS_ACCESS_KEY_ID=access, AWS_SECRET_ACCESS_KEY=secret,
                          RCLONE_CONFIG_GW_TYPE="s3", RCLONE_CONFIG_GW_PROVIDER="Ceph",
                          RCLONE_CONFIG_GW_ACCESS_KEY_ID=access, RCLONE_CONFIG_GW_SECRET_ACCESS_KEY=secret,
                          RCLONE_CONFIG_GW_ENDPOINT=endpoint)
            s3_env.pop("AWS_CA_BUNDLE", None)  # rclone's SDK cannot load one onto its transport
            run([sys.executable, os.path.join(HERE, "..", "tests", "support", "s3_admin.py"), "make-bucket", endpoint,
                 "bench"], env=s3_env)
            s3_publish = [publish, "-q", "--endpoint-url", endpoint, upload]
            run(s3_publish + ["s3://bench/unchanged-ours/"], env=s3_env)
            run(["rclone", "copy", "--transfers", "4", upload, "gw:bench/unchanged-peer"], env=s3_env)
        s3_first = [0]

        # The published folder served over HTTP, as players' updaters read it.
        http_port = servers.serve_http(folder_ours)

        for round_ in range(args.rounds):
            flip[0] = round_ % 2 == 1  # the peer first in every other round
            case("folder, unchanged (vs rsync -a)",
                 lambda: timed([publish, "-q", upload, folder_ours]),
                 lambda: timed(["rsync", "-a", upload + "/", folder_peer + "/"]))
            case("sftp, unchanged (vs rsync -a -e ssh)",
                 lambda: timed([publish] + options + [upload, ssh_url + sftp_ours + "/"]),
                 lambda: timed(["rsync", "-a", "-e", servers.ssh_command(), upload + "/",
                                "root@127.0.0.1:" + sftp_peer + "/"]))
            first = os.path.join(work, "first")
            case("sftp, first publish (vs rsync -a -e ssh)",
                 lambda: timed([publish] + options + [upload, ssh_url + fresh(first) + "/"]),
                 lambda: timed(["rsync", "-a", "-e", servers.ssh_command(), upload + "/",
                                "root@127.0.0.1:" + fresh(first) + "/"]))
            delayed_url = "sftp://root@127.0.0.1:%d" % relay.port
            delayed_options = ["-q", "--identity", os.path.join(servers.dir, "client"), "--known-hosts",
                               os.path.join(servers.dir, "known_hosts_relay")]
            with open(os.path.join(servers.dir, "known_hosts_relay"), "w") as f:
                f.write("[127.0.0.1]:%d %s" % (relay.port, open(os.path.join(servers.dir, "hostkey.pub")).read()))
            case("sftp, first publish, 10 ms each way, %d archives (vs rsync -e ssh)" % (args.delayed_files + 1),
                 lambda: timed([publish] + delayed_options + [small, delayed_url + fresh(first) + "/"]),
                 lambda: timed(["rsync", "-a", "-e", servers.ssh_command(relay.port).replace(
                     os.path.join(servers.dir, "known_hosts"), os.path.join(servers.dir, "known_hosts_relay")),
                     small + "/", "root@127.0.0.1:" + fresh(first) + "/"]))
            case("sftp, first publish, 25 ms each way, %d archives (vs rsync -e ssh)" % (args.delayed_files + 1),
                 lambda: timed([publish] + distant_options + [small, distant_url + fresh(first) + "/"]),
                 lambda: timed(["rsync", "-a", "-e", distant_ssh, small + "/", "root@127.0.0.1:" + fresh(first) + "/"]))
            case("sftp, unchanged, 25 ms each way, %d archives (vs rsync -e ssh)" % (args.delayed_files + 1),
                 lambda: timed([publish] + distant_options + [small, distant_url + far_ours + "/"]),
                 lambda: timed(["rsync", "-a", "-e", distant_ssh, small + "/", "root@127.0.0.1:" + far_peer + "/"]))
            if "larger" in sets:
                case("sftp, first publish, larger set: %d archives, %.0f MB (vs rsync -a -e ssh)" % (
                        args.larger_files + 1, sets_mb(sets["larger"])),
                     lambda: timed([publish] + options + [sets["larger"], ssh_url + fresh(first) + "/"]),
                     lambda: timed(["rsync", "-a", "-e", servers.ssh_command(), sets["larger"] + "/",
                                    "root@127.0.0.1:" + fresh(first) + "/"]))
            case("verify --url over HTTP, CPU seconds (vs the local verify's)",
                 lambda: cpu_timed([verify, "-q", "--url", "http://127.0.0.1:%d/" % http_port]),
                 lambda: cpu_timed([verify, "-q", upload]))
            ftp_first = os.path.join(servers.ftp_root, "first")

            def ftp_fresh(_who):
                shutil.rmtree(ftp_first, ignore_errors=True)
            case("ftp, first publish (vs lftp mirror -R --parallel=4)",
                 lambda: timed([publish, "-q", upload, "ftp://%s@127.0.0.1:%d/first/" % (USER, servers.ftp_port)],
                               env=env, stderr=subprocess.DEVNULL),
                 lambda: timed(["lftp", "-u", "%s,%s" % (USER, PASSWORD), "-e",
                                "set ftp:ssl-allow no; mirror -R --parallel=4 %s /first; quit" % upload,
                                "ftp://127.0.0.1:%d" % servers.ftp_port]),
                 prepare=ftp_fresh)
            if gateway:
                def s3_fresh(_who):
                    s3_first[0] += 1
                case("s3, first publish (vs rclone copy --transfers 4)",
                     lambda: timed(s3_publish + ["s3://bench/first-%d/" % s3_first[0]], env=s3_env),
                     lambda: timed(["rclone", "copy", "--transfers", "4", upload, "gw:bench/first-%d" % s3_first[0]],
                                   env=s3_env),
                     prepare=s3_fresh)
                case("s3, unchanged (vs rclone sync)",
                     lambda: timed(s3_publish + ["s3://bench/unchanged-ours/"], env=s3_env),
                     lambda: timed(["rclone", "sync", upload, "gw:bench/unchanged-peer"], env=s3_env))
        # The targets hold the set whole.
        for folder in (folder_ours, folder_peer, sftp_ours, sftp_peer, far_ours, far_peer, ftp_first):
            if os.path.exists(folder):
                run([verify, "-q", folder])

        print("load: %s on %d cores; %d archives (%.0f MB), %d for the delayed case" % (
            " ".join(open("/proc/loadavg").read().split()[:3]), os.cpu_count(), args.files + 1,
            sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(upload) for f in fs) / 1e6,
            args.delayed_files + 1))
        print("HTTP served by %s" % servers.http_server)
        print("\n| case | Tarnwick (s) | peer (s) | Tarnwick / peer |")
        print("|---|---|---|---|")
        for name, times in results.items():
            ours = statistics.median(times["tarnwick"])
            peer = statistics.median(times["peer"])
            print("| %s | %.2f | %.2f | %.1f x |" % (name, ours, peer, ours / peer))
    finally:
        if servers:
            servers.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
