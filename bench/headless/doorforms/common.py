"""What the forms share: a headless Quorvel in a folder of its own, its clients on both roads, and timing."""

import contextlib
import hashlib
import json
import multiprocessing
import os
import resource
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

INITIALIZE = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                         "params": {"protocolVersion": "2025-11-25", "capabilities": {},
                                    "clientInfo": {"name": "door-forms", "version": "1"}}})
TODAY = '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"calendar_today","arguments":{}}}'
NOTE_CALL = '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"notes_read","arguments":{"id":"%s"}}}'
MAIL_LIST = '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"mail_list","arguments":{"limit":100}}}'
TOOLS_LIST = '{"jsonrpc":"2.0","id":%d,"method":"tools/list"}'


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def private_environment(root, fixtures, port, mode):
    """A headless demo run's environment with every folder inside `root`, its settings (the local address on,
    in `mode`) written and its socket's folder made."""
    socket_path = os.path.join(root, "data", "q.sock")
    config = os.path.join(root, "config", "com.orvantide.quorvel")
    os.makedirs(config)
    os.makedirs(os.path.dirname(socket_path))
    with open(os.path.join(config, "defaults.json"), "w") as defaults:
        json.dump({"connections.localAddress": True, "connections.auth": mode}, defaults)
    return {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.path.join(root, "home"),
        "XDG_CONFIG_HOME": os.path.join(root, "config"), "XDG_DATA_HOME": os.path.join(root, "data"),
        "XDG_CACHE_HOME": os.path.join(root, "cache"), "XDG_STATE_HOME": os.path.join(root, "state"),
        "QUORVEL_ASSISTANT_HOME": os.path.join(root, "assistant"), "QUORVEL_SOCKET": socket_path,
        "QUORVEL_HEADLESS": "1", "QUORVEL_ADAPTERS": "fake", "QUORVEL_FIXTURES": fixtures,
        "QUORVEL_FAKE_NOW": "2026-03-11T09:30:00Z", "QUORVEL_HTTP_PORT": str(port), "TZ": "Europe/London",
    }


def hand_over(folder, uid, gid):
    """`folder` and all it holds handed to user `uid` and group `gid`."""
    os.chown(folder, uid, gid)
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            os.chown(os.path.join(parent, name), uid, gid)


@contextlib.contextmanager
def busy_loops(count):
    """`count` processes each spinning a core while the form runs."""
    loops = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]
    try:
        yield loops
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()


