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
  loris-300                 300 connections adding a header line every 2 s, not re-opened, beside health checks;
  head-parts-1.0, -1.5      a 218-byte head sent in three parts 1.0 (1.5) s apart, the door otherwise idle, ten
                            times: its statuses and its times from its first byte to its status;
  young-10000               10,000 young re-openers (each sends one byte once connected, and is re-opened when
                            the door ends it), held from processes of their own, beside fresh token clients'
                            times and heads 0.6 s late;
  reopeners-20000           the same beside 20,000 silent re-openers;
  drippers-2500, -6000      that many connections sending an initialize head a byte every 0.9 s, held from
                            processes of their own and re-opened, beside fresh token clients (their times from
                            connect to status), heads 0.6 s late and ten heads in three parts 1.0 s apart (as
                            head-parts-1.0, brought to what the token needs): how many of these honest heads were
                            answered with a status line at all, and how many were served;
  drippers-2500-4.9, -6000-4.9  the same with a byte every 4.9 s, just within the head's time-out.
"""

import errno
import json
import select
import selectors
import socket
import struct
import time

from .common import (App, Background, Holders, INITIALIZE, TODAY, ProcessFlood, allow_descriptors, closed_by_door,
                     count_connected, fresh_clients_beside, late_call, read_answer, spread, timed_fresh)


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


def form_head_parts(binary, fixtures, gap, attempts=10, size=218):
    """A `size`-byte head sent in three parts `gap` seconds apart, the door otherwise idle, `attempts` times one
    after another (open mode): its statuses, and its times from its first byte to its status."""
    app = App(binary, fixtures, "open")
    try:
        parts = three_parts(app, size)
        statuses, times, refusal = {}, [], ""
        for _ in range(attempts):
            status, took, words = parted_call(app, parts, gap)
            statuses[status] = statuses.get(status, 0) + 1
            times.append(took)
            refusal = refusal or words
        return "%d-byte head in three parts %.1f s apart: %s; first byte to status %s%s" % (
            size, gap, ", ".join("%s %d of %d" % (status, count, attempts) for status, count in statuses.items()),
            spread(times), "; refused with: " + refusal if refusal else "")
    finally:
        app.stop()


def three_parts(app, size):
    """An initialize whose head is brought to `size` bytes by a header of its own, before the blank line that
    ends it, cut into three parts, the body with the last."""
    body = INITIALIZE.encode()
    plain = app.head(len(body))
    filler = b"User-Agent: door-forms/"
    head = plain[:-2] + filler + b"x" * (size - len(plain) - len(filler) - 2) + b"\r\n\r\n"
    if len(head) != size:
        raise RuntimeError("a plain head of %d bytes cannot be brought to %d" % (len(plain), size))
    return head[:size // 3], head[size // 3:2 * size // 3], head[2 * size // 3:] + body


def parted_call(app, parts, gap, timeout=30.0):
    """A request sent in `parts`, `gap` seconds apart, no more sent once an answer came: its status (or how the
    connection ended), its seconds from the first byte to that, and the words of an answer that was not 200."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", app.port), timeout=timeout) as connection:
            start = time.monotonic()
            for index, part in enumerate(parts):
                if index:
                    ready, _, _ = select.select([connection], [], [], gap)
                    if ready:
                        break
                connection.sendall(part)
            status, _, body = read_answer(connection)
            took = time.monotonic() - start
            if status == 200:
                return status, took, ""
            try:
                words = json.loads(body)["error"]["message"]
            except (ValueError, KeyError, TypeError):
                words = body.decode("utf-8", "replace")
            return status, took, words[:300]
    except (OSError, ConnectionError, ValueError) as error:
        return "no answer (%s)" % (error if str(error) else type(error).__name__), time.monotonic() - start, ""


def hold_connections(count, stop, ready, connected, peak, reopened, port, first, piece=0, every=1.0):
    """In a process of its own (a `Flood`'s): `count` connections to the door, each sending `first` once
    connected (with `piece`: that many bytes of it once connected and the next ones every `every` seconds, from
    its start again once all was sent), opened without waiting for the kernel to take them; any the door ends
    (or that cannot connect) is opened again at once."""
    allow_descriptors(count)
    selector = selectors.DefaultSelector()

    def open_one():
        connection = socket.socket()
        connection.setblocking(False)
        if connection.connect_ex(("127.0.0.1", port)) not in (0, errno.EINPROGRESS):
            connection.close()
            return False
        selector.register(connection, selectors.EVENT_WRITE, False)
        return True

    sent = {}  # with `piece`: how much of `first` each connected one sent

    def send_piece(connection):
        at = sent[connection] % len(first)
        try:
            sent[connection] += connection.send(first[at:at + piece])
        except OSError:
            pass

    started = sum(1 for _ in range(count) if open_one())
    ready.set()
    next_piece = time.monotonic() + every
    while not stop.is_set():
        for key, _ in selector.select(timeout=0.05):
            connection, was_connected = key.fileobj, key.data
            if not was_connected:
                if connection.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                    try:
                        if piece:
                            sent[connection] = 0
                            send_piece(connection)
                        elif first:
                            connection.send(first)
                        selector.modify(connection, selectors.EVENT_READ, True)
                        count_connected(connected, peak, 1)
                        continue
                    except OSError:
                        pass
            elif not closed_by_door(connection):
                continue
            else:
                count_connected(connected, peak, -1)
            selector.unregister(connection)
            sent.pop(connection, None)
            connection.close()
            started -= 1
        if piece and time.monotonic() >= next_piece:
            for connection in list(sent):
                send_piece(connection)
            next_piece += every
        while started < count and not stop.is_set() and open_one():
            started += 1
            with reopened.get_lock():
                reopened.value += 1
    for key in list(selector.get_map().values()):
        # Reset rather than closed, so that the next form does not meet thousands of ports waiting out their close.
        key.fileobj.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        key.fileobj.close()


