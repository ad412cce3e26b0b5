"""Bridges at a socket cap: what an assistant reads through the real quorvel-mcp when every socket place is held.
  bridge-full-cap           at 1,024 descriptors, every socket place held by a session in use: the lines a
                            fresh bridge's assistant reads in 5 s after its initialize, the bridge's and the
                            app's CPU, and whether the initialize is answered once a place frees;
  bridge-churned-cap        at 1,024 descriptors, 12 places churned by connections that never initialize: nine
                            bridges, each assistant writing initialize a second after its start; over 16 s, the
                            lines read, those under a null id, and the initialize calls answered;
  cap-2048-reopeners-16000  at 4,096 descriptors (a socket cap of 2,108), 16,000 connections that never
                            initialize, held from processes of their own and opened again whenever the app ends
                            them or the kernel's queue refuses them; beside them eleven fresh bridges one after
                            another: each one's initialize time, their median and worst, and the cap the app's
                            log names;
  cap-4096-reopeners-16000  the same at 7,168 descriptors (a socket cap of 3,932);
  racing-starts-50          no app running, 50 bridges started at once on one socket, each assistant writing
                            initialize at once (the bridges start the app), nine rounds: each round's seconds
                            until all 50 initialize calls were answered (30 s at most), how many rounds settled
                            within 10 s, and how many apps were running once a round settled.
"""

import os
import re
import selectors
import signal
import socket
import statistics
import subprocess
import tempfile
import threading
import time

from doorforms.common import (INITIALIZE, App, Background, ProcessFlood, allow_descriptors, bridge_calls,
                              count_connected, cpu_seconds, ended_connections, free_port, private_environment)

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
        return cpu_seconds(self.process.pid)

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


def hold_socket_connections(count, stop, ready, connected, peak, reopened, path):
    """In a process of its own (a `SocketFlood`'s): `count` socket connections that never initialize, each
    opened again as soon as the app ends it or, when the kernel's queue refuses it, at the next turn (every
    50 ms)."""
    allow_descriptors(count)
    selector = selectors.DefaultSelector()

    def open_one():
        connection = socket.socket(socket.AF_UNIX)
        connection.setblocking(False)
        try:
            connection.connect(path)
        except OSError:
            connection.close()
            return False
        selector.register(connection, selectors.EVENT_READ)
        count_connected(connected, peak, 1)
        return True

    live = sum(1 for _ in range(count) if open_one())
    ready.set()
    while not stop.is_set():
        ended = ended_connections(selector)
        live -= ended
        count_connected(connected, peak, -ended)
        while live < count and not stop.is_set() and open_one():
            live += 1
            with reopened.get_lock():
                reopened.value += 1
    for key in list(selector.get_map().values()):
        key.fileobj.close()


class SocketFlood(ProcessFlood):
    """`count` socket connections that never initialize, held by processes of their own (at most `share` each)
    and opened again whenever they end or are refused."""

    def __init__(self, app, count, share=4000):
        super().__init__(hold_socket_connections, count, share, app.socket_path)


def socket_cap_logged(app):
    """The socket's cap as the app's log names it when it first makes room or refuses a connection; None when
    it has said neither."""
    app.log.seek(0)
    for line in app.log.read().splitlines():
        if "socket connection closed to make room" in line or "socket connection refused" in line:
            match = re.search(r"\blimit=(\d+)", line)
            if match:
                return int(match.group(1))
    return None


def form_cap_reopeners(binary, fixtures, nofile=4096, count=16000, bridges=11, timeout=60.0):
    """The app at `nofile` descriptors (a socket cap of 2,108 at 4,096, of 3,932 at 7,168) beside `count`
    socket re-openers that never initialize; `bridges` fresh bridges one after another: their initialize
    times, and the cap the app's log names."""
    app = App(binary, fixtures, "open", nofile=nofile)
    try:
        flood = SocketFlood(app, count)
        try:
            time.sleep(2)
            times, failed = [], 0
            for _ in range(bridges):
                took = bridge_calls(app, [INITIALIZE], timeout)
                if took is None:
                    failed += 1
                else:
                    times.append(took)
            connected = flood.connected.value
        finally:
            flood.stop()
        cap = socket_cap_logged(app)
        return ("%d descriptors (socket cap %s), %d socket re-openers (at most %d connected at once, %d after, "
                "re-opened %d): fresh bridges' initialize %d of %d answered, median %s, worst %s (%s)" % (
                    nofile, cap if cap is not None else "not logged", count, flood.peak.value, connected,
                    flood.reopened, len(times), bridges,
                    "%.3f s" % statistics.median(times) if times else "none",
                    "%.3f s" % max(times) if times else "none", ", ".join("%.2f" % took for took in times)))
    finally:
        app.stop()