def cpu_seconds(pid):
    """The user and system CPU time of the process `pid` so far."""
    with open("/proc/%d/stat" % pid) as stream:
        fields = stream.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class App:
    """One headless Quorvel in a folder of its own."""

    def cpu_seconds(self):
        """The app's user and system CPU time so far."""
        return cpu_seconds(self.process.pid)

    def __init__(self, binary, fixtures, mode, approved=(), nofile=None, prefix=(), owner=None, real=False,
                 variables=None):
        """`approved`: names of clients stored as approved before the start; each one's bearer credential is
        in `keys`. `nofile`: the app's descriptor limit, when not this script's. `prefix`: words the app's
        command starts with (a program that runs it under a limit or as another user); `owner`: the user and
        group id its folder is handed to, for such a user. `real`: the system's adapters instead of the
        fixtures, and the socket alone (a real run would serve the local address on the port assistants name).
        `variables`: more of its environment."""
        self.folder = tempfile.TemporaryDirectory(prefix="door-forms-")
        root = self.folder.name
        self.port = free_port()
        environment = private_environment(root, fixtures, self.port, mode)
        self.socket_path = environment["QUORVEL_SOCKET"]
        if real:
            for name in ("QUORVEL_ADAPTERS", "QUORVEL_FIXTURES", "QUORVEL_FAKE_NOW", "QUORVEL_HTTP_PORT",
                         "QUORVEL_ASSISTANT_HOME"):
                del environment[name]
            with open(os.path.join(environment["XDG_CONFIG_HOME"], "com.orvantide.quorvel", "defaults.json"),
                      "w") as defaults:
                json.dump({"connections.localAddress": False}, defaults)
        environment.update(variables or {})
        self.keys = {name: "door-forms-" + name + "-" + os.urandom(16).hex() for name in approved}
        if approved:
            rows = [{"createdAt": "2026-03-11T09:00:00Z", "credential": "oauth-token",
                     "credentialHash": hashlib.sha256(key.encode()).hexdigest(),
                     "id": "00000000-0000-4000-8000-%012d" % number, "name": {"other": name}}
                    for number, (name, key) in enumerate(sorted(self.keys.items()))]
            stored = os.path.join(os.path.dirname(self.socket_path), "http-connections.json")
            with open(os.open(stored, os.O_WRONLY | os.O_CREAT, 0o600), "w") as stream:
                stream.write(json.dumps({"connections": rows, "version": 1}, sort_keys=True,
                                        separators=(",", ":")))
        self.log = open(os.path.join(root, "log"), "w+")
        if owner:
            hand_over(root, *owner)
        self.environment = environment
        self.binary = binary
        limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))) if nofile else None
        self.process = subprocess.Popen(list(prefix) + [binary], env=environment, stdout=subprocess.DEVNULL,
                                        stderr=self.log, preexec_fn=limit)
        self.token = None
        # A build whose fixtures hold notes of hundreds of MiB reads them before it serves.
        deadline = time.monotonic() + 120
        ready = "headless: serving MCP" if real else "serving MCP over HTTP"
        while time.monotonic() < deadline:
            self.log.seek(0)
            if ready in self.log.read():
                break
            if self.process.poll() is not None:
                raise RuntimeError("Quorvel ended: " + open(self.log.name).read()[-2000:])
            time.sleep(0.05)
        else:
            raise RuntimeError("Quorvel did not serve in 120 s")
        if mode == "token":
            with open(os.path.join(os.path.dirname(self.socket_path), "endpoint-token.json")) as stream:
                self.token = json.load(stream)["secret"]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()
        self.folder.cleanup()

    def discard(self):
        """After a form that ended the app itself: killed if it still runs, its folder removed."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()
        self.folder.cleanup()

    def head(self, length, session=None, key=None):
        """A request's head, with `key` (an approved client's name) or else the endpoint token as credential."""
        lines = ["POST /mcp HTTP/1.1", "Host: 127.0.0.1:%d" % self.port, "Content-Type: application/json",
                 "Accept: application/json, text/event-stream", "Content-Length: %d" % length]
        bearer = self.keys[key] if key else self.token
        if bearer:
            lines.append("Authorization: Bearer " + bearer)
        if session:
            lines += ["MCP-Session-Id: " + session, "MCP-Protocol-Version: 2025-11-25"]
        return ("\r\n".join(lines) + "\r\n\r\n").encode()


def read_head(connection, chunk=65536):
    """Reads an answer's head: (status, headers, what came of the body with it)."""
    data = b""
    while b"\r\n\r\n" not in data:
        part = connection.recv(chunk)
        if not part:
            raise ConnectionError("closed before the head")
        data += part
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {name.lower(): value.strip() for name, _, value in (line.partition(":") for line in lines[1:])}
    return status, headers, rest


def read_answer(connection):
    """Reads one answer framed by Content-Length: (status, headers, body)."""
    status, headers, rest = read_head(connection)
    length = int(headers.get("content-length", "0"))
    while len(rest) < length:
        part = connection.recv(1 << 20)
        if not part:
            raise ConnectionError("closed inside the body")
        rest += part
    return status, headers, rest[:length]


def open_session(app, timeout, key=None):
    """A connection whose initialize was answered, and its session."""
    connection = socket.create_connection(("127.0.0.1", app.port), timeout=timeout)
    body = INITIALIZE.encode()
    connection.sendall(app.head(len(body), key=key) + body)
    _, headers, _ = read_answer(connection)
    return connection, headers.get("mcp-session-id")