class Flood(ProcessFlood):
    """`count` connections to the door held by processes of their own (at most `share` each), each sending
    `first` once connected (with `piece`: that many bytes every `every` seconds) and opened again when the door
    ends it."""

    def __init__(self, app, count, first=b"", share=5000, piece=0, every=1.0):
        super().__init__(hold_connections, count, share, app.port, first, piece, every)


def form_flood(binary, fixtures, seconds, count, first, what):
    """Fresh token clients' times from connect to status, and heads 0.6 s late, beside `count` connections that
    send `first` once connected and are re-opened when the door ends them."""
    app = App(binary, fixtures, "token")
    try:
        flood = Flood(app, count, first)
        return timed_beside(app, flood, seconds, what) + "; at most %d of %d connected at once" % (
            flood.peak.value, count)
    finally:
        app.stop()


def honest_head(app, delay=0.0, timeout=30.0):
    """A client that sends an initialize head `delay` seconds after connecting and, once answered 200, a call on
    the same connection: its seconds from connect to its status, the status (None when none came) and whether
    both were answered 200."""
    start = time.monotonic()
    status = None
    try:
        with socket.create_connection(("127.0.0.1", app.port), timeout=timeout) as connection:
            time.sleep(delay)
            body = INITIALIZE.encode()
            connection.sendall(app.head(len(body)) + body)
            status, headers, _ = read_answer(connection)
            took = time.monotonic() - start
            if status != 200:
                return took, status, False
            call = (TODAY % 2).encode()
            connection.sendall(app.head(len(call), headers.get("mcp-session-id")) + call)
            return took, status, read_answer(connection)[0] == 200
    except (OSError, ConnectionError, ValueError):
        return time.monotonic() - start, status, False


def form_drippers(binary, fixtures, seconds, count, piece=1, every=0.9, gap=1.0, parted=10, size=218):
    """`count` connections trickling an initialize head `piece` bytes every `every` seconds, from processes of
    their own and re-opened (token mode); beside them fresh clients one after another for `seconds`, four heads
    0.6 s late and `parted` heads in three parts `gap` seconds apart (at least `size` bytes): how many honest
    heads had a status line and how many were served, the fresh clients' times, the parted heads' statuses and
    the words of the first that was refused."""
    app = App(binary, fixtures, "token")
    try:
        body = INITIALIZE.encode()
        drippers = Flood(app, count, app.head(len(body)) + body, piece=piece, every=every)
        try:
            time.sleep(2)
            times, heads, answered, served = [], 0, 0, 0
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                took, status, ok = honest_head(app)
                times.append(took)
                heads, answered, served = heads + 1, answered + (status is not None), served + ok
            late_heads = late_answered = late_served = 0
            for _ in range(4):
                _, status, ok = honest_head(app, 0.6)
                late_heads, late_answered, late_served = late_heads + 1, late_answered + (status is not None), \
                    late_served + ok
            # The token's header makes the plain head longer; the filler is then kept as short as it may be.
            plain = len(app.head(len(body))) + len(b"User-Agent: door-forms/") + 3
            parts = three_parts(app, max(size, plain))
            statuses, refusal = {}, ""
            for _ in range(parted):
                status, _, words = parted_call(app, parts, gap)
                statuses[status] = statuses.get(status, 0) + 1
                refusal = refusal or words
            parted_answered = sum(number for status, number in statuses.items() if isinstance(status, int))
        finally:
            drippers.stop()
        return ("honest heads answered with a status line %d of %d (fresh %d of %d, 0.6 s late %d of %d, in three "
                "parts %d of %d); fresh clients %d: %s, served %d; heads 0.6 s late served %d of 4; %d-byte head "
                "in three parts %.1f s apart served %d of %d (%s); drippers at most %d of %d connected at once, "
                "re-opened %d%s" % (
                    answered + late_answered + parted_answered, heads + late_heads + parted, answered, heads,
                    late_answered, late_heads, parted_answered, parted, len(times), spread(times), served,
                    late_served, max(size, plain), gap, statuses.get(200, 0), parted,
                    ", ".join("%s %d" % (status, number) for status, number in statuses.items()),
                    drippers.peak.value, count, drippers.reopened,
                    "; a parted head refused with: " + refusal if refusal else ""))
    finally:
        app.stop()
