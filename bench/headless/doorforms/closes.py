"""Closes: many sessions or connections opened at once and closed, and the memory left after.
  socket-closes-15000       15,000 socket sessions opened and initialized at once, then closed: the resident
                            memory idle, at its peak, and 3 s after the last close (needs 16,000 descriptors);
  http-closes-3000          3,000 HTTP connections opened at once, each with one call and no session (most are
                            answered 503 past the door's places), then closed: the same three figures.
"""

import socket
import time

from .common import App, INITIALIZE, TODAY, read_answer, status_megabytes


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
