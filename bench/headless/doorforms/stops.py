"""Stops: SIGTERM while calls are read, wait, are held unread or run a program, and what the stop leaves.
  stop-readers-socket        16 socket sessions each reading a 20 MiB note's answer whole and asking again, SIGTERM
                             4-8 s in, 10 rounds: each round's seconds from SIGTERM to the app's end (waited 30 s
                             at most, then killed) and whether its socket file is gone; how many rounds passed 5 s
                             or never ended;
  stop-readers-mixed         the same with 8 socket and 8 HTTP readers (open mode);
  stop-unread-200            once 40 small reads healed notes_read's estimate, 200 socket sessions each send one
                             notes_read of a 64 MiB note and read nothing; SIGTERM 10 s later, then every session
                             read to its end: how each call was answered under its id (whole, the stop's sentence,
                             other words, cut, nothing) and the seconds to the app's end;
  stop-made-300              300 socket sessions each reading a 10 MB note, held unread until the app made what it
                             would (every answer begun, or its memory steady for 3 s), then SIGTERM and every
                             answer read at full speed: how many came whole, in the stop's sentence, in other
                             words, cut (a line not whole, or not the answer) or not at all, and the seconds to
                             the end;
  stop-made-http-50          the same with 50 HTTP connections (open mode) whose small receive buffers hold their
                             answers back: bodies whole, cut, with a status other than 200, or no answer;
  stop-shortcut              as root, when /usr/bin/shortcuts does not exist: a shortcuts tool put there whose
                             "Long Run" sleeps 30 s (removed after), a real run of the app granted shortcuts alone,
                             shortcuts_run of it on a socket session, SIGTERM 2 s later: the seconds to the app's
                             end, how the call was answered, and whether the sleep still runs after it.
Each runs beside 4 busy loops and says the load average at its end. A stop over 5 s, a call not answered or an
answer cut prints the app's last log lines on stderr.
"""

import hashlib
import json
import os
import random
import selectors
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from .common import (App, INITIALIZE, NOTE_CALL, SelectedReads, Watchdog, busy_loops, fixtures_with_notes,
                     open_session, read_answer, read_answer_discarding, read_line_discarding, socket_session,
                     status_megabytes)
from .waiters import heal, waiting_notes, waiting_sessions

STOPPING = b"Quorvel is stopping"
SHORTCUTS = "/usr/bin/shortcuts"
SHORTCUT_CALL = ('{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"shortcuts_run",'
                 '"arguments":{"name":"Long Run"}}}')


def load():
    return "load %.1f" % os.getloadavg()[0]


# Lines each connection writes to the log as it comes and goes.
ROUTINE = ("bridge connected", "bridge disconnected", "assistant connected", "assistant disconnected",
           "http session opened", "http session closed")


def log_tail(app, binary, why, lines=30):
    """The app's log from the termination signal on, its lines about connections coming and going left out, on
    stderr, headed by `why`."""
    app.log.flush()
    app.log.seek(0)
    logged = app.log.read().splitlines()
    signalled = max([at for at, line in enumerate(logged) if "quitting on a termination signal" in line] or [0])
    kept = [line for line in logged[signalled:] if not any(routine in line for routine in ROUTINE)]
    print("--- %s (%s): %s; the log from the signal on (%d lines about connections left out):\n%s" % (
        why, binary, load(), len(logged) - signalled - len(kept), "\n".join(kept[-lines:])), file=sys.stderr,
        flush=True)


def wait_for_end(app, patience):
    """Seconds from now until the app ended, or None when it still ran after `patience` seconds."""
    start = time.monotonic()
    while time.monotonic() < start + patience:
        if app.process.poll() is not None:
            return time.monotonic() - start
        time.sleep(0.01)
    return None


def socket_reader(app, note, stop):
    """A socket session reading `note` again and again until its road ends or `stop` is set."""
    try:
        connection, stream = socket_session(app, timeout=60)
    except OSError:
        return
    with connection:
        number = 2
        try:
            while not stop.is_set():
                stream.write((NOTE_CALL % (number, note)).encode() + b"\n")
                stream.flush()
                number += 1
                read_line_discarding(stream)
        except (OSError, ConnectionError, ValueError):
            pass


