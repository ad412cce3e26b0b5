#!/usr/bin/env python3
"""Measures the HTTP door and the socket under the loads that once shut them, side by side for several builds.

Each build's `Quorvel` runs headless on the demo fixtures in a private folder of its own, with the local address
on, and meets in turn (builds alternating, each form run on every build before the next form):
  silent-256, silent-1000   holders that keep connections open and re-open whichever the door closes, beside
                            fresh clients (open and token mode);
  dribble-300               300 token connections dribbling 64 KiB bodies, beside fresh token clients;
  bodies-24                 24 token clients posting 3.5 MiB bodies for the run's seconds, no attacker;
  late-heads                300 silent re-openers beside clients that send their head 0, 0.02, 0.1 or 0.6 s
                            after connecting (open mode);
  crowd-300                 300 connections posting 256 KiB bodies at 70 KiB/s, re-opened, beside fresh clients
                            and a kept-alive one that calls every 5 s (re-opened when the door closed it
                            while idle, as HTTP clients do), in token mode (all share the endpoint
                            token, the one credential it admits) and in approval mode (the crowd and the others
                            are two clients approved before the start, in the stored connections);
  pipelined-bodies-256      one approved client's 256 kept-alive connections writing 3.5 MiB requests one after
                            another without waiting for answers, beside another approved client's fresh and
                            kept-alive clients (approval mode);
  pipelined                 calendar_today calls pipelined on one socket session;
  healed-64, healed-256     once 40 reads of a missing note have brought notes_read's estimate to its floor,
                            that many connections each read an 8 MiB note at once (open mode): what was
                            answered and refused, and the peak resident memory;
  socket-closes-15000       15,000 socket sessions opened and initialized at once, then closed: the resident
                            memory idle, at its peak, and 3 s after the last close (needs 16,000 descriptors);
  http-closes-3000          3,000 HTTP connections opened at once, each with one call and no session (most are
                            answered 503 past the door's places), then closed: the same three figures;
  readers                   three clients reading an 8 MiB note at 16, 60 and 70 KiB/s at once (about 140 s);
  slow-upload               a 2 MiB body sent at 40 KiB/s with nothing else going on: when and how it ends;
  drippers-64, -300, -1000  that many connections sending an initialize head a byte every 0.9 s, re-opened, beside
                            fresh token clients (their times from connect to status) and heads 0.6 s late;
  pieces-300                the same with heads sent 8 bytes every 0.5 s;
  reopeners-300             300 silent re-openers beside fresh token clients' times and heads 0.6 s late;
  loris-300                 300 connections adding a header line every 2 s, not re-opened, beside health checks;
  socket-cap, -4096         as many socket connections held as this script may open (the app's cap and the
                            kernel's queue beyond), re-opened, beside a fresh bridge's initialize and
                            calendar_today; the second with the app's descriptor limit at 4,096;
  unread-20, unread-200     socket sessions pipelining mail_list calls and reading nothing, beside a fresh bridge
                            and an idle session's tools/list: their times, and the peak memory;
  large-reader              one client reading a 66 MiB note's answer (past the HTTP answers' sum) at 18 MB/s
                            again and again, beside a kept-alive client calling every 50 ms;
  answers-16x200, -64x64    that many HTTP calls of notes_read at once on a note of that many MiB, nothing learned
                            of its size (-socket: on socket sessions): how they were answered, and the peak memory;
  pipelined-pings           pings pipelined on one socket session;
  pipelined-http            calendar_today calls of one session pipelined on one kept-alive HTTP connection;
  bridge-full-cap           at 1,024 descriptors, every socket place held by a session in use: the lines a
                            fresh bridge's assistant reads in 5 s after its initialize, the bridge's and the
                            app's CPU, and whether the initialize is answered once a place frees;
  bridge-churned-cap        at 1,024 descriptors, 12 places churned by connections that never initialize: nine
                            bridges, each assistant writing initialize a second after its start; over 16 s, the
                            lines read, those under a null id, and the initialize calls answered.
It prints one line a form and build: what was served, what failed, and the rate where it is one.

usage: door_forms.py [--seconds N] [--fixtures DIR] [--forms a,b] LABEL=PATH/TO/Quorvel [LABEL=PATH ...]
"""

import argparse
import hashlib
import json
import os
import resource
import selectors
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


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class App:
    """One headless Quorvel in a folder of its own."""

    def cpu_seconds(self):
        """The app's user and system CPU time so far."""
        with open("/proc/%d/stat" % self.process.pid) as stream:
            fields = stream.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def __init__(self, binary, fixtures, mode, approved=(), nofile=None):
        """`approved`: names of clients stored as approved before the start; each one's bearer credential is
        in `keys`. `nofile`: the app's descriptor limit, when not this script's."""
        self.folder = tempfile.TemporaryDirectory(prefix="door-forms-")
        root = self.folder.name
        self.port = free_port()
        self.socket_path = os.path.join(root, "data", "q.sock")
        config = os.path.join(root, "config", "com.orvantide.quorvel")
        os.makedirs(config)
        os.makedirs(os.path.dirname(self.socket_path))
        with open(os.path.join(config, "defaults.json"), "w") as defaults:
            json.dump({"connections.localAddress": True, "connections.auth": mode}, defaults)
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
        environment = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.path.join(root, "home"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"), "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_CACHE_HOME": os.path.join(root, "cache"), "XDG_STATE_HOME": os.path.join(root, "state"),
            "QUORVEL_ASSISTANT_HOME": os.path.join(root, "assistant"), "QUORVEL_SOCKET": self.socket_path,
            "QUORVEL_HEADLESS": "1", "QUORVEL_ADAPTERS": "fake", "QUORVEL_FIXTURES": fixtures,
            "QUORVEL_FAKE_NOW": "2026-03-11T09:30:00Z", "QUORVEL_HTTP_PORT": str(self.port), "TZ": "Europe/London",
        }
        self.log = open(os.path.join(root, "log"), "w+")
        self.environment = environment
        self.binary = binary
        limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))) if nofile else None
        self.process = subprocess.Popen([binary], env=environment, stdout=subprocess.DEVNULL, stderr=self.log,
                                        preexec_fn=limit)
        self.token = None
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            self.log.seek(0)
            if "serving MCP over HTTP" in self.log.read():
                break
            if self.process.poll() is not None:
                raise RuntimeError("Quorvel ended: " + open(self.log.name).read()[-2000:])
            time.sleep(0.05)
        else:
            raise RuntimeError("Quorvel did not serve HTTP in 30 s")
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


