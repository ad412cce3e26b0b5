"""Bridges at a socket cap: what an assistant reads through the real quorvel-mcp when every socket place is held.
  bridge-full-cap           at 1,024 descriptors, every socket place held by a session in use: the lines a
                            fresh bridge's assistant reads in 5 s after its initialize, the bridge's and the
                            app's CPU, and whether the initialize is answered once a place frees;
  bridge-churned-cap        at 1,024 descriptors, 12 places churned by connections that never initialize: nine
                            bridges, each assistant writing initialize a second after its start; over 16 s, the
                            lines read, those under a null id, and the initialize calls answered.
"""

import os
import socket
import subprocess
import threading
import time

from doorforms.common import INITIALIZE, App, Background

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