def http_reader(app, note, stop):
    """A kept-alive HTTP connection reading `note` again and again until its road ends or `stop` is set."""
    try:
        connection, session = open_session(app, 60)
    except (OSError, ConnectionError, ValueError):
        return
    with connection:
        number = 2
        try:
            while not stop.is_set():
                call = (NOTE_CALL % (number, note)).encode()
                connection.sendall(app.head(len(call), session) + call)
                number += 1
                read_answer_discarding(connection)
        except (OSError, ConnectionError, ValueError):
            pass


def form_stop_readers(binary, fixtures, sockets, https, rounds=10, loops=4, patience=30.0):
    """`sockets` socket and `https` HTTP readers of a 20 MiB note, SIGTERM 4-8 s in, `rounds` times: how long
    each stop took, and whether the socket file was gone."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-")
    copy = fixtures_with_notes(fixtures, folder.name, {"note-big": ("Big", 20 * 1024 * 1024)})
    times, over, never, left = [], 0, 0, 0
    try:
        with busy_loops(loops):
            for round_number in range(rounds):
                app = App(binary, copy, "open")
                stop = threading.Event()
                readers = [threading.Thread(target=socket_reader, args=(app, "note-big", stop), daemon=True)
                           for _ in range(sockets)]
                readers += [threading.Thread(target=http_reader, args=(app, "note-big", stop), daemon=True)
                            for _ in range(https)]
                try:
                    for reader in readers:
                        reader.start()
                    time.sleep(random.uniform(4, 8))
                    app.process.send_signal(signal.SIGTERM)
                    took = wait_for_end(app, patience)
                    gone = not os.path.exists(app.socket_path)
                    if took is None:
                        never += 1
                        times.append("never")
                        log_tail(app, binary, "round %d: still running %.0f s after SIGTERM" % (round_number + 1,
                                                                                                 patience))
                    else:
                        times.append("%.2f%s" % (took, status(app)))
                        if took > 5:
                            over += 1
                            log_tail(app, binary, "round %d: the stop took %.2f s" % (round_number + 1, took))
                    if not gone:
                        left += 1
                        times[-1] += " (socket left)"
                finally:
                    stop.set()
                    app.discard()
                    for reader in readers:
                        reader.join(30)
        return ("%d socket and %d HTTP readers of a 20 MiB note, SIGTERM 4-8 s in, %d rounds: %s s; past 5 s %d, "
                "never ended %d (killed after %.0f s), socket file left %d; %s" % (
                    sockets, https, rounds, ", ".join(times), over, never, patience, left, load()))
    finally:
        folder.cleanup()


class LineAnswers(SelectedReads):
    """How socket sessions that each wrote initialize (id 1) and one call (id 2) were answered, every byte read
    as it comes until the app closes them: whole (the line `whole` hashes to), the stop's sentence under id 2,
    other words, cut (a line the close ended, or one neither whole nor JSON), or none."""

    KINDS = ("whole", "the stop's sentence", "other words", "cut", "none")

    def __init__(self, sessions, whole, keep=65536):
        self.selector = selectors.DefaultSelector()
        for number, connection in enumerate(sessions):
            connection.setblocking(False)
            self.selector.register(connection, selectors.EVENT_READ, {"start": bytearray(), "size": 0,
                                                                       "digest": hashlib.sha256(), "kind": None,
                                                                       "number": number + 1})
        self.whole, self.keep = whole, keep
        self.kinds = dict.fromkeys(self.KINDS, 0)
        self.first = {}
        self.missing = []

    def take(self, connection, state):
        try:
            part = connection.recv(1 << 20)
        except BlockingIOError:
            return
        except OSError:
            part = b""
        if not part:
            if state["kind"] is None:
                self.judged(state, "cut" if state["size"] else "none", "%d bytes of a line" % state["size"])
            self.selector.unregister(connection)
            connection.close()
            return
        at = 0
        while at < len(part):
            end = part.find(b"\n", at)
            piece = part[at:] if end < 0 else part[at:end + 1]
            at += len(piece)
            if len(state["start"]) < self.keep:
                state["start"] += piece[:self.keep - len(state["start"])]
            state["size"] += len(piece)
            state["digest"].update(piece)
            if end >= 0:
                self.line(state)
                state.update(start=bytearray(), size=0, digest=hashlib.sha256())

    def line(self, state):
        if state["digest"].digest() == self.whole:
            self.judged(state, "whole", "")
            return
        try:
            message = json.loads(bytes(state["start"])) if state["size"] <= self.keep else None
        except ValueError:
            message = None
        if message is None:
            self.judged(state, "cut", "a line of %d bytes: %s" % (state["size"], bytes(state["start"][:200])))
            return
        if message.get("id") == 1 and "result" in message and state["kind"] is None:
            return
        words = json.dumps(message)[:300]
        stopping = message.get("id") == 2 and STOPPING in bytes(state["start"])
        self.judged(state, "the stop's sentence" if stopping else "other words", words)

    def judged(self, state, kind, words):
        if state["kind"] is not None:
            kind = "other words"  # a second answer
        state["kind"] = kind
        self.kinds[kind] += 1
        if words:
            self.first.setdefault(kind, words)
        if kind in ("cut", "none"):
            self.missing.append("#%d %s" % (state["number"], kind))

    def close(self):
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()

    def summary(self):
        return ", ".join("%s %d" % (kind, self.kinds[kind]) for kind in self.KINDS) + (
            " (sessions in the order opened: %s)" % ", ".join(self.missing[:10]) if self.missing else "")

    def unanswered(self):
        return self.kinds["cut"] + self.kinds["none"]


def whole_line(app, note):
    """The digest of a socket session's whole answer line to notes_read of `note` under id 2."""
    connection, stream = socket_session(app, timeout=120)
    with connection:
        stream.write((NOTE_CALL % (2, note)).encode() + b"\n")
        stream.flush()
        return hashlib.sha256(stream.readline()).digest()