def form_late_heads(binary, fixtures, seconds):
    app = App(binary, fixtures, "open")
    try:
        holders = Holders(app, 300)
        time.sleep(1)
        delays = (0.0, 0.02, 0.1, 0.6)
        counts = {delay: [0, 0] for delay in delays}
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for delay in delays:
                counts[delay][0 if late_call(app, delay) else 1] += 1
        holders.stop()
        return "; ".join("head at %.2f s: served %d, failed %d" % (delay, served, failed)
                         for delay, (served, failed) in counts.items()) + " (holders re-opened %d)" % holders.reopened
    finally:
        app.stop()


class Crowd(Background):
    """Connections on a thread of their own, counted in `sent` by what each sent; any the door closes is
    opened again at once (`reopened`)."""

    events = selectors.EVENT_READ

    def opening(self):
        """What a connection sends as it opens."""
        return b""

    def open_one(self, selector, sent):
        try:
            connection = socket.create_connection(("127.0.0.1", self.app.port), timeout=5)
            first = self.opening()
            if first:
                connection.sendall(first)
            connection.setblocking(False)
            selector.register(connection, self.events)
            sent[connection] = 0
            return connection
        except OSError:
            return None

    def reopen(self, selector, sent, connection):
        selector.unregister(connection)
        connection.close()
        sent.pop(connection, None)
        if self.open_one(selector, sent):
            self.reopened += 1


class BodyCrowd(Crowd):
    """`count` connections on a thread of their own, each posting `size`-byte bodies at `rate` bytes a second,
    one after another on its connection; any the door closes is opened again at once."""

    def __init__(self, app, count, size, rate, key=None):
        self.app, self.count, self.size, self.rate, self.key = app, count, size, rate, key
        self.reopened = 0
        self.start()

    def opening(self):
        return self.app.head(self.size, key=self.key)

    def run(self):
        selector = selectors.DefaultSelector()
        sent = {}
        for _ in range(self.count):
            self.open_one(selector, sent)
        tick = 0.1
        part = b" " * int(self.rate * tick)
        next_tick = time.monotonic()
        while not self.stop_flag.is_set():
            for key, _ in selector.select(timeout=tick / 2):
                if closed_by_door(key.fileobj):
                    self.reopen(selector, sent, key.fileobj)
            if time.monotonic() < next_tick:
                continue
            next_tick += tick
            for connection in list(sent):
                left = self.size - sent[connection]
                piece = part[:left]
                try:
                    if piece:
                        sent[connection] += connection.send(piece)
                    elif sent[connection] >= self.size:
                        # Whole: the next body follows on the same connection.
                        connection.send(self.app.head(self.size, key=self.key))
                        sent[connection] = 0
                except OSError:
                    pass
        for connection in sent:
            connection.close()


def kept_calls(app, seconds, key, kept):
    """A kept-alive client that calls every 5 s for `seconds`, counting in `kept`. As HTTP clients do, a
    connection the door closed while it was idle is opened again before the next call (counted); a call that
    fails on an open connection is a failure."""
    try:
        connection, session = open_session(app, 10, key)
    except (OSError, ConnectionError, ValueError):
        kept["failed"] += 1
        return
    number = 2
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(5)
        try:
            connection.setblocking(False)
            idle_closed = closed_by_door(connection)
            connection.settimeout(10)
            if idle_closed:
                connection.close()
                connection = socket.create_connection(("127.0.0.1", app.port), timeout=10)
                kept["reopened"] += 1
            call = (TODAY % number).encode()
            number += 1
            connection.sendall(app.head(len(call), session, key) + call)
            kept["served" if read_answer(connection)[0] == 200 else "failed"] += 1
        except (OSError, ConnectionError, ValueError):
            kept["failed"] += 1
            connection.close()
            try:
                connection = socket.create_connection(("127.0.0.1", app.port), timeout=10)
            except OSError:
                return
    connection.close()


def others_beside(app, crowd, seconds, key):
    """Fresh clients one after another and a kept-alive client, with `key`, beside `crowd`; stops the crowd."""
    kept = {"served": 0, "failed": 0, "reopened": 0}
    keeper = threading.Thread(target=kept_calls, args=(app, seconds, key, kept))
    keeper.start()
    fresh = fresh_clients_beside(app, crowd, seconds, key)
    keeper.join()
    return fresh + "; kept-alive calls served %(served)d, failed %(failed)d (re-opened after an idle close " \
                   "%(reopened)d)" % kept


class PipelineCrowd(Crowd):
    """`count` kept-alive connections on a thread of their own, each writing `size`-byte requests one after
    another as fast as the door takes them, never waiting for an answer; any the door closes is opened again
    at once."""

    events = selectors.EVENT_READ | selectors.EVENT_WRITE

    def __init__(self, app, count, size, key=None):
        self.app, self.count, self.key = app, count, key
        call = (TODAY % 1).encode()
        self.request = app.head(size, key=key) + call + b" " * (size - len(call))
        self.reopened = 0
        self.start()

    def run(self):
        selector = selectors.DefaultSelector()
        sent = {}
        for _ in range(self.count):
            self.open_one(selector, sent)
        length = len(self.request)
        while not self.stop_flag.is_set():
            for key, events in selector.select(timeout=0.05):
                connection = key.fileobj
                if connection not in sent:
                    continue
                if events & selectors.EVENT_READ and closed_by_door(connection):
                    self.reopen(selector, sent, connection)
                    continue
                if events & selectors.EVENT_WRITE:
                    at = sent[connection] % length
                    try:
                        sent[connection] += connection.send(self.request[at:at + 256 * 1024])
                    except BlockingIOError:
                        pass
                    except OSError:
                        pass
        for connection in sent:
            connection.close()


