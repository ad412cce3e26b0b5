"""Pipelined calls: one session's calls written without waiting for answers, all read.
  pipelined                 calendar_today calls pipelined on one socket session;
  pipelined-pings           pings pipelined on one socket session;
  pipelined-http            calendar_today calls of one session pipelined on one kept-alive HTTP connection.
"""

import threading
import time

from .common import App, TODAY, open_session, socket_session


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