def after_sigterm(app, answers, patience=60.0):
    """SIGTERM, then the answers read until every session ended: the seconds to the app's end (None when it ran
    `patience` seconds, and then it is killed)."""
    start = time.monotonic()
    app.process.send_signal(signal.SIGTERM)
    took = None
    while time.monotonic() < start + patience and (answers.pending() or took is None):
        answers.read(0.02)
        if took is None and app.process.poll() is not None:
            took = time.monotonic() - start
    if took is None:
        app.process.kill()
        app.process.wait()
    answers.read(5)
    return took


def status(app):
    """How the app's process ended, when not with status 0."""
    code = app.process.returncode
    return "" if code == 0 else " (killed by signal %d)" % -code if code < 0 else " (exit status %d)" % code


def ended(app, took, patience=60.0):
    return ("ended in %.2f s%s" % (took, status(app)) if took is not None
            else "still running after %.0f s, killed" % patience)


def told(app, binary, took, answers, what):
    """The log's last lines on stderr when the stop passed 5 s or an answer is missing or cut."""
    if took is None or took > 5 or answers.unanswered():
        log_tail(app, binary, "%s: %s; %s" % (what, ended(app, took), answers.summary()))


def firsts(answers):
    return "".join("; first %s: %s" % (kind, words) for kind, words in answers.first.items()
                   if kind != "whole")


