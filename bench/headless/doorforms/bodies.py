"""Bodies and crowds: clients whose bodies come slowly, are large or pipelined, beside fresh and kept-alive
clients.
  dribble-300               300 token connections dribbling 64 KiB bodies, beside fresh token clients;
  bodies-24                 24 token clients posting 3.5 MiB bodies for the run's seconds, no attacker;
  crowd-300                 300 connections posting 256 KiB bodies at 70 KiB/s, re-opened, beside fresh clients
                            and a kept-alive one that calls every 5 s (re-opened when the door closed it
                            while idle, as HTTP clients do), in token mode (all share the endpoint
                            token, the one credential it admits) and in approval mode (the crowd and the others
                            are two clients approved before the start, in the stored connections);
  pipelined-bodies-256      one approved client's 256 kept-alive connections writing 3.5 MiB requests one after
                            another without waiting for answers, beside another approved client's fresh and
                            kept-alive clients (approval mode);
  slow-upload               a 2 MiB body sent at 40 KiB/s with nothing else going on: when and how it ends.
"""

import selectors
import socket
import threading
import time

from .common import (App, Background, Holders, TODAY, closed_by_door, fresh_clients_beside, open_session,
                     read_answer)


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