def form_pipelined_bodies(binary, fixtures, seconds):
    app = App(binary, fixtures, "approval", approved=("crowd", "other"))
    try:
        crowd = PipelineCrowd(app, 256, 3 * 1024 * 1024 + 512 * 1024, "crowd")
        time.sleep(2)
        return "approval: " + others_beside(app, crowd, seconds, "other")
    finally:
        app.stop()


def form_crowd(binary, fixtures, seconds):
    results = []
    for mode in ("token", "approval"):
        # Approval mode: the crowd is one approved client, the fresh and kept-alive clients another.
        crowd_key, other_key = ("crowd", "other") if mode == "approval" else (None, None)
        app = App(binary, fixtures, mode, approved=("crowd", "other") if mode == "approval" else ())
        try:
            crowd = BodyCrowd(app, 300, 256 * 1024, 70 * 1024, crowd_key)
            time.sleep(2)
            results.append(mode + ": " + others_beside(app, crowd, seconds, other_key))
        finally:
            app.stop()
    return "; ".join(results)


def form_silent(binary, fixtures, seconds, count):
    results = []
    for mode in ("open", "token"):
        app = App(binary, fixtures, mode)
        try:
            holders = Holders(app, count, first=b"" if count < 500 else b"POST /mcp HTTP/1.1\r\n")
            time.sleep(1)
            results.append(mode + ": " + fresh_clients_beside(app, holders, seconds))
        finally:
            app.stop()
    return "; ".join(results)


def form_dribble(binary, fixtures, seconds):
    app = App(binary, fixtures, "token")
    try:
        holders = Holders(app, 300, first=app.head(65536) + b'{"jsonrpc":', dribble=b" ", every=0.5)
        time.sleep(1)
        return fresh_clients_beside(app, holders, seconds)
    finally:
        app.stop()