def form_stop_unread(binary, fixtures, count=200, loops=4, wait=10.0):
    """`count` sessions each waiting on one unread read of a 64 MiB note, SIGTERM `wait` seconds later, the
    answers read to their end: how each call was answered, and the seconds to the end."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-")
    app = App(binary, fixtures_with_notes(fixtures, folder.name, waiting_notes(64)), "open")
    answers = None
    watchdog = Watchdog(app, 8000)
    try:
        whole = whole_line(app, "note-big")
        heal(app, "note-small")
        with busy_loops(loops):
            answers = LineAnswers(waiting_sessions(app, count, "note-big"), whole)
            time.sleep(wait)
            peak = status_megabytes(app.process.pid, "VmHWM")
            took = after_sigterm(app, answers)
            figures = load()
        watchdog.stop()
        told(app, binary, took, answers, "stop-unread-%d" % count)
        return ("%d unread 64 MiB reads, SIGTERM %.0f s in: %s; calls: %s (no answer %d, still open %d); peak rss "
                "%.0f MB%s%s; %s" % (count, wait, ended(app, took), answers.summary(), answers.unanswered(),
                                     answers.pending(), peak, "; the watchdog killed it" if watchdog.fired else "",
                                     firsts(answers), figures))
    finally:
        if answers is not None:
            answers.close()
        app.discard()
        folder.cleanup()


def settle(app, connections, patience=90.0):
    """Waits until every connection has bytes of its call's answer readable (peeked past `begun(data)`), or
    the app's resident memory grew less than 1 % in 3 s: how many had, and the app's memory then."""
    samples = []
    start = time.monotonic()
    while True:
        begun = 0
        for connection, begun_in in connections:
            try:
                data = connection.recv(65536, socket.MSG_PEEK | socket.MSG_DONTWAIT)
            except BlockingIOError:
                continue
            except OSError:
                continue
            begun += begun_in(data)
        rss = status_megabytes(app.process.pid, "VmRSS")
        samples.append(rss)
        steady = len(samples) > 10 and rss < samples[-7] * 1.01
        if begun == len(connections) or steady or time.monotonic() > start + patience:
            return begun, rss
        time.sleep(0.5)


def form_stop_made(binary, fixtures, count=300, loops=4, size=10 * 1000 * 1000):
    """`count` socket sessions whose answers to a `size`-byte note were made and held unread, then SIGTERM and
    every answer read at full speed: how they came, and the seconds to the end."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-")
    app = App(binary, fixtures_with_notes(fixtures, folder.name, {"note-big": ("Big", size)}), "open")
    answers = None
    watchdog = Watchdog(app, 8000)
    try:
        whole = whole_line(app, "note-big")
        with busy_loops(loops):
            sessions = waiting_sessions(app, count, "note-big")
            answers = LineAnswers(sessions, whole)
            begun, rss = settle(app, [(connection, lambda data: b'"id":2' in data) for connection in sessions])
            took = after_sigterm(app, answers)
            figures = load()
        watchdog.stop()
        told(app, binary, took, answers, "stop-made-%d" % count)
        return ("%d socket sessions each holding a %.0f MB answer unread (%d begun, rss %.0f MB at SIGTERM), then "
                "read at full speed: %s; answers: %s (still open %d)%s%s; %s" % (
                    count, size / 1e6, begun, rss, ended(app, took), answers.summary(), answers.pending(),
                    "; the watchdog killed it" if watchdog.fired else "", firsts(answers), figures))
    finally:
        if answers is not None:
            answers.close()
        app.discard()
        folder.cleanup()


