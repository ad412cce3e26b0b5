"""Descriptor floods: the app at a descriptor limit beside connections to its door that would take every descriptor
it has, while honest sessions opened before call on.
  fds-flood-heads       at 1,024 descriptors, 2,000 connections (two processes of 1,000) each sending one byte of a
                        head, opened again as the door ends them;
  fds-flood-503-kept    the same, each keeping its socket open after the door's 503 (the oldest so kept closed
                        only to open another);
  fds-flood-mixed-4096  at 4,096 descriptors, 2,000 silent connections, 2,000 sending one byte of a head and 2,000
                        keeping their socket open after the 503, all at once;
  fds-flood-mixed-1024  the same at 1,024 descriptors.
Each: an honest socket session and an honest HTTP session, opened before, each call calendar_today (which reads
the grants file) every 0.2 s for the form's seconds: how many were refused; fresh socket and HTTP clients one
after another meanwhile: how many were served; the app's descriptors at most; the io thread's share of a core;
and the log's lines of failed accepts with the failures they count.
"""

import collections
import errno
import json
import os
import re
import selectors
import socket
import struct
import tempfile
import time

from .common import (App, Background, TODAY, ProcessFlood, allow_descriptors, count_connected,
                     open_session, read_answer, socket_session)
from .heads import Flood


def hold_answered(count, stop, ready, connected, peak, reopened, port, first, kept_for=3.0):
    """In a process of its own (a `ProcessFlood`'s): `count` connections to the door, each sending `first` once
    connected; one the door answers or ends is opened again at once, and kept open besides, unread, as a peer
    that never closes does, for `kept_for` seconds (longer than the door lingers after its words) or until twice
    `count` are so kept."""
    allow_descriptors(3 * count)
    selector = selectors.DefaultSelector()
    kept = collections.deque()

    def open_one():
        connection = socket.socket()
        connection.setblocking(False)
        if connection.connect_ex(("127.0.0.1", port)) not in (0, errno.EINPROGRESS):
            connection.close()
            return False
        selector.register(connection, selectors.EVENT_WRITE, False)
        return True

    def reset(connection):
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        connection.close()

    started = sum(1 for _ in range(count) if open_one())
    ready.set()
    while not stop.is_set():
        for key, _ in selector.select(timeout=0.05):
            connection, was_connected = key.fileobj, key.data
            if not was_connected:
                if connection.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                    try:
                        connection.send(first)
                        selector.modify(connection, selectors.EVENT_READ, True)
                        count_connected(connected, peak, 1)
                        continue
                    except OSError:
                        pass
                selector.unregister(connection)
                connection.close()
                started -= 1
                continue
            try:
                if connection.recv(65536):
                    continue
            except BlockingIOError:
                continue
            except OSError:
                pass
            # Answered and ended by the door: kept open, unread, and another opened.
            selector.unregister(connection)
            kept.append((connection, time.monotonic()))
            count_connected(connected, peak, -1)
            started -= 1
        while kept and (kept[0][1] + kept_for <= time.monotonic() or len(kept) > 2 * count):
            reset(kept.popleft()[0])
        while started < count and not stop.is_set() and open_one():
            started += 1
            with reopened.get_lock():
                reopened.value += 1
    for connection, _ in kept:
        reset(connection)
    for key in list(selector.get_map().values()):
        reset(key.fileobj)


class AnsweredFlood(ProcessFlood):
    """`count` connections to the door held by processes of their own, each sending `first` and keeping its socket
    open after the door's answer."""

    def __init__(self, app, count, first=b"P", share=1000):
        super().__init__(hold_answered, count, share, app.port, first)


def io_thread(pid):
    """The id of the app's event loop thread ("quorvel.io"), or None."""
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as stream:
                if stream.read().strip() == "quorvel.io":
                    return int(task)
        except OSError:
            continue
    return None


def thread_cpu(pid, tid):
    with open("/proc/%d/task/%d/stat" % (pid, tid)) as stream:
        fields = stream.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class DescriptorPeak(Background):
    """The most descriptors the app holds at once, looked at every 20 ms."""

    def __init__(self, app):
        self.app, self.most = app, 0
        self.start()

    def run(self):
        path = "/proc/%d/fd" % self.app.process.pid
        while not self.stop_flag.wait(0.02):
            try:
                self.most = max(self.most, len(os.listdir(path)))
            except OSError:
                return


