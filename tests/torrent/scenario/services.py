"""The processes of a scenario run: our clients (scenario_peer), python3-libtorrent, aria2 and
transmission seeders, opentracker, an npm DHT node and nginx as a web seed. Everything listens
on loopback (transmission in a network namespace of the run's own, since it ignores loopback
peers) and everything started is stopped by World.close, however the run ends."""

import ctypes
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

import libtorrent as lt

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
INTEROP_DIR = os.path.join(SOURCE_DIR, "tests", "torrent", "interop")
DHT_NODE = os.path.join(SOURCE_DIR, "tests", "torrent", "dht", "npm", "dht_node.mjs")
DHT_NPM = os.path.join(SOURCE_DIR, "third_party", "dht-npm")


class Failure(Exception):
    pass


_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_runner():
    """In the child before exec: SIGKILL when the runner dies, even by SIGKILL (ctest's timeout),
    so that no server outlives a run."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def wait_for(what, predicate, timeout, poll=0.1):
    """Polls predicate until it holds; Failure naming what after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %ds waiting for %s" % (timeout, what))
        time.sleep(poll)


def accepting(host, port):
    try:
        with socket.create_connection((host, port), timeout=1):
            return True
    except OSError:
        return False


def free_port(host="127.0.0.1"):
    """A port free now, for the programs that cannot be told to take one themselves."""
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class Proc:
    """A child in a process group of its own, its standard output read line by line on a thread
    (kept for wait_line, and in a file of the run), its standard error kept in another."""

    def __init__(self, name, args, log_dir, began, stdin=True, env=None, pass_fds=()):
        self.began = began
        self.name = name
        self.err_path = os.path.join(log_dir, name + ".err")
        self._err = open(self.err_path, "ab")
        self._out = open(os.path.join(log_dir, name + ".out"), "a")
        self.p = subprocess.Popen(args, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=self._err, start_new_session=True,
                                  env=env, pass_fds=pass_fds, preexec_fn=_die_with_runner)
        self.lines = []
        self.times = []  # seconds since the run began, one per line
        self.matched_at = None  # when the line wait_line last gave was printed
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.p.stdout:
            line = raw.decode(errors="replace").rstrip("\n")
            at = time.monotonic() - self.began
            self._out.write("%.2f %s\n" % (at, line))
            with self._cond:
                self.lines.append(line)
                self.times.append(at)
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def wait_line(self, pattern, timeout, start=0):
        """The first line from index start on that matches pattern (a regex), as its match."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            i = start
            while True:
                while i < len(self.lines):
                    m = rx.search(self.lines[i])
                    if m:
                        self.matched_at = self.times[i]
                        return m
                    i += 1
                left = deadline - time.monotonic()
                if left <= 0 or (self.p.poll() is not None and not self._reader.is_alive()):
                    raise Failure("%s: no line matching %r after %ds (exit %s); see %s"
                                  % (self.name, pattern, timeout, self.p.poll(), self.err_path))
                self._cond.wait(min(left, 1.0))

    def send(self, line):
        self.p.stdin.write((line + "\n").encode())
        self.p.stdin.flush()

    def alive(self):
        return self.p.poll() is None

    def kill(self):
        """SIGKILL to the whole group, no chance to tidy up."""
        if self.alive():
            try:
                os.killpg(self.p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.p.wait()
        self._reader.join(5)

    def stop(self, grace=15):
        """Closes standard input (our peers' and the python seeders' way to end), then SIGTERM,
        then SIGKILL."""
        if self.alive() and self.p.stdin:
            try:
                self.p.stdin.close()
                self.p.wait(grace)
            except (subprocess.TimeoutExpired, BrokenPipeError):
                pass
        if self.alive():
            try:
                os.killpg(self.p.pid, signal.SIGTERM)
                self.p.wait(grace)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                pass
        self.kill()
        self._err.close()
        self._out.close()


class OurPeer:
    """One scenario_peer process holding a torrent (a .torrent file or a magnet link); its progress
    lines parsed."""

    PROGRESS = re.compile(r"^progress completed=(\d+) pieces=(\d+)/(\d+) read=(\d+) peers=(\d+) seeders=(\d+)"
                          r" known=(\d+)$")

    def __init__(self, world, name, torrent, data_dir, seed=False, peers=(), webseeds=(), upload_rate=0,
                 trackers=(), encryption="enabled"):
        self.world, self.name, self.data_dir = world, name, data_dir
        source = ["--magnet", torrent] if torrent.startswith("magnet:") else ["--torrent", torrent]
        args = [world.peer_binary, *source, "--data", data_dir, "--encryption", encryption]
        if seed:
            args.append("--seed")
        for t in trackers:
            args += ["--tracker", t]
        if world.dht:
            args += ["--dht-node", "127.0.0.1:%d" % world.dht.port]
        for p in peers:
            args += ["--peer", p]
        for w in webseeds:
            args += ["--webseed", w]
        if upload_rate:
            args += ["--upload-rate", str(upload_rate)]
        self.proc = world.start(name, args)
        self.started = time.monotonic() - world.began
        self.port = int(self.proc.wait_line(r"^listening (\d+)$", 60).group(1))
        self.addr = "127.0.0.1:%d" % self.port

    KEYS = ("completed", "pieces", "total", "read", "peers", "seeders", "known")

    def progress(self):
        """The last progress line as a dict (empty before the first)."""
        for line in reversed(self.proc.lines):
            m = self.PROGRESS.match(line)
            if m:
                return dict(zip(self.KEYS, map(int, m.groups())))
        return {}

    def peak(self, key):
        """The highest value key had in any progress line."""
        i = self.KEYS.index(key)
        return max((int(m.group(i + 1)) for m in map(self.PROGRESS.match, self.proc.lines) if m), default=0)

    def wait_progress(self, what, predicate, timeout):
        return wait_for("%s: %s (last: %s)" % (self.name, what, self.progress() or "nothing"),
                        lambda: (lambda p: p if p and predicate(p) else None)(self.progress()), timeout, 0.05)

    def wait_complete(self, timeout):
        """Seconds from the start of the process to its last piece."""
        self.proc.wait_line(r"^complete$", timeout)
        return self.proc.matched_at - self.started

    def add_peer(self, addr):
        self.proc.send("peer " + addr)

    def stop(self):
        """Closes the client; Failure when it did not end cleanly (a sanitizer's report, say)."""
        self.world.forget(self.proc)
        self.proc.stop()
        if self.proc.p.returncode != 0:
            raise Failure("%s ended with status %d; see %s" % (self.name, self.proc.p.returncode, self.proc.err_path))


class Opentracker:
    """opentracker cannot take a free port, so it gets a loopback address of its own, drawn
    from 127.0.0.0/8, and its usual port; Debian's build serves only a whitelist."""

    PORT = 6969

    def __init__(self, world):
        rnd = random.SystemRandom()
        self.world = world
        self.ip = "127.%d.%d.%d" % (rnd.randrange(1, 251), rnd.randrange(256), rnd.randrange(2, 252))
        self.dir = world.mkdir("opentracker")
        self.http = "http://%s:%d/announce" % (self.ip, self.PORT)
        self.proc = None

    def start(self, info_hashes=None):
        if info_hashes is not None:
            with open(os.path.join(self.dir, "whitelist"), "w") as f:
                f.writelines(h + "\n" for h in info_hashes)
        args = ["/usr/bin/opentracker", "-i", self.ip, "-p", str(self.PORT), "-P", str(self.PORT),
                "-d", self.dir, "-w", "whitelist"]
        self.proc = self.world.start("opentracker", args, stdin=False)
        wait_for("opentracker to listen", lambda: accepting(self.ip, self.PORT), 20)

    def down(self):
        self.world.forget(self.proc)
        self.proc.kill()


class DhtNode:
    """The npm bittorrent-dht node our clients bootstrap from."""

    def __init__(self, world):
        if not os.path.isdir(os.path.join(DHT_NPM, "node_modules", "bittorrent-dht")):
            raise Failure("npm bittorrent-dht is missing: scripts/setup installs it")
        self.proc = world.start("dht-node", ["/usr/bin/node", DHT_NODE, DHT_NPM])
        self.port = int(self.proc.wait_line(r"^port (\d+)$", 30).group(1))


class LibtorrentSeeder:
    def __init__(self, world, name, torrent, data_dir, upload_rate=0):
        args = ["/usr/bin/python3", os.path.join(INTEROP_DIR, "libtorrent_seeder.py"), "--dir", data_dir,
                "--torrent", torrent, "--upload-rate", str(upload_rate)]
        self.proc = world.start(name, args)
        self.port = int(self.proc.wait_line(r"^ready (\d+) ", 120).group(1))
        self.addr = "127.0.0.1:%d" % self.port


class Aria2Seeder:
    def __init__(self, world, name, torrent, data_dir, upload_rate=0):
        self.port = free_port()
        args = ["/usr/bin/aria2c", "--dir=" + data_dir, "--seed-ratio=0.0", "--bt-seed-unverified=true",
                "--check-integrity=false", "--enable-dht=false", "--enable-dht6=false", "--bt-enable-lpd=false",
                "--enable-peer-exchange=false", "--file-allocation=none", "--summary-interval=0",
                "--console-log-level=warn", "--bt-external-ip=127.0.0.1", "--max-overall-upload-limit=%d" % upload_rate,
                "--listen-port=%d" % self.port, torrent]
        self.proc = world.start(name, args, stdin=False)
        wait_for("%s to listen" % name, lambda: accepting("127.0.0.1", self.port), 60)
        self.addr = "127.0.0.1:%d" % self.port


class TransmissionSeeder:
    """transmission-cli seeding from a network namespace joined to ours by a veth pair: it
    ignores loopback peers. Needs root; skipped (with the reason) where that fails."""

    PORT = 51413

    def __init__(self, world, name, torrent, data_dir):
        self.world = world
        self._remove_stale()
        serial = world.serial()
        self.ns = "ostrim-sc-%d-%d" % (os.getpid(), serial)
        # Interface names hold 15 bytes at most.
        tag = "%x%x" % (os.getpid(), serial)
        host_link, peer_link = "osc%sh" % tag, "osc%sp" % tag
        self.host_ip, self.peer_ip = self._free_subnet()
        if not self._ip("netns", "add", self.ns):
            raise Failure("cannot make a network namespace (needs root and ip)")
        world.atexit(lambda: self._ip("netns", "del", self.ns))
        ok = (self._ip("link", "add", host_link, "type", "veth", "peer", "name", peer_link)
              and self._ip("link", "set", peer_link, "netns", self.ns)
              and self._ip("addr", "add", self.host_ip + "/30", "dev", host_link)
              and self._ip("link", "set", host_link, "up")
              and self._ip("-n", self.ns, "addr", "add", self.peer_ip + "/30", "dev", peer_link)
              and self._ip("-n", self.ns, "link", "set", peer_link, "up")
              and self._ip("-n", self.ns, "link", "set", "lo", "up"))
        if not ok:
            self._ip("link", "del", host_link)
            raise Failure("cannot link the network namespace")
        config = world.mkdir(name + "-config")
        with open(os.path.join(config, "settings.json"), "w") as f:
            f.write('{"dht-enabled": false, "lpd-enabled": false, "pex-enabled": false, "utp-enabled": false,'
                    ' "port-forwarding-enabled": false, "ratio-limit-enabled": false,'
                    ' "bind-address-ipv4": "%s", "peer-port": %d}' % (self.peer_ip, self.PORT))
        args = ["/usr/sbin/ip", "netns", "exec", self.ns, "/usr/bin/transmission-cli", "-g", config, "-w", data_dir,
                "-p", str(self.PORT), torrent]
        self.proc = world.start(name, args, stdin=False)
        self.addr = "%s:%d" % (self.peer_ip, self.PORT)
        # Listening comes after its check of the data, which reads all of it.
        wait_for("%s to listen" % name, lambda: accepting(self.peer_ip, self.PORT), 300, 0.5)

    @staticmethod
    def _free_subnet():
        """A /30 of the benchmarking range 198.18.0.0/15 that no interface here uses yet, drawn
        at random: other tests make namespaces of their own in the same range."""
        used = subprocess.run(["/usr/sbin/ip", "-o", "-4", "addr", "show"], capture_output=True, text=True,
                              timeout=30).stdout
        rnd = random.SystemRandom()
        while True:
            n = rnd.randrange(1 << 15)
            prefix = "198.%d.%d." % (18 + (n >> 14), (n >> 6) & 255)
            base = (n & 63) * 4
            if not any(" %s%d/" % (prefix, base + i) in used for i in range(4)):
                return prefix + str(base + 1), prefix + str(base + 2)

    @classmethod
    def _remove_stale(cls):
        """Namespaces a killed run left behind (its runner, named in the namespace, is gone)."""
        listed = subprocess.run(["/usr/sbin/ip", "netns", "list"], capture_output=True, text=True, timeout=30).stdout
        for m in re.finditer(r"^ostrim-sc-(\d+)-\d+", listed, re.M):
            if not os.path.exists("/proc/" + m.group(1)):
                cls._ip("netns", "del", m.group(0))

    @staticmethod
    def _ip(*args):
        return subprocess.run(["/usr/sbin/ip", *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=30).returncode == 0


class Nginx:
    """nginx on a listening socket the run binds itself and hands over, so that a later nginx
    (one that fails every request) can take over the same address. Requests beyond
    requests_per_second wait their turn: a web seed asks for a chunk at a time, so a limit on
    each response's rate would not hold it back."""

    def __init__(self, world, root, requests_per_second):
        self.world, self.root = world, root
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(128)
        self.sock.set_inheritable(True)
        world.atexit(self.sock.close)
        self.port = self.sock.getsockname()[1]
        self.url = "http://127.0.0.1:%d/" % self.port
        self.proc = None
        self.limit = "  limit_req_zone $server_port zone=webseed:1m rate=%dr/s;\n" % requests_per_second
        self.serve("limit_req zone=webseed burst=100000;")

    def serve(self, server_config):
        """(Re)starts nginx with server_config added to its server block."""
        if self.proc:
            self.world.forget(self.proc)
            self.proc.stop()
        prefix = self.world.mkdir("nginx")
        user = "user root;\n" if os.geteuid() == 0 else ""
        temps = "".join("  %s_temp_path %s/%s;\n" % (t, prefix, t)
                        for t in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        with open(os.path.join(prefix, "nginx.conf"), "w") as f:
            f.write(user + "daemon off;\nworker_processes 1;\nerror_log %s/error.log notice;\npid %s/nginx.pid;\n"
                    "events { worker_connections 256; }\nhttp {\n"
                    "  log_format ranges '$request_uri \"$http_range\" $status $body_bytes_sent';\n"
                    "  access_log %s/access.log ranges;\n%s%s"
                    "  server {\n    listen 127.0.0.1:%d;\n    root \"%s\";\n    %s\n  }\n}\n"
                    % (prefix, prefix, prefix, temps, self.limit, self.port, self.root, server_config))
        env = dict(os.environ, NGINX="%d;" % self.sock.fileno())
        self.proc = self.world.start("nginx", ["/usr/sbin/nginx", "-p", prefix + "/", "-c", prefix + "/nginx.conf",
                                               "-e", prefix + "/error.log"],
                                     stdin=False, env=env, pass_fds=(self.sock.fileno(),))
        self.access_log = os.path.join(prefix, "access.log")
        wait_for("nginx to serve", lambda: os.path.exists(os.path.join(prefix, "nginx.pid")), 20)

    def fail_from_now(self):
        self.serve("location / { return 503; }")


class World:
    """A run's temporary directory and every process started in it."""

    def __init__(self, peer_binary, keep=False):
        self.peer_binary = peer_binary
        self.root = tempfile.mkdtemp(prefix="ostrim-scenario-")
        self.logs = self.mkdir("logs")
        self.keep = keep
        self.procs = []
        self.cleanups = []
        self.dht = None
        self._serial = 0
        self.began = time.monotonic()

    def serial(self):
        self._serial += 1
        return self._serial

    def mkdir(self, name):
        return tempfile.mkdtemp(prefix=name + "-", dir=self.root)

    def start(self, name, args, stdin=True, env=None, pass_fds=()):
        p = Proc("%s-%d" % (name, self.serial()), args, self.logs, self.began, stdin=stdin, env=env,
                 pass_fds=pass_fds)
        self.procs.append(p)
        return p

    def forget(self, proc):
        if proc in self.procs:
            self.procs.remove(proc)

    def atexit(self, fn):
        self.cleanups.append(fn)

    def close(self):
        for p in reversed(self.procs):
            p.stop(grace=5)
        self.procs = []
        for fn in reversed(self.cleanups):
            try:
                fn()
            except Exception:  # pylint: disable=broad-except
                pass
        self.cleanups = []
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)


def make_files(root, name, num_files, total, seed):
    """num_files files of mixed sizes (a few large, many small, some empty) under root/name,
    together total bytes, of deterministic pseudo-random content."""
    rnd = random.Random(seed)
    weights = [rnd.choice((0, 0.01, 0.1, 1, 1, 5, 30)) for _ in range(num_files)]
    weights[0] = max(weights[0], 30)
    scale = total / sum(weights)
    sizes = [int(w * scale) for w in weights]
    sizes[0] += total - sum(sizes)
    top = os.path.join(root, name)
    for i, size in enumerate(sizes):
        path = os.path.join(top, "dir%d" % (i % 7), "file%03d.bin" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            left = size
            while left:
                n = min(left, 4 << 20)
                f.write(rnd.randbytes(n))
                left -= n
    return top


def make_torrent(path, top, piece_length, trackers):
    fs = lt.file_storage()
    lt.add_files(fs, top)
    # A v1 torrent, as a node's snapshots are: libtorrent's default (hybrid) adds pad files.
    ct = lt.create_torrent(fs, piece_length, flags=lt.create_torrent.v1_only)
    for t in trackers:
        ct.add_tracker(t)
    lt.set_piece_hashes(ct, os.path.dirname(top))
    with open(path, "wb") as f:
        f.write(lt.bencode(ct.generate()))
    info = lt.torrent_info(path)
    return str(info.info_hash()), info.num_pieces(), info.total_size()


def same_tree(want, got):
    """None when every file under want is under got with the same bytes, else what differs."""
    for dirpath, _, files in os.walk(want):
        for f in files:
            a = os.path.join(dirpath, f)
            b = os.path.join(got, os.path.relpath(a, want))
            if not os.path.exists(b):
                return "missing " + b
            if os.path.getsize(a) != os.path.getsize(b):
                return "size of " + b
            with open(a, "rb") as fa, open(b, "rb") as fb:
                while True:
                    x, y = fa.read(1 << 20), fb.read(1 << 20)
                    if x != y:
                        return "bytes of " + b
                    if not x:
                        break
    return None