def form_bodies(binary, fixtures, seconds):
    app = App(binary, fixtures, "token")
    counts = {"answered": 0, "refused": 0, "failed": 0}
    lock = threading.Lock()
    padding = " " * (7 * 1024 * 1024 // 2)

    def client():
        try:
            connection, session = open_session(app, 30)
            with connection:
                end = time.monotonic() + seconds
                number = 2
                while time.monotonic() < end:
                    call = ((TODAY % number) + padding).encode()
                    number += 1
                    connection.sendall(app.head(len(call), session) + call)
                    status, headers, _ = read_answer(connection)
                    with lock:
                        counts["answered" if status == 200 else "refused"] += 1
                    if headers.get("connection", "").lower() == "close":
                        return
        except (OSError, ConnectionError, ValueError):
            with lock:
                counts["failed"] += 1

    try:
        threads = [threading.Thread(target=client) for _ in range(24)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        return "3.5 MiB bodies answered %(answered)d, refused %(refused)d, clients failed %(failed)d" % counts
    finally:
        app.stop()


def form_pipelined(binary, fixtures, calls=20000, line=TODAY, what="calendar_today calls"):
    """`calls` lines of `line` pipelined on one socket session, all read: how many a second."""
    app = App(binary, fixtures, "open")
    try:
        connection, stream = socket_session(app)
        with connection:
            start, cpu = time.monotonic(), app.cpu_seconds()
            writer = threading.Thread(target=lambda: (stream.write(b"".join(
                (line % (number + 2)).encode() + b"\n" for number in range(calls))), stream.flush()))
            writer.start()
            for _ in range(calls):
                if not stream.readline():
                    raise ConnectionError("the socket closed")
            writer.join()
            elapsed, cpu = time.monotonic() - start, app.cpu_seconds() - cpu
        # The app's own CPU time per call stays comparable on a busy machine, where the rate does not.
        return "pipelined %s: %d in %.2f s, %.0f/s, app CPU %.1f us a call" % (
            what, calls, elapsed, calls / elapsed, cpu / calls * 1e6)
    finally:
        app.stop()


def form_pipelined_http(binary, fixtures, calls=5000):
    """`calls` calendar_today calls of one HTTP session, written one after another on one kept-alive connection
    without waiting for answers, all read: how many a second, and the app's CPU time a call."""
    app = App(binary, fixtures, "open")
    try:
        connection, session = open_session(app, 60)
        with connection:
            requests = b"".join(app.head(len(body), session) + body
                                for body in ((TODAY % (number + 2)).encode() for number in range(calls)))
            start, cpu = time.monotonic(), app.cpu_seconds()
            writer = threading.Thread(target=connection.sendall, args=(requests,))
            writer.start()
            buffer, answered, refused = b"", 0, 0
            while answered < calls:
                while b"\r\n\r\n" not in buffer:
                    part = connection.recv(1 << 20)
                    if not part:
                        raise ConnectionError("the door closed the connection after %d answers" % answered)
                    buffer += part
                head, _, buffer = buffer.partition(b"\r\n\r\n")
                lines = head.decode("latin-1").split("\r\n")
                headers = {name.lower(): value.strip() for name, _, value in (line.partition(":") for line in lines[1:])}
                length = int(headers.get("content-length", "0"))
                while len(buffer) < length:
                    part = connection.recv(1 << 20)
                    if not part:
                        raise ConnectionError("closed inside an answer")
                    buffer += part
                buffer = buffer[length:]
                answered += 1
                refused += int(lines[0].split()[1]) != 200
            writer.join()
            elapsed, cpu = time.monotonic() - start, app.cpu_seconds() - cpu
        return "pipelined HTTP calendar_today calls: %d in %.2f s (%d not 200), %.0f/s, app CPU %.1f us a call" % (
            calls, elapsed, refused, calls / elapsed, cpu / calls * 1e6)
    finally:
        app.stop()


NOTE_CALL = '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"notes_read","arguments":{"id":"%s"}}}'


def status_megabytes(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    raise RuntimeError("no " + field)


def fixtures_with_large_note(fixtures, folder, size):
    """The fixtures copied into `folder`, with a note "note-big" of `size` bytes of prose."""
    import shutil
    copy = os.path.join(folder, "fixtures")
    shutil.copytree(fixtures, copy)
    notes_file = os.path.join(copy, "notes", "notes.json")
    with open(notes_file) as stream:
        notes = json.load(stream)
    sentence = "The quick brown fox jumps over the lazy dog. "
    notes.append({"id": "note-big", "name": "Big", "body": (sentence * (size // len(sentence) + 1))[:size]})
    with open(notes_file, "w") as stream:
        json.dump(notes, stream)
    return copy


def form_healed(binary, fixtures, connections):
    folder = tempfile.TemporaryDirectory(prefix="door-forms-note-")
    app = App(binary, fixtures_with_large_note(fixtures, folder.name, 8 * 1024 * 1024), "open")
    try:
        with socket.create_connection(("127.0.0.1", app.port), timeout=30) as connection:
            body = INITIALIZE.encode()
            connection.sendall(app.head(len(body)) + body)
            session = read_answer(connection)[1].get("mcp-session-id")
            # Error answers teach the kind as well: its estimate comes down to the floor.
            for number in range(40):
                call = (NOTE_CALL % (number + 2, "missing")).encode()
                connection.sendall(app.head(len(call), session) + call)
                read_answer(connection)
        before = status_megabytes(app.process.pid, "VmRSS")
        clients = []
        for number in range(connections):
            client = socket.create_connection(("127.0.0.1", app.port), timeout=60)
            call = (NOTE_CALL % (number + 100, "note-big")).encode()
            client.sendall(app.head(len(call), session) + call)
            clients.append(client)
        counts = {"answered": 0, "refused": 0, "stopped": 0, "failed": 0}
        for client in clients:
            try:
                status, _, size = read_answer_discarding(client)
                counts["refused" if status != 200 else "answered" if size > 8 * 1024 * 1024 else "stopped"] += 1
            except (OSError, ConnectionError, ValueError):
                counts["failed"] += 1
            client.close()
        counts["before"] = before
        counts["peak"] = status_megabytes(app.process.pid, "VmHWM")
        return ("8 MiB notes answered %(answered)d, refused %(refused)d, stopped with words %(stopped)d, failed "
                "%(failed)d; rss before %(before).0f MB, peak %(peak).0f MB" % counts)
    finally:
        app.stop()
        folder.cleanup()


def after_closes(app):
    """The app's peak resident memory in MB, and its resident memory 3 s later."""
    peak = status_megabytes(app.process.pid, "VmHWM")
    time.sleep(3)
    return peak, status_megabytes(app.process.pid, "VmRSS")


def form_socket_closes(binary, fixtures, waves=1, wave=15000):
    app = App(binary, fixtures, "open")
    try:
        time.sleep(1)
        idle = status_megabytes(app.process.pid, "VmRSS")
        opened = 0
        for _ in range(waves):
            connections = []
            for _ in range(wave):
                connection = socket.socket(socket.AF_UNIX)
                connection.connect(app.socket_path)
                connection.sendall(INITIALIZE.encode() + b"\n")
                connections.append(connection)
            for connection in connections:
                data = b""
                while not data.endswith(b"\n"):
                    part = connection.recv(65536)
                    if not part:
                        break
                    data += part
                opened += 1 if data else 0
            for connection in connections:
                connection.close()
        peak, after = after_closes(app)
        return "%d sessions closed: rss idle %.0f MB, peak %.0f MB, 3 s after the last close %.0f MB" % (
            opened, idle, peak, after)
    finally:
        app.stop()


def paced_reader(app, session, number, rate, results, name):
    """Reads notes_read of note-big at `rate` bytes a second; notes how it ended in `results[name]`."""
    start = time.monotonic()
    got = 0
    total = None
    outcome = "whole"
    try:
        with socket.create_connection(("127.0.0.1", app.port), timeout=120) as connection:
            call = (NOTE_CALL % (number, "note-big")).encode()
            connection.sendall(app.head(len(call), session) + call)
            _, headers, rest = read_head(connection, 4096)
            total = int(headers["content-length"]) if "content-length" in headers else None
            got = len(rest)
            tick = 0.1
            next_tick = time.monotonic()
            while total is None or got < total:
                next_tick += tick
                wanted = min(int(rate * tick), total - got) if total is not None else int(rate * tick)
                while wanted > 0:
                    part = connection.recv(wanted)
                    if not part:
                        raise ConnectionError("EOF")
                    got += len(part)
                    wanted -= len(part)
                time.sleep(max(0.0, next_tick - time.monotonic()))
    except (OSError, ConnectionError, ValueError) as error:
        outcome = "cut (%s)" % (error if str(error) else type(error).__name__)
    results[name] = "%s: %s after %.0f s, %d of %s bytes" % (name, outcome, time.monotonic() - start, got,
                                                             total if total is not None else "?")


def form_readers(binary, fixtures):
    folder = tempfile.TemporaryDirectory(prefix="door-forms-note-")
    app = App(binary, fixtures_with_large_note(fixtures, folder.name, 8 * 1024 * 1024), "open")
    try:
        _, session = open_session(app, 30)
        results = {}
        readers = [threading.Thread(target=paced_reader, args=(app, session, 10 + index, rate * 1024, results,
                                                              "%d KiB/s" % rate))
                   for index, rate in enumerate((16, 60, 70))]
        for reader in readers:
            reader.start()
        for reader in readers:
            reader.join()
        return "; ".join(results[name] for name in ("16 KiB/s", "60 KiB/s", "70 KiB/s"))
    finally:
        app.stop()
        folder.cleanup()


def form_slow_upload(binary, fixtures, size=2 * 1024 * 1024, rate=40 * 1024):
    app = App(binary, fixtures, "open")
    try:
        _, session = open_session(app, 30)
        call = (TODAY % 2).encode() + b" " * (size - len(TODAY % 2))
        start = time.monotonic()
        sent = 0
        with socket.create_connection(("127.0.0.1", app.port), timeout=60) as connection:
            connection.sendall(app.head(size, session))
            tick = 0.1
            connection.setblocking(False)
            ended = None
            while sent < size and ended is None:
                try:
                    if connection.recv(1, socket.MSG_PEEK):
                        ended = "answered"
                    else:
                        ended = "closed"
                    break
                except BlockingIOError:
                    pass
                except OSError as error:
                    ended = "cut (%s)" % error
                    break
                try:
                    sent += connection.send(call[sent:sent + int(rate * tick)])
                except BlockingIOError:
                    pass
                except OSError as error:
                    ended = "cut while sending (%s)" % error
                    break
                time.sleep(tick)
            elapsed = time.monotonic() - start
            connection.setblocking(True)
            words = ""
            try:
                status, _, body = read_answer(connection)
                words = "%d %s" % (status, body.decode("utf-8", "replace")[:400])
            except (OSError, ConnectionError, ValueError) as error:
                words = "no answer (%s)" % (error if str(error) else type(error).__name__)
        return "2 MiB body at 40 KiB/s: %s after %.1f s, %d bytes sent; %s" % (ended or "sent whole", elapsed,
                                                                          sent, words)
    finally:
        app.stop()



def form_http_closes(binary, fixtures, count=3000):
    app = App(binary, fixtures, "open")
    try:
        time.sleep(1)
        idle = status_megabytes(app.process.pid, "VmRSS")
        body = (TODAY % 1).encode()
        connections = []
        for _ in range(count):
            connection = socket.create_connection(("127.0.0.1", app.port), timeout=30)
            connection.sendall(app.head(len(body)) + body)
            connections.append(connection)
        answered = 0
        for connection in connections:
            try:
                read_answer(connection)
                answered += 1
            except (OSError, ConnectionError, ValueError):
                pass
        for connection in connections:
            connection.close()
        peak, after = after_closes(app)
        return "%d of %d connections answered, then closed: rss idle %.0f MB, peak %.0f MB, 3 s after %.0f MB" % (
            answered, count, idle, peak, after)
    finally:
        app.stop()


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


class Trickle(Background):
    """`count` connections on a thread of their own, each sending `payload` `piece` bytes at a time, the first
    at once and then one every `every` seconds; any the door closes is opened again at once (`reopen`), or
    left closed."""

    def __init__(self, app, count, payload, piece, every, reopen=True):
        self.app, self.count, self.payload, self.piece, self.every = app, count, payload, piece, every
        self.reopen_closed, self.reopened, self.closed = reopen, 0, 0
        self.start()

    def open_one(self, selector, sent):
        try:
            connection = socket.create_connection(("127.0.0.1", self.app.port), timeout=5)
            connection.sendall(self.payload[:self.piece])
            connection.setblocking(False)
            selector.register(connection, selectors.EVENT_READ)
            sent[connection] = self.piece
            return True
        except OSError:
            return False

    def run(self):
        selector = selectors.DefaultSelector()
        sent = {}
        for _ in range(self.count):
            self.open_one(selector, sent)
        next_piece = time.monotonic() + self.every
        while not self.stop_flag.is_set():
            for key, _ in selector.select(timeout=0.02):
                if closed_by_door(key.fileobj):
                    selector.unregister(key.fileobj)
                    key.fileobj.close()
                    sent.pop(key.fileobj, None)
                    self.closed += 1
                    if self.reopen_closed and self.open_one(selector, sent):
                        self.reopened += 1
            if time.monotonic() >= next_piece:
                for connection in list(sent):
                    at = sent[connection] % len(self.payload)
                    try:
                        sent[connection] += connection.send(self.payload[at:at + self.piece])
                    except OSError:
                        pass
                next_piece += self.every
        for connection in sent:
            connection.close()


def late_heads_beside(app, attempts=4, delay=0.6):
    """Clients that send their head `delay` seconds after connecting: how many were served."""
    return sum(1 for _ in range(attempts) if late_call(app, delay))


def timed_beside(app, background, seconds, what):
    """Fresh clients' times from connect to status, one after another for `seconds`, then heads 0.6 s late,
    beside `background`, which is stopped after."""
    time.sleep(2)
    times, failed = [], 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        took, ok = timed_fresh(app)
        times.append(took)
        failed += 0 if ok else 1
    late = late_heads_beside(app)
    background.stop()
    return "fresh clients %d: %s, failed %d; heads 0.6 s late served %d of 4 (%s re-opened %d)" % (
        len(times), spread(times), failed, late, what, background.reopened)


def form_trickle(binary, fixtures, seconds, count, piece, every, mode="token", reopen=True):
    """Fresh clients' times from connect to status beside `count` connections trickling an initialize head
    `piece` bytes every `every` seconds, and heads 0.6 s late beside them."""
    app = App(binary, fixtures, mode)
    try:
        body = INITIALIZE.encode()
        return timed_beside(app, Trickle(app, count, app.head(len(body)) + body, piece, every, reopen), seconds,
                            "trickling")
    finally:
        app.stop()


def form_reopeners(binary, fixtures, seconds, count=300):
    """Fresh clients' times from connect to status beside `count` silent re-openers (token mode)."""
    app = App(binary, fixtures, "token")
    try:
        return timed_beside(app, Holders(app, count), seconds, "holders")
    finally:
        app.stop()


def form_loris(binary, fixtures, count=300):
    """300 connections adding a header line every 2 s, not re-opened, beside a health check's initialize."""
    app = App(binary, fixtures, "open")
    try:
        head = b"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + b"".join(
            b"X-Loris-%d: 1\r\n" % number for number in range(10000))
        loris = Trickle(app, count, head, 16, 2.0, reopen=False)
        time.sleep(3)
        results = [timed_fresh(app) for _ in range(5)]
        loris.stop()
        return "health checks served %d of 5, %s; loris connections closed %d of %d" % (
            sum(1 for _, ok in results if ok), spread([took for took, _ in results]), loris.closed, count)
    finally:
        app.stop()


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


class SocketHolders(Background):
    """Up to `count` socket connections that never initialize, kept open on a thread of their own; any the app
    closes is opened again at once, as far as the kernel's queue takes new ones."""

    def __init__(self, app, count):
        self.app, self.count, self.reopened, self.opened, self.live = app, count, 0, 0, 0
        self.start()

    def open_one(self, selector):
        """Whether a connection was opened: not when the kernel's queue is full."""
        connection = socket.socket(socket.AF_UNIX)
        connection.setblocking(False)
        try:
            connection.connect(self.app.socket_path)
        except OSError:
            connection.close()
            return False
        selector.register(connection, selectors.EVENT_READ)
        self.live += 1
        return True

    def run(self):
        selector = selectors.DefaultSelector()
        while self.opened < self.count and not self.stop_flag.is_set():
            if self.open_one(selector):
                self.opened += 1
            else:
                time.sleep(0.01)
        while not self.stop_flag.is_set():
            for key, _ in selector.select(timeout=0.05):
                try:
                    gone = not key.fileobj.recv(65536)
                except BlockingIOError:
                    gone = False
                except OSError:
                    gone = True
                if gone:
                    selector.unregister(key.fileobj)
                    key.fileobj.close()
                    self.live -= 1
            while self.live < self.count and self.open_one(selector):
                self.reopened += 1
        for key in list(selector.get_map().values()):
            key.fileobj.close()


def fresh_bridge(app, times):
    """A fresh bridge's initialize and calendar_today: its time added to `times`; 1 when it failed, else 0."""
    took = bridge_calls(app, [INITIALIZE, TODAY % 2])
    if took is None:
        return 1
    times.append(took)
    return 0


def form_socket_cap(binary, fixtures, seconds, app_limit=None):
    """A local program holds as many socket connections as it may open (the app's cap and the kernel's queue
    beyond); a fresh bridge's initialize and calendar_today, again and again."""
    soft, _ = resource.getrlimit(resource.RLIMIT_NOFILE)
    app = App(binary, fixtures, "open", nofile=app_limit)
    try:
        holders = SocketHolders(app, soft - 64)
        deadline = time.monotonic() + 60
        while holders.opened < holders.count and time.monotonic() < deadline:
            time.sleep(0.2)
        time.sleep(2)
        times, failed = [], 0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            failed += fresh_bridge(app, times)
        holders.stop()
        return "%d held: fresh bridges %d: %s, failed %d (holders re-opened %d)" % (
            holders.opened, len(times), spread(times), failed, holders.reopened)
    finally:
        app.stop()


def sessions_in_use(app, leave_free=0):
    """Socket sessions that initialized, opened until the app refuses one; then `leave_free` of them closed."""
    sessions = []
    while True:
        connection = socket.socket(socket.AF_UNIX)
        connection.settimeout(10)
        try:
            connection.connect(app.socket_path)
            connection.sendall(INITIALIZE.encode() + b"\n")
            answer = connection.makefile("rb").readline()
        except OSError:
            answer = b""
        if b'"result"' not in answer:
            connection.close()
            break
        sessions.append(connection)
    for connection in sessions[len(sessions) - leave_free:] if leave_free else []:
        connection.close()
    return sessions[:len(sessions) - leave_free] if leave_free else sessions


class Bridge:
    """The real quorvel-mcp beside the app, as an assistant starts it; what it writes is read as it comes."""

    def __init__(self, app):
        bridge = os.path.join(os.path.dirname(app.binary), "quorvel-mcp")
        self.process = subprocess.Popen([bridge], env=app.environment, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lines = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.process.stdout:
            self.lines.append(line)

    def write(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.process.pid) as stream:
            fields = stream.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        self.process.kill()
        self.process.wait()


ASSISTANT_INITIALIZE = INITIALIZE.replace('"id": 1', '"id": "init"')


class Churner(Background):
    """A local program on `count` threads, each opening a socket connection that never initializes and opening
    another once the app closes it, or after two seconds."""

    def __init__(self, app, count):
        self.app, self.count = app, count
        self.start()

    def churn(self):
        while not self.stop_flag.is_set():
            with socket.socket(socket.AF_UNIX) as connection:
                connection.settimeout(2)
                try:
                    connection.connect(self.app.socket_path)
                    connection.recv(65536)
                except OSError:
                    time.sleep(0.01)

    def run(self):
        threads = [threading.Thread(target=self.churn, daemon=True) for _ in range(self.count)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()


def form_bridge_full_cap(binary, fixtures, seconds=5.0):
    """The app at 1,024 descriptors with every socket place held by a session in use; a bridge whose assistant
    writes initialize: the lines it reads in `seconds`, the bridge's and the app's CPU meanwhile, and whether
    the call is answered once a place frees."""
    app = App(binary, fixtures, "open", nofile=1024)
    try:
        sessions = sessions_in_use(app)
        bridge = Bridge(app)
        try:
            bridge_cpu, app_cpu, start = bridge.cpu_seconds(), app.cpu_seconds(), time.monotonic()
            bridge.write(ASSISTANT_INITIALIZE)
            time.sleep(seconds)
            took = time.monotonic() - start
            bridge_cpu, app_cpu = bridge.cpu_seconds() - bridge_cpu, app.cpu_seconds() - app_cpu
            read = len(bridge.lines)
            sessions.pop().close()
            freed = time.monotonic()
            answered = None
            while time.monotonic() < freed + 10:
                if any(b'"id":"init"' in line and b'"result"' in line for line in bridge.lines):
                    answered = time.monotonic() - freed
                    break
                time.sleep(0.05)
            return "%d sessions in use: %d lines read in %.0f s, bridge CPU %.0f%%, app CPU %.0f%%; a place freed: %s" % (
                len(sessions) + 1, read, seconds, 100 * bridge_cpu / took, 100 * app_cpu / took,
                "initialize answered in %.2f s" % answered if answered is not None else "initialize not answered")
        finally:
            bridge.stop()
    finally:
        app.stop()


def form_bridge_churned_cap(binary, fixtures, seconds=16.0, bridges=9):
    """The app at 1,024 descriptors with all but 12 socket places held by sessions in use, and a local program
    churning connections that never initialize; `bridges` bridges started half a second apart, each assistant
    writing initialize a second after its start: over `seconds`, the lines they read, those under a null id
    (nobody asked for them), and how many initialize calls were answered."""
    app = App(binary, fixtures, "open", nofile=1024)
    try:
        sessions = sessions_in_use(app, leave_free=12)
        churner = Churner(app, 16)
        started = []  # each bridge, when it started, and whether its assistant has spoken
        start = time.monotonic()
        try:
            while time.monotonic() < start + seconds:
                now = time.monotonic()
                if len(started) < bridges and now >= start + 0.5 * len(started):
                    started.append([Bridge(app), now, False])
                for entry in started:
                    if not entry[2] and now >= entry[1] + 1:
                        entry[0].write(ASSISTANT_INITIALIZE)
                        entry[2] = True
                time.sleep(0.05)
            lines = [line for bridge, _, _ in started for line in bridge.lines]
            unasked = sum(1 for line in lines if b'"id":null' in line)
            answered = sum(1 for bridge, _, _ in started
                           if any(b'"id":"init"' in line and b'"result"' in line for line in bridge.lines))
            return "%d sessions in use, %d places churned: %d lines over %d bridges in %.0f s, %d under a null id; " \
                "initialize answered %d of %d" % (len(sessions), 12, len(lines), len(started), seconds, unasked,
                                                  answered, len(started))
        finally:
            churner.stop()
            for bridge, _, _ in started:
                bridge.stop()
    finally:
        app.stop()


MAIL_LIST = '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"mail_list","arguments":{"limit":100}}}'
TOOLS_LIST = '{"jsonrpc":"2.0","id":%d,"method":"tools/list"}'


def socket_session(app):
    connection = socket.socket(socket.AF_UNIX)
    connection.connect(app.socket_path)
    stream = connection.makefile("rwb")
    stream.write(INITIALIZE.encode() + b"\n")
    stream.flush()
    stream.readline()
    return connection, stream


def form_unread(binary, fixtures, seconds, sessions):
    """`sessions` socket sessions each pipelining 1,000 mail_list calls and reading nothing, beside a fresh
    bridge's calendar_today and an idle session's tools/list, again and again: the worst times, and memory."""
    app = App(binary, fixtures, "open")
    try:
        idle, idle_stream = socket_session(app)
        unread = []
        for _ in range(sessions):
            connection, _ = socket_session(app)
            connection.setblocking(False)
            calls = b"".join((MAIL_LIST % (number + 2)).encode() + b"\n" for number in range(1000))
            try:
                connection.send(calls)
            except BlockingIOError:
                pass
            unread.append(connection)
        time.sleep(3)
        bridges, lists, failed = [], [], 0
        number = 100
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            failed += fresh_bridge(app, bridges)
            start = time.monotonic()
            idle_stream.write((TOOLS_LIST % number).encode() + b"\n")
            idle_stream.flush()
            number += 1
            if idle_stream.readline():
                lists.append(time.monotonic() - start)
            else:
                failed += 1
        peak = status_megabytes(app.process.pid, "VmHWM")
        for connection in unread:
            connection.close()
        idle.close()
        return "fresh bridges %d: %s; idle session's tools/list %d: %s; failed %d; peak rss %.0f MB" % (
            len(bridges), spread(bridges), len(lists), spread(lists), failed, peak)
    finally:
        app.stop()


def read_answer_discarding(connection, keep=65536):
    """Reads one answer framed by Content-Length, keeping only its first `keep` bytes: (status, start, size)."""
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
    return status, bytes(kept), length


def form_large_reader(binary, fixtures, seconds, rate=18 * 1000 * 1000):
    """One client reading an answer larger than the HTTP road's answers' sum (a 66 MiB note's) at `rate` bytes
    a second again and again, beside a kept-alive client calling every 50 ms: how its calls were answered."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-note-")
    note = 66 * 1024 * 1024
    app = App(binary, fixtures_with_large_note(fixtures, folder.name, note), "open")
    stop = threading.Event()
    reads = []

    def reader():
        _, session = open_session(app, 60)
        number = 1000
        buffer = bytearray(1 << 20)
        while not stop.is_set():
            start = time.monotonic()
            status, size = 0, 0
            try:
                with socket.create_connection(("127.0.0.1", app.port), timeout=60) as connection:
                    call = (NOTE_CALL % (number, "note-big")).encode()
                    number += 1
                    connection.sendall(app.head(len(call), session) + call)
                    status, headers, rest = read_head(connection)
                    length = int(headers.get("content-length", "0"))
                    size = len(rest)
                    while size < length:
                        got = connection.recv_into(buffer, min(len(buffer), length - size))
                        if got == 0:
                            raise ConnectionError("closed inside the body")
                        size += got
                        # Paced: no faster than `rate`.
                        ahead = size / rate - (time.monotonic() - start)
                        if ahead > 0:
                            time.sleep(ahead)
            except (OSError, ConnectionError, ValueError):
                status = 0
            reads.append((status, size, time.monotonic() - start))

    try:
        thread = threading.Thread(target=reader)
        thread.start()
        time.sleep(1)
        counts = {"served": 0, "refused": 0, "failed": 0}
        connection, session = open_session(app, 30)
        number = 2
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                call = (TODAY % number).encode()
                number += 1
                connection.sendall(app.head(len(call), session) + call)
                status = read_answer(connection)[0]
                counts["served" if status == 200 else "refused"] += 1
            except (OSError, ConnectionError, ValueError):
                counts["failed"] += 1
                connection = socket.create_connection(("127.0.0.1", app.port), timeout=30)
            time.sleep(0.05)
        stop.set()
        thread.join()
        whole = [took for status, size, took in reads if status == 200 and size > note]
        return ("kept-alive calls served %(served)d, refused %(refused)d, failed %(failed)d" % counts +
                "; large answers read %d (%s), others %d" % (len(whole), spread(whole), len(reads) - len(whole)))
    finally:
        app.stop()
        folder.cleanup()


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


def form_large_answers(binary, fixtures, count, mebibytes, road="http", watchdog=6000):
    """`count` calls of notes_read on a `mebibytes` MiB note at once, cold (nothing learned of its size), on
    one HTTP connection each or one socket session each: how they were answered and the peak memory."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-note-")
    app = App(binary, fixtures_with_large_note(fixtures, folder.name, mebibytes * 1024 * 1024), "open")
    guard = Watchdog(app, watchdog)
    counts = {"answered": 0, "refused": 0, "stopped": 0, "failed": 0}
    whole = mebibytes * 1024 * 1024
    try:
        if road == "http":
            _, session = open_session(app, 60)
            clients = []
            for number in range(count):
                client = socket.create_connection(("127.0.0.1", app.port), timeout=300)
                call = (NOTE_CALL % (number + 100, "note-big")).encode()
                client.sendall(app.head(len(call), session) + call)
                clients.append(client)
            for client in clients:
                try:
                    status, _, size = read_answer_discarding(client)
                    counts["refused" if status != 200 else "answered" if size > whole else "stopped"] += 1
                except (OSError, ConnectionError, ValueError):
                    counts["failed"] += 1
                client.close()
        else:
            streams = []
            for number in range(count):
                connection, stream = socket_session(app)
                stream.write((NOTE_CALL % (number + 100, "note-big")).encode() + b"\n")
                stream.flush()
                streams.append((connection, stream))
            for connection, stream in streams:
                size = 0
                try:
                    while True:
                        line = stream.readline(1 << 20)
                        if not line:
                            raise ConnectionError("closed")
                        size += len(line)
                        if line.endswith(b"\n"):
                            break
                    counts["answered" if size > whole else "stopped"] += 1
                except (OSError, ConnectionError, ValueError):
                    counts["failed"] += 1
                connection.close()
        guard.stop()
        if guard.fired:
            return "%d %s calls of a %d MiB note: killed by the watchdog past %d MB" % (count, road, mebibytes,
                                                                                       watchdog)
        peak = status_megabytes(app.process.pid, "VmHWM")
        counts.update(count=count, road=road, mebibytes=mebibytes, peak=peak)
        return ("%(count)d %(road)s calls of a %(mebibytes)d MiB note: answered %(answered)d, refused unrun "
                "%(refused)d, stopped with words %(stopped)d, failed %(failed)d; peak rss %(peak).0f MB" % counts)
    finally:
        if guard.thread.is_alive():
            guard.stop()
        app.stop()
        folder.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seconds", type=float, default=10, help="how long each form runs (default 10)")
    parser.add_argument("--fixtures", default=os.path.join(os.path.dirname(__file__), "../../fixtures/demo"))
    parser.add_argument("--forms", default="", help="comma-separated names of the forms to run (default all)")
    parser.add_argument("builds", nargs="+", metavar="LABEL=PATH", help="a label and a Quorvel binary")
    arguments = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(max(soft, 16384), hard), hard))
    builds = []
    for build in arguments.builds:
        label, separator, path = build.partition("=")
        if not separator or not os.access(path, os.X_OK):
            parser.error("not LABEL=PATH to an executable Quorvel: " + build)
        builds.append((label, path))
    fixtures = os.path.abspath(arguments.fixtures)
    forms = [
        ("silent-256", lambda binary: form_silent(binary, fixtures, arguments.seconds, 256)),
        ("silent-1000", lambda binary: form_silent(binary, fixtures, arguments.seconds, 1000)),
        ("dribble-300", lambda binary: form_dribble(binary, fixtures, arguments.seconds)),
        ("bodies-24", lambda binary: form_bodies(binary, fixtures, arguments.seconds)),
        ("pipelined", lambda binary: form_pipelined(binary, fixtures)),
        ("late-heads", lambda binary: form_late_heads(binary, fixtures, arguments.seconds)),
        ("crowd-300", lambda binary: form_crowd(binary, fixtures, arguments.seconds)),
        ("pipelined-bodies-256", lambda binary: form_pipelined_bodies(binary, fixtures, arguments.seconds)),
        ("healed-64", lambda binary: form_healed(binary, fixtures, 64)),
        ("healed-256", lambda binary: form_healed(binary, fixtures, 256)),
        ("socket-closes-15000", lambda binary: form_socket_closes(binary, fixtures)),
        ("http-closes-3000", lambda binary: form_http_closes(binary, fixtures)),
        ("readers", lambda binary: form_readers(binary, fixtures)),
        ("slow-upload", lambda binary: form_slow_upload(binary, fixtures)),
        ("drippers-300", lambda binary: form_trickle(binary, fixtures, arguments.seconds, 300, 1, 0.9)),
        ("drippers-1000", lambda binary: form_trickle(binary, fixtures, arguments.seconds, 1000, 1, 0.9)),
        ("drippers-64", lambda binary: form_trickle(binary, fixtures, arguments.seconds, 64, 1, 0.9)),
        ("pieces-300", lambda binary: form_trickle(binary, fixtures, arguments.seconds, 300, 8, 0.5)),
        ("reopeners-300", lambda binary: form_reopeners(binary, fixtures, arguments.seconds)),
        ("loris-300", lambda binary: form_loris(binary, fixtures)),
        ("socket-cap", lambda binary: form_socket_cap(binary, fixtures, arguments.seconds)),
        ("socket-cap-4096", lambda binary: form_socket_cap(binary, fixtures, arguments.seconds, 4096)),
        ("unread-20", lambda binary: form_unread(binary, fixtures, arguments.seconds, 20)),
        ("unread-200", lambda binary: form_unread(binary, fixtures, arguments.seconds, 200)),
        ("large-reader", lambda binary: form_large_reader(binary, fixtures, arguments.seconds)),
        ("answers-16x200", lambda binary: form_large_answers(binary, fixtures, 16, 200)),
        ("answers-64x64", lambda binary: form_large_answers(binary, fixtures, 64, 64)),
        ("answers-64x64-socket", lambda binary: form_large_answers(binary, fixtures, 64, 64, "socket")),
        ("pipelined-pings", lambda binary: form_pipelined(binary, fixtures, line='{"jsonrpc":"2.0","id":%d,"method":"ping"}',
                                                          what="pings")),
        ("pipelined-http", lambda binary: form_pipelined_http(binary, fixtures)),
        ("bridge-full-cap", lambda binary: form_bridge_full_cap(binary, fixtures)),
        ("bridge-churned-cap", lambda binary: form_bridge_churned_cap(binary, fixtures)),
    ]
    chosen = [name for name in arguments.forms.split(",") if name]
    unknown = [name for name in chosen if name not in dict(forms)]
    if unknown:
        parser.error("no such form: " + ", ".join(unknown))
    for name, run in forms:
        if chosen and name not in chosen:
            continue
        for label, binary in builds:
            try:
                print("%-12s %-8s %s" % (name, label, run(binary)), flush=True)
            except Exception as error:  # a build that cannot run a form says so and the rest go on
                print("%-12s %-8s error: %s" % (name, label, error), flush=True)


if __name__ == "__main__":
    main()