def fresh_call(app, timeout=10.0, key=None):
    """A fresh client: initialize, then calendar_today, on one connection. True when both are answered 200."""
    try:
        with socket.create_connection(("127.0.0.1", app.port), timeout=timeout) as connection:
            body = INITIALIZE.encode()
            connection.sendall(app.head(len(body), key=key) + body)
            status, headers, _ = read_answer(connection)
            if status != 200:
                return False
            call = (TODAY % 2).encode()
            connection.sendall(app.head(len(call), headers.get("mcp-session-id"), key) + call)
            return read_answer(connection)[0] == 200
    except (OSError, ConnectionError, ValueError):
        return False


def closed_by_door(connection):
    """Reads what came on a connection ready to read, unkept: True when the door closed it."""
    try:
        return not connection.recv(1 << 20)
    except BlockingIOError:
        return False
    except OSError:
        return True


class Background:
    """Work on a thread of its own until stopped."""

    def start(self):
        self.stop_flag = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def stop(self):
        self.stop_flag.set()
        self.thread.join()


class SelectedReads:
    """Connections registered with `self.selector`, each read by `take(connection, data)` as it is ready, until
    each is unregistered."""

    def pending(self):
        return len(self.selector.get_map())

    def read(self, seconds, tick=0.05):
        """Reads what comes for `seconds`, or until every connection was unregistered."""
        end = time.monotonic() + seconds
        while self.pending() and time.monotonic() < end:
            for key, _ in self.selector.select(timeout=min(tick, max(0.0, end - time.monotonic()))):
                self.take(key.fileobj, key.data)


class Holders(Background):
    """`count` connections kept open on a thread of their own; any the door closes is opened again at once.
    `first` is what each sends after connecting, then `dribble` every `every` seconds."""

    def __init__(self, app, count, first=b"", dribble=b"", every=1.0):
        self.app, self.first, self.dribble, self.every = app, first, dribble, every
        self.count, self.reopened = count, 0
        self.start()

    def open_one(self, selector):
        try:
            connection = socket.create_connection(("127.0.0.1", self.app.port), timeout=5)
            if self.first:
                connection.sendall(self.first)
            connection.setblocking(False)
            selector.register(connection, selectors.EVENT_READ)
            return connection
        except OSError:
            return None

    def run(self):
        selector = selectors.DefaultSelector()
        live = [c for c in (self.open_one(selector) for _ in range(self.count)) if c]
        next_dribble = time.monotonic() + self.every
        while not self.stop_flag.is_set():
            for key, _ in selector.select(timeout=0.05):
                if closed_by_door(key.fileobj):
                    selector.unregister(key.fileobj)
                    key.fileobj.close()
                    live.remove(key.fileobj)
                    replacement = self.open_one(selector)
                    if replacement:
                        live.append(replacement)
                        self.reopened += 1
            while len(live) < self.count:
                replacement = self.open_one(selector)
                if not replacement:
                    break
                live.append(replacement)
            if self.dribble and time.monotonic() >= next_dribble:
                for connection in live:
                    try:
                        connection.send(self.dribble)
                    except OSError:
                        pass
                next_dribble = time.monotonic() + self.every
        for connection in live:
            connection.close()


def fresh_clients_beside(app, holders, seconds, key=None):
    served = failed = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if fresh_call(app, key=key):
            served += 1
        else:
            failed += 1
    holders.stop()
    return "fresh clients served %d, failed %d (holders re-opened %d)" % (served, failed, holders.reopened)


def late_call(app, delay, timeout=10.0):
    """A client that sends its head `delay` seconds after connecting. True when it is answered 200."""
    try:
        with socket.create_connection(("127.0.0.1", app.port), timeout=timeout) as connection:
            time.sleep(delay)
            body = INITIALIZE.encode()
            connection.sendall(app.head(len(body)) + body)
            return read_answer(connection)[0] == 200
    except (OSError, ConnectionError, ValueError):
        return False


