"""HTTP holders and heads: fresh clients beside connections that hold the door's places or send their heads
slowly.
  silent-256, silent-1000   holders that keep connections open and re-open whichever the door closes, beside
                            fresh clients (open and token mode);
  late-heads                300 silent re-openers beside clients that send their head 0, 0.02, 0.1 or 0.6 s
                            after connecting (open mode);
  drippers-64, -300, -1000  that many connections sending an initialize head a byte every 0.9 s, re-opened, beside
                            fresh token clients (their times from connect to status) and heads 0.6 s late;
  pieces-300                the same with heads sent 8 bytes every 0.5 s;
  reopeners-300             300 silent re-openers beside fresh token clients' times and heads 0.6 s late;
  loris-300                 300 connections adding a header line every 2 s, not re-opened, beside health checks.
"""

import selectors
import socket
import time

from .common import (App, Background, Holders, INITIALIZE, closed_by_door, fresh_clients_beside, late_call, spread,
                     timed_fresh)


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