class BodyAnswers(SelectedReads):
    """How HTTP connections that each sent one call (id 2) were answered, read at full speed until the app
    closes them: whole (status 200 and the body `whole` hashes to), the stop's sentence under id 2, other words,
    cut (closed inside the head or the body, or a body neither whole nor JSON), or none; and the statuses other
    than 200."""

    KINDS = ("whole", "the stop's sentence", "other words", "cut", "none")

    def __init__(self, connections, whole, keep=65536):
        self.selector = selectors.DefaultSelector()
        for connection in connections:
            connection.setblocking(False)
            self.selector.register(connection, selectors.EVENT_READ, {
                "head": b"", "status": None, "length": 0, "start": bytearray(), "size": 0,
                "digest": hashlib.sha256(), "kind": None})
        self.whole, self.keep = whole, keep
        self.kinds = dict.fromkeys(self.KINDS, 0)
        self.statuses = {}
        self.first = {}

    def take(self, connection, state):
        try:
            part = connection.recv(1 << 20)
        except BlockingIOError:
            return
        except OSError:
            part = b""
        if not part:
            if state["kind"] is None:
                got = len(state["head"]) + state["size"]
                self.judged(state, "cut" if got else "none",
                            "status %s, %d of %d body bytes" % (state["status"], state["size"], state["length"]))
            self.selector.unregister(connection)
            connection.close()
            return
        if state["status"] is None:
            state["head"] += part
            if b"\r\n\r\n" not in state["head"]:
                return
            head, _, part = state["head"].partition(b"\r\n\r\n")
            lines = head.decode("latin-1").split("\r\n")
            state["status"] = int(lines[0].split()[1])
            if state["status"] != 200:
                self.statuses[state["status"]] = self.statuses.get(state["status"], 0) + 1
            for line in lines[1:]:
                name, _, value = line.partition(":")
                if name.strip().lower() == "content-length":
                    state["length"] = int(value)
        if state["kind"] is not None:
            return
        if len(state["start"]) < self.keep:
            state["start"] += part[:self.keep - len(state["start"])]
        state["size"] += len(part)
        state["digest"].update(part)
        if state["size"] >= state["length"]:
            self.body(state)

    def body(self, state):
        if state["status"] == 200 and state["size"] == state["length"] and state["digest"].digest() == self.whole:
            self.judged(state, "whole", "")
            return
        try:
            message = json.loads(bytes(state["start"])) if state["size"] <= self.keep else None
        except ValueError:
            message = None
        if not isinstance(message, dict):
            self.judged(state, "cut", "status %d, a body of %d bytes: %s" % (
                state["status"], state["size"], bytes(state["start"][:200])))
            return
        stopping = message.get("id") == 2 and STOPPING in bytes(state["start"])
        self.judged(state, "the stop's sentence" if stopping else "other words",
                    "status %d: %s" % (state["status"], json.dumps(message)[:300]))

    def judged(self, state, kind, words):
        state["kind"] = kind
        self.kinds[kind] += 1
        if words:
            self.first.setdefault(kind, words)

    def close(self):
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()

    def summary(self):
        return ", ".join("%s %d" % (kind, self.kinds[kind]) for kind in self.KINDS) + "; statuses not 200: %s" % (
            ", ".join("%d x%d" % (status, count) for status, count in sorted(self.statuses.items())) or "none")

    def unanswered(self):
        return self.kinds["cut"] + self.kinds["none"]


def held_call(app, receive_buffer):
    """An HTTP connection with a receive buffer of `receive_buffer` bytes, whose initialize was answered and
    whose call of notes_read of note-big (id 2) was sent and is not read."""
    connection = socket.socket()
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    connection.settimeout(60)
    connection.connect(("127.0.0.1", app.port))
    body = INITIALIZE.encode()
    connection.sendall(app.head(len(body)) + body)
    session = read_answer(connection)[1].get("mcp-session-id")
    call = (NOTE_CALL % (2, "note-big")).encode()
    connection.sendall(app.head(len(call), session) + call)
    return connection