class HonestCalls(Background):
    """An honest socket session and an honest HTTP session, opened before: each calls calendar_today every
    `every` seconds; the calls answered, refused (answered with an error, or not at all) and the first refusal's
    words."""

    def __init__(self, app, every=0.2):
        self.app, self.every = app, every
        self.calls = self.refused = 0
        self.words = ""
        self.socket_connection, self.socket_stream = socket_session(self.app, timeout=30)
        self.http_connection, self.http_session = open_session(self.app, 30)
        self.start()

    def refusal(self, number):
        try:
            if number % 2:
                self.socket_stream.write((TODAY % number).encode() + b"\n")
                self.socket_stream.flush()
                answer = json.loads(self.socket_stream.readline())
            else:
                call = (TODAY % number).encode()
                self.http_connection.sendall(self.app.head(len(call), self.http_session) + call)
                status, _, body = read_answer(self.http_connection)
                if status != 200:
                    return "status %d: %s" % (status, body[:200])
                answer = json.loads(body)
            if "result" in answer and not answer["result"].get("isError"):
                return ""
            return json.dumps(answer)[:300]
        except (OSError, ConnectionError, ValueError) as error:
            return "no answer: %s" % (error or type(error).__name__)

    def run(self):
        number = 100
        while not self.stop_flag.wait(self.every):
            number += 1
            words = self.refusal(number)
            self.calls += 1
            if words:
                self.refused += 1
                self.words = self.words or words


def fresh_socket_call(app):
    """A fresh socket client's initialize and calendar_today: True when both were answered."""
    try:
        connection, stream = socket_session(app, timeout=10)
        with connection:
            stream.write((TODAY % 2).encode() + b"\n")
            stream.flush()
            answer = json.loads(stream.readline())
            return "result" in answer and not answer["result"].get("isError")
    except (OSError, ValueError):
        return False


def fresh_http_call(app):
    """A fresh HTTP client's initialize and calendar_today on one connection: True when both were answered."""
    try:
        connection, session = open_session(app, 10)
        with connection:
            call = (TODAY % 2).encode()
            connection.sendall(app.head(len(call), session) + call)
            status, _, body = read_answer(connection)
            answer = json.loads(body)
            return status == 200 and "result" in answer and not answer["result"].get("isError")
    except (OSError, ConnectionError, ValueError, TypeError):
        return False


def accept_failures_logged(app):
    """The log's lines of failed accepts, and the failures their counts add up to."""
    app.log.seek(0)
    lines = [line for line in app.log.read().splitlines() if "accept failed" in line]
    counted = sum(int(match.group(1)) for match in (re.search(r"\bcount=(\d+)", line) for line in lines) if match)
    return len(lines), counted


def form_descriptor_flood(binary, fixtures, seconds, nofile, floods):
    """The app at `nofile` descriptors beside the floods each of `floods` makes of it, honest sessions calling on and fresh
    clients one after another for `seconds`: what was refused, what was served, the descriptors and the io
    thread."""
    with tempfile.TemporaryDirectory(prefix="door-forms-grants-") as folder:
        grants = os.path.join(folder, "grants.json")
        with open(grants, "w") as stream:
            stream.write('["calendar"]')
        app = App(binary, fixtures, "open", nofile=nofile, variables={"QUORVEL_GRANTS_FILE": grants})
        try:
            honest = HonestCalls(app)
            peak = DescriptorPeak(app)
            running = []
            try:
                for flood in floods:
                    running.append(flood(app))
                time.sleep(2)
                tid = io_thread(app.process.pid)
                io_before, start = thread_cpu(app.process.pid, tid), time.monotonic()
                fresh = {"socket": [0, 0], "http": [0, 0]}
                end = start + seconds
                while time.monotonic() < end:
                    for road, call in (("socket", fresh_socket_call), ("http", fresh_http_call)):
                        fresh[road][0 if call(app) else 1] += 1
                io_share = (thread_cpu(app.process.pid, tid) - io_before) / (time.monotonic() - start)
            finally:
                for flood in running:
                    flood.stop()
                honest.stop()
                peak.stop()
            lines, failures = accept_failures_logged(app)
            return ("honest calls refused %d of %d%s; fresh socket clients served %d, failed %d; fresh HTTP clients "
                    "served %d, failed %d; descriptors at most %d of %d; io thread %.0f%% of a core; accept "
                    "failures logged in %d lines counting %d; flood re-opened %s" % (
                        honest.refused, honest.calls, " (" + honest.words + ")" if honest.words else "",
                        fresh["socket"][0], fresh["socket"][1], fresh["http"][0], fresh["http"][1], peak.most,
                        nofile, 100 * io_share, lines, failures,
                        ", ".join(str(flood.reopened) for flood in running)))
        finally:
            app.stop()


def form_flood_heads(binary, fixtures, seconds):
    return form_descriptor_flood(binary, fixtures, seconds, 1024, [lambda app: Flood(app, 2000, b"P", share=1000)])


def form_flood_answered_kept(binary, fixtures, seconds):
    return form_descriptor_flood(binary, fixtures, seconds, 1024, [lambda app: AnsweredFlood(app, 2000)])


def form_flood_mixed(binary, fixtures, seconds, nofile=4096):
    return form_descriptor_flood(binary, fixtures, seconds, nofile, [
        lambda app: Flood(app, 2000, b"", share=1000), lambda app: Flood(app, 2000, b"P", share=1000),
        lambda app: AnsweredFlood(app, 2000)])
