"""Answers and memory: large answers made, read slowly or left unread, and what the process holds for them.
  healed-64, healed-256     once 40 reads of a missing note have brought notes_read's estimate to its floor,
                            that many connections each read an 8 MiB note at once (open mode): what was
                            answered and refused, and the peak resident memory;
  readers                   three clients reading an 8 MiB note at 16, 60 and 70 KiB/s at once (about 140 s);
  large-reader              one client reading a 66 MiB note's answer (past the HTTP answers' sum) at 18 MB/s
                            again and again, beside a kept-alive client calling every 50 ms;
  answers-16x200, -64x64    that many HTTP calls of notes_read at once on a note of that many MiB, nothing learned
                            of its size (-socket: on socket sessions): how they were answered, and the peak memory.
"""

import socket
import tempfile
import threading
import time

from .common import (App, INITIALIZE, NOTE_CALL, TODAY, Watchdog, fixtures_with_large_note, open_session,
                     read_answer, read_answer_discarding, read_head, socket_session, spread, status_megabytes)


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