def form_stop_made_http(binary, fixtures, count=50, loops=4, size=10 * 1000 * 1000, receive_buffer=4096):
    """`count` HTTP connections whose answers to a `size`-byte note were made and are held back by their small
    receive buffers, then SIGTERM and every body read at full speed: how they came, and the seconds to the end."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-")
    app = App(binary, fixtures_with_notes(fixtures, folder.name, {"note-big": ("Big", size)}), "open")
    answers = None
    watchdog = Watchdog(app, 8000)
    try:
        reference, session = open_session(app, 120)
        with reference:
            call = (NOTE_CALL % (2, "note-big")).encode()
            reference.sendall(app.head(len(call), session) + call)
            whole = hashlib.sha256(read_answer(reference)[2]).digest()
        with busy_loops(loops):
            connections = [held_call(app, receive_buffer) for _ in range(count)]
            answers = BodyAnswers(connections, whole)
            begun, rss = settle(app, [(connection, bool) for connection in connections])
            took = after_sigterm(app, answers)
            figures = load()
        watchdog.stop()
        told(app, binary, took, answers, "stop-made-http-%d" % count)
        return ("%d HTTP connections each holding a %.0f MB answer unread (%d begun, rss %.0f MB at SIGTERM), then "
                "read at full speed: %s; bodies: %s (still open %d)%s%s; %s" % (
                    count, size / 1e6, begun, rss, ended(app, took), answers.summary(), answers.pending(),
                    "; the watchdog killed it" if watchdog.fired else "", firsts(answers), figures))
    finally:
        if answers is not None:
            answers.close()
        app.discard()
        folder.cleanup()


def marked(marker):
    """The ids of the processes whose command line holds `marker`."""
    found = subprocess.run(["pgrep", "-f", marker], stdout=subprocess.PIPE, text=True).stdout
    return [int(pid) for pid in found.split()]


def form_stop_shortcut(binary, fixtures, loops=4, sleep=30, patience=40.0):
    """A real run granted shortcuts alone; shortcuts_run of a shortcut that sleeps `sleep` seconds, SIGTERM 2 s
    later: the seconds to the end, how the call was answered, and whether the sleep outlived the app."""
    if os.geteuid() != 0:
        return "skipped: putting a shortcuts tool in /usr/bin needs root"
    if os.path.lexists(SHORTCUTS):
        return "skipped: %s exists, and this form would replace it" % SHORTCUTS
    marker = "door-forms-long-run-" + os.urandom(8).hex()
    folder = tempfile.TemporaryDirectory(prefix="door-forms-")
    grants = os.path.join(folder.name, "grants.json")
    with open(grants, "w") as stream:
        json.dump(["shortcuts"], stream)
    app, installed = None, False
    try:
        with open(os.open(SHORTCUTS, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o755), "w") as tool:
            tool.write('#!/bin/bash\ncase "$1" in\n  list) echo "Long Run" ;;\n  run) (exec -a %s sleep %d) ;;\n'
                       'esac\n' % (marker, sleep))
        installed = True
        app = App(binary, fixtures, "open", real=True, variables={"QUORVEL_GRANTS_FILE": grants})
        with busy_loops(loops):
            connection, stream = socket_session(app, timeout=patience + 10)
            lines = []

            def read():
                try:
                    while True:
                        line = stream.readline()
                        if not line:
                            return
                        lines.append(line)
                except OSError:
                    pass
            reader = threading.Thread(target=read, daemon=True)
            reader.start()
            stream.write(SHORTCUT_CALL.encode() + b"\n")
            stream.flush()
            time.sleep(2)
            running = bool(marked(marker))
            app.process.send_signal(signal.SIGTERM)
            took = wait_for_end(app, patience)
            if took is None:
                app.process.kill()
                app.process.wait()
            reader.join(10)
            connection.close()
            outlived = marked(marker)
            figures = load()
        answer = next((line for line in lines if b'"id":2' in line), None)
        said = ("the stop's sentence" if answer and STOPPING in answer else
                "no answer" if answer is None else "other words: " + answer[:300].decode("utf-8", "replace"))
        if took is None or took > 5 or answer is None or outlived:
            log_tail(app, binary, "stop-shortcut: %s, %s, sleep alive after: %s" % (
                ended(app, took, patience), said, bool(outlived)))
        return ("a shortcut sleeping %d s (running at SIGTERM: %s), SIGTERM 2 s after its call: %s; the call: %s; "
                "the sleep alive after the app ended: %s; %s" % (
                    sleep, "yes" if running else "no", ended(app, took, patience), said,
                    "yes (%d)" % len(outlived) if outlived else "no", figures))
    finally:
        if installed:
            os.unlink(SHORTCUTS)
        for pid in marked(marker):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if app is not None:
            app.discard()
        folder.cleanup()