def status_megabytes(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    raise RuntimeError("no " + field)


def fixtures_with_notes(fixtures, folder, notes):
    """The fixtures copied into `folder`, with notes of prose added: `notes` maps each one's id to its name and
    its size in bytes."""
    copy = os.path.join(folder, "fixtures")
    shutil.copytree(fixtures, copy)
    notes_file = os.path.join(copy, "notes", "notes.json")
    with open(notes_file) as stream:
        stored = json.load(stream)
    sentence = "The quick brown fox jumps over the lazy dog. "
    for note, (name, size) in notes.items():
        stored.append({"id": note, "name": name, "body": (sentence * (size // len(sentence) + 1))[:size]})
    with open(notes_file, "w") as stream:
        json.dump(stored, stream)
    return copy


def timed_fresh(app, key=None, timeout=30.0):
    """A fresh client's seconds from connect to its initialize's status, and whether both its initialize and a
    call on the same connection were answered 200."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", app.port), timeout=timeout) as connection:
            body = INITIALIZE.encode()
            connection.sendall(app.head(len(body), key=key) + body)
            status, headers, _ = read_answer(connection)
            took = time.monotonic() - start
            if status != 200:
                return took, False
            call = (TODAY % 2).encode()
            connection.sendall(app.head(len(call), headers.get("mcp-session-id"), key) + call)
            return took, read_answer(connection)[0] == 200
    except (OSError, ConnectionError, ValueError):
        return time.monotonic() - start, False


def spread(times):
    """Median and 90th percentile of `times`, in seconds."""
    if not times:
        return "none"
    ordered = sorted(times)
    return "median %.3f s, p90 %.3f s, worst %.3f s" % (ordered[len(ordered) // 2],
                                                         ordered[min(len(ordered) - 1, len(ordered) * 9 // 10)],
                                                         ordered[-1])


def bridge_calls(app, lines, timeout=60.0):
    """The real quorvel-mcp beside the app, given `lines`: seconds until as many answers came, or None."""
    bridge = os.path.join(os.path.dirname(app.binary), "quorvel-mcp")
    start = time.monotonic()
    process = subprocess.Popen([bridge], env=app.environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    timer = threading.Timer(timeout, process.kill)
    timer.start()
    try:
        process.stdin.write(b"".join(line.encode() + b"\n" for line in lines))
        process.stdin.flush()
        for _ in lines:
            if not process.stdout.readline():
                return None
        return time.monotonic() - start
    finally:
        timer.cancel()
        process.stdin.close()
        process.kill()
        process.wait()


def fresh_bridge(app, times):
    """A fresh bridge's initialize and calendar_today: its time added to `times`; 1 when it failed, else 0."""
    took = bridge_calls(app, [INITIALIZE, TODAY % 2])
    if took is None:
        return 1
    times.append(took)
    return 0


def socket_session(app, initialize=INITIALIZE, timeout=None):
    """A socket session whose initialize was answered: its connection and a buffered stream over it; with a
    `timeout`, each of its reads and writes ends in `OSError` after that many seconds."""
    connection = socket.socket(socket.AF_UNIX)
    connection.settimeout(timeout)
    connection.connect(app.socket_path)
    stream = connection.makefile("rwb")
    stream.write(initialize.encode() + b"\n")
    stream.flush()
    stream.readline()
    return connection, stream


def read_answer_discarding(connection, keep=65536):
    """Reads one answer framed by Content-Length, keeping only its first `keep` bytes: (status, start, size)."""
    status, _, start, size = read_answer_kept(connection, keep)
    return status, start, size


def read_answer_kept(connection, keep=65536):
    """Reads one answer framed by Content-Length, keeping only its first `keep` bytes: (status, headers, start,
    size)."""
    status, headers, rest = read_head(connection)
    length = int(headers.get("content-length", "0"))
    kept = bytearray(rest[:keep])
    got = len(rest)
    buffer = bytearray(1 << 20)
    while got < length:
        n = connection.recv_into(buffer)
        if n == 0:
            raise ConnectionError("closed inside the body")
        if len(kept) < keep:
            kept += buffer[:min(n, keep - len(kept))]
        got += n
    return status, headers, bytes(kept), length


class Watchdog(Background):
    """Kills the app once its resident memory passes `megabytes`, so that a form cannot take the machine."""

    def __init__(self, app, megabytes):
        self.app, self.megabytes, self.fired = app, megabytes, False
        self.start()

    def run(self):
        while not self.stop_flag.wait(0.05):
            try:
                if status_megabytes(self.app.process.pid, "VmRSS") > self.megabytes:
                    self.fired = True
                    self.app.process.kill()
                    return
            except (OSError, RuntimeError):
                return


def read_line_discarding(stream, keep=65536):
    """Reads one answer line of a socket session, keeping only its first `keep` bytes: (start, size)."""
    kept, size = b"", 0
    while True:
        part = stream.readline(1 << 20)
        if not part:
            raise ConnectionError("closed inside a line")
        if len(kept) < keep:
            kept += part[:keep - len(kept)]
        size += len(part)
        if part.endswith(b"\n"):
            return kept, size


def outcome(status, start, size, whole):
    """How a call of a note of `whole` bytes was answered, from its status (200 on the socket), the start of
    its answer and its size: whole, stopped (made, then stopped with words), refused (not run) or other."""
    if status == 200 and size > whole:
        return "whole"
    if b"stopped making this answer" in start:
        return "stopped"
    if status == 503 or b"busy with other large answers" in start:
        return "refused"
    return "other"


@contextlib.contextmanager
def descriptors(needed):
    """This script's descriptor limit raised to at least `needed` while the form runs (the app it starts
    inherits it); an error saying so when the hard limit is lower."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft >= needed:
        yield
        return
    if hard != resource.RLIM_INFINITY and hard < needed:
        raise RuntimeError("this form needs %d descriptors, and this script may open at most %d" % (needed, hard))
    resource.setrlimit(resource.RLIMIT_NOFILE, (needed, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def ended_connections(selector, timeout=0.05):
    """Waits up to `timeout` for what the connections registered with `selector` read, which is dropped; those
    the other end closed (or that failed) are unregistered and closed: how many."""
    ended = 0
    for key, _ in selector.select(timeout=timeout):
        try:
            gone = not key.fileobj.recv(65536)
        except BlockingIOError:
            gone = False
        except OSError:
            gone = True
        if gone:
            selector.unregister(key.fileobj)
            key.fileobj.close()
            ended += 1
    return ended


def allow_descriptors(count):
    """This process's descriptor limit raised, as far as the hard limit lets it, to hold `count` connections."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < count + 64:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(count + 64, hard), hard))


class ProcessFlood:
    """`count` connections held by processes of their own (at most `share` each, so that no process needs more
    descriptors than it may have), each running `hold(its count, stop, ready, connected, peak, reopened,
    *arguments)`: it opens its connections, sets `ready` once all were tried, keeps them open (again whenever
    they end) until `stop` is set, and keeps the counts: `connected` those connected now, `peak` the most at
    once, `reopened` those opened again."""

    def __init__(self, hold, count, share, *arguments):
        context = multiprocessing.get_context("spawn")
        self.stop_event = context.Event()
        self.connected, self.peak, self.opened_again = (context.Value("q", 0) for _ in range(3))
        self.processes = []
        try:
            for at in range(0, count, share):
                ready = context.Event()
                process = context.Process(target=hold, daemon=True, args=(
                    min(share, count - at), self.stop_event, ready, self.connected, self.peak,
                    self.opened_again) + arguments)
                process.start()
                self.processes.append(process)
                if not ready.wait(60):
                    raise RuntimeError("the holding processes did not start their connections within 60 s")
        except BaseException:
            self.stop()
            raise

    @property
    def reopened(self):
        return self.opened_again.value

    def stop(self):
        self.stop_event.set()
        for process in self.processes:
            process.join(30)
            if process.is_alive():
                process.kill()
                process.join()


def count_connected(connected, peak, change):
    """In a flood's process: `change` added to the connections connected now, and the most at once kept."""
    with connected.get_lock():
        connected.value += change
        peak.value = max(peak.value, connected.value)