def apps_serving(binary, socket_path):
    """The ids of the running processes of `binary` whose QUORVEL_SOCKET is `socket_path`."""
    program = os.path.realpath(binary)
    wanted = ("QUORVEL_SOCKET=" + socket_path).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath("/proc/%s/exe" % entry) != program:
                continue
            with open("/proc/%s/environ" % entry, "rb") as stream:
                if wanted in stream.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def end_processes(pids, patience=10.0):
    """SIGTERM to each of `pids`, then SIGKILL to any still running after `patience` seconds."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + patience
    for pid in pids:
        while os.path.exists("/proc/%d" % pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def racing_round(binary, fixtures, count, patience):
    """`count` bridges started at once on the socket of a fresh folder with no app running, each given an
    initialize at once: (seconds until all were answered or None, how many were answered, apps running once
    it settled, the first words that a bridge not answered wrote on its standard error)."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-race-")
    environment = private_environment(folder.name, fixtures, free_port(), "open")
    bridge = os.path.join(os.path.dirname(binary), "quorvel-mcp")
    processes, errors = [], []
    selector = selectors.DefaultSelector()
    try:
        start = time.monotonic()
        for number in range(count):
            errors.append(open(os.path.join(folder.name, "bridge-%d.err" % number), "w+b"))
            process = subprocess.Popen([bridge], env=environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=errors[-1])
            processes.append(process)
        for process in processes:
            try:
                process.stdin.write(INITIALIZE.encode() + b"\n")
                process.stdin.flush()
            except BrokenPipeError:
                pass  # it ended already: not answered, and what it wrote says why
            os.set_blocking(process.stdout.fileno(), False)
            selector.register(process.stdout, selectors.EVENT_READ, [b"", process])
        answered, settled, heard = 0, None, set()
        deadline = start + patience
        while selector.get_map() and time.monotonic() < deadline:
            for key, _ in selector.select(timeout=0.05):
                try:
                    part = os.read(key.fileobj.fileno(), 65536)
                except BlockingIOError:
                    continue
                key.data[0] += part
                if not part or b"\n" in key.data[0]:
                    if b'"result"' in key.data[0].split(b"\n")[0]:
                        answered += 1
                        heard.add(key.data[1])
                    selector.unregister(key.fileobj)
        if answered == count:
            settled = time.monotonic() - start
        apps = apps_serving(binary, environment["QUORVEL_SOCKET"])
        words = ""
        for process, error in zip(processes, errors):
            if process in heard:
                continue
            error.seek(0)
            said = error.read().decode("utf-8", "replace").strip()
            if said and not words:
                words = said[:300]
        return settled, answered, len(apps), words
    finally:
        for process in processes:
            process.kill()
            process.wait()
            try:
                process.stdin.close()
            except BrokenPipeError:
                pass  # what it was not given is dropped
            process.stdout.close()
        for error in errors:
            error.close()
        selector.close()
        end_processes(apps_serving(binary, environment["QUORVEL_SOCKET"]))
        folder.cleanup()


def form_racing_starts(binary, fixtures, count=50, rounds=9, within=10.0, patience=30.0):
    """`rounds` times, `count` bridges started at once on one socket with no app running: each round's seconds
    until all their initialize calls were answered, and how many rounds settled within `within` seconds."""
    said, within_count, most_apps, words = [], 0, 0, ""
    for _ in range(rounds):
        settled, answered, apps, said_by_bridge = racing_round(binary, fixtures, count, patience)
        said.append("%.2f s" % settled if settled is not None else "%d of %d in %.0f s" % (answered, count, patience))
        within_count += settled is not None and settled <= within
        most_apps = max(most_apps, apps)
        words = words or said_by_bridge
    return ("%d bridges started at once, %d rounds: all answered in %s; settled within %.0f s %d of %d; apps "
            "running once settled at most %d%s" % (count, rounds, ", ".join(said), within, within_count, rounds,
                                                  most_apps, "; a bridge wrote: " + words if words else ""))
