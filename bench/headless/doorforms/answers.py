"""Answers and memory: large answers made, read slowly or left unread, and what the process holds for them.
  healed-64, healed-256     once 40 reads of a missing note have brought notes_read's estimate to its floor,
                            that many connections each read an 8 MiB note at once (open mode): what was
                            answered and refused, and the peak resident memory;
  readers                   three clients reading an 8 MiB note at 16, 60 and 70 KiB/s at once (about 140 s);
  large-reader              one client reading a 66 MiB note's answer (past the HTTP answers' sum) at 18 MB/s
                            again and again, beside a kept-alive client calling every 50 ms;
  answers-16x200, -64x64    that many HTTP calls of notes_read at once on a note of that many MiB, nothing learned
                            of its size (-socket: on socket sessions): how they were answered, and the peak memory;
  small-beside-holders      two connections of one approved client each holding an unread read of a 64 MiB note
                            (about 88 MB answered), beside fresh clients of that client and of another approved
                            one reading a 301-byte note and calling calendar_today, 15 each (approval mode);
  honest-makers-2, -8       four connections holding unread reads of a 64 MiB note; once notes_read's estimate
                            was healed small, two (eight) makers reading that note again and again beside an
                            honest read of an 8 MiB note every 2 s, 15 times: how they were answered, and the
                            peak memory, on HTTP (-socket: all on socket sessions);
  batch-16x200, -16x200-8   one (eight) socket sessions of protocol 2025-03-26 each sending one batch of 16 reads
                            of a 200 MiB note: how each batch was answered, and the peak memory;
  reads-in-order-16x200     one socket session sending 16 notes_read of a 200 MiB note at once, cold, and reading
                            the answers in order as they come: how many were whole, the peak memory and the
                            seconds from the first call sent to the last answer read.
"""

import json
import select
import socket
import tempfile
import threading
import time

from .common import (App, INITIALIZE, NOTE_CALL, TODAY, Watchdog, closed_by_door, fixtures_with_notes, open_session,
                     outcome, read_answer, read_answer_discarding, read_answer_kept, read_head, read_line_discarding,
                     socket_session, spread, status_megabytes)


def form_healed(binary, fixtures, connections):
    folder = tempfile.TemporaryDirectory(prefix="door-forms-note-")
    app = App(binary, fixtures_with_notes(fixtures, folder.name, {"note-big": ("Big", 8 * 1024 * 1024)}), "open")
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
    app = App(binary, fixtures_with_notes(fixtures, folder.name, {"note-big": ("Big", 8 * 1024 * 1024)}), "open")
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
    app = App(binary, fixtures_with_notes(fixtures, folder.name, {"note-big": ("Big", note)}), "open")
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
    app = App(binary, fixtures_with_notes(fixtures, folder.name, {"note-big": ("Big", mebibytes * 1024 * 1024)}),
              "open")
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


def answered_small(caller, body):
    """One call of `caller`: whether it was answered with a result, else the words it was refused with."""
    caller.send(body)
    status, start, size = caller.answer()
    try:
        message = json.loads(start) if size == len(start) else {}
    except ValueError:
        message = {}
    if status == 200 and "result" in message and not message["result"].get("isError"):
        return True, ""
    return False, "%d %s" % (status, start.decode("utf-8", "replace")[:200])


def form_small_beside_holders(binary, fixtures, holders=2, calls=15, mebibytes=64, small=301):
    """`holders` connections of one approved client each holding an unread notes_read of a `mebibytes` MiB note;
    fresh clients of the same client, then of another approved one, `calls` each, each reading a `small`-byte
    note and calling calendar_today (approval mode): how many of each were answered."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-note-")
    app = App(binary, fixtures_with_notes(fixtures, folder.name, {"note-big": ("Big", mebibytes * 1024 * 1024),
                                                                  "note-small": ("Small", small)}),
              "approval", approved=("holder", "other"))
    held = []
    try:
        _, session = open_session(app, 60, "holder")
        for number in range(holders):
            connection = socket.create_connection(("127.0.0.1", app.port), timeout=60)
            call = (NOTE_CALL % (number + 100, "note-big")).encode()
            connection.sendall(app.head(len(call), session, "holder") + call)
            held.append(connection)
        # Held once their answers were made and the first of them came: nothing more is read of them.
        deadline = time.monotonic() + 60
        waiting = list(held)
        while waiting and time.monotonic() < deadline:
            ready, _, _ = select.select(waiting, [], [], 0.1)
            waiting = [connection for connection in waiting if connection not in ready]
        results = []
        for key, whose in (("holder", "the holder's other clients"), ("other", "another client's")):
            answered = {"note": 0, "today": 0}
            refusal = ""
            for _ in range(calls):
                try:
                    caller = HTTPCaller(app, key)
                    try:
                        for what, call in (("note", NOTE_CALL % (2, "note-small")), ("today", TODAY % 3)):
                            read, words = answered_small(caller, call.encode())
                            answered[what] += read
                            refusal = refusal or words
                    finally:
                        caller.close()
                except (OSError, ConnectionError, ValueError) as error:
                    refusal = refusal or "failed (%s)" % (error if str(error) else type(error).__name__)
            results.append("%s: %d-byte note read %d of %d, calendar_today %d of %d%s" % (
                whose, small, answered["note"], calls, answered["today"], calls, "; first refusal: " + refusal if refusal else ""))
        return "beside %d holders of unread %d MiB notes (%d holding): %s" % (
            holders, mebibytes, holders - len(waiting), "; ".join(results))
    finally:
        for connection in held:
            connection.close()
        app.stop()
        folder.cleanup()


class HTTPCaller:
    """Calls of a session of its own on a kept-alive HTTP connection, opened again when the door ended it."""

    def __init__(self, app, key=None):
        self.app, self.key = app, key
        self.connection, self.session = open_session(app, 120, key)

    def send(self, body):
        if self.connection is not None:
            self.connection.setblocking(False)
            idle_closed = closed_by_door(self.connection)
            self.connection.settimeout(120)
            if idle_closed:
                self.close()
        if self.connection is None:
            self.connection = socket.create_connection(("127.0.0.1", self.app.port), timeout=120)
        self.connection.sendall(self.app.head(len(body), self.session, self.key) + body)

    def answer(self):
        """(status, the answer's first 64 KiB, its size)."""
        try:
            status, headers, start, size = read_answer_kept(self.connection)
        except (OSError, ConnectionError, ValueError):
            self.close()
            raise
        if headers.get("connection", "").lower() == "close":
            self.close()
        return status, start, size

    def close(self):
        if self.connection is not None:
            self.connection.close()
            self.connection = None


class SocketCaller:
    """Calls of a socket session of its own."""

    def __init__(self, app):
        self.connection, self.stream = socket_session(app)
        self.connection.settimeout(120)

    def send(self, body):
        self.stream.write(body + b"\n")
        self.stream.flush()

    def answer(self):
        start, size = read_line_discarding(self.stream)
        return 200, start, size

    def close(self):
        self.connection.close()


def form_honest_reads(binary, fixtures, makers, road, holders=4, reads=15, every=2.0, mebibytes=64, honest=8,
                      watchdog=6000):
    """On one road (http or socket): `holders` connections each holding an unread notes_read of a `mebibytes`
    MiB note; then 40 reads of a missing note heal notes_read's estimate small; then `makers` callers read the
    large note again and again, and an honest caller reads an `honest` MiB note every `every` seconds, `reads`
    times: how the honest reads and the makers' were answered, and the peak memory."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-note-")
    app = App(binary, fixtures_with_notes(fixtures, folder.name, {"note-big": ("Big", mebibytes * 1024 * 1024),
                                                                  "note-honest": ("Honest", honest * 1024 * 1024)}),
              "open")
    guard = Watchdog(app, watchdog)
    stop = threading.Event()
    callers, threads = [], []
    made = {"whole": 0, "stopped": 0, "refused": 0, "other": 0, "failed": 0}
    lock = threading.Lock()

    def caller():
        made_caller = HTTPCaller(app) if road == "http" else SocketCaller(app)
        callers.append(made_caller)
        return made_caller

    def maker(number):
        calls = caller()
        while not stop.is_set():
            try:
                calls.send((NOTE_CALL % (number, "note-big")).encode())
                kind = outcome(*calls.answer(), mebibytes * 1024 * 1024)
            except (OSError, ConnectionError, ValueError):
                kind = "failed"
                if road == "socket":
                    return
            with lock:
                made[kind] += 1
            number += makers

    try:
        for number in range(holders):
            caller().send((NOTE_CALL % (number + 100, "note-big")).encode())
        deadline = time.monotonic() + 60
        waiting = [held.connection for held in callers]
        while waiting and time.monotonic() < deadline:
            ready, _, _ = select.select(waiting, [], [], 0.1)
            waiting = [connection for connection in waiting if connection not in ready]
        healer = caller()
        for number in range(40):
            healer.send((NOTE_CALL % (number + 200, "missing")).encode())
            healer.answer()
        for number in range(makers):
            threads.append(threading.Thread(target=maker, args=(1000 + number,), daemon=True))
            threads[-1].start()
        time.sleep(1)
        reader = caller()
        kinds = {"whole": 0, "stopped": 0, "refused": 0, "other": 0, "failed": 0}
        times = []
        next_read = time.monotonic()
        for number in range(reads):
            time.sleep(max(0.0, next_read - time.monotonic()))
            next_read += every
            start = time.monotonic()
            try:
                reader.send((NOTE_CALL % (number + 300, "note-honest")).encode())
                kind = outcome(*reader.answer(), honest * 1024 * 1024)
                times.append(time.monotonic() - start)
            except (OSError, ConnectionError, ValueError):
                kind = "failed"
                # A session whose answer did not come cannot tell its next answer from this one's.
                reader.close()
                reader = caller()
            kinds[kind] += 1
        stop.set()
        for thread in threads:
            thread.join(180)
        guard.stop()
        if guard.fired:
            return "%s: killed by the watchdog past %d MB" % (road, watchdog)
        return ("%s, %d holders (%d holding), %d makers: honest %d MiB reads whole %d of %d (%s), stopped %d, "
                "refused %d, other %d, failed %d; makers' %d MiB reads whole %d, stopped %d, refused %d, other %d, "
                "failed %d; peak rss %.0f MB" % (
                    road, holders, holders - len(waiting), makers, honest, kinds["whole"], reads, spread(times),
                    kinds["stopped"], kinds["refused"], kinds["other"], kinds["failed"], mebibytes, made["whole"],
                    made["stopped"], made["refused"], made["other"], made["failed"],
                    status_megabytes(app.process.pid, "VmHWM")))
    finally:
        stop.set()
        if guard.thread.is_alive():
            guard.stop()
        for calls in callers:
            calls.close()
        app.stop()
        folder.cleanup()


INITIALIZE_2025_03_26 = INITIALIZE.replace("2025-11-25", "2025-03-26")


def form_batch(binary, fixtures, sessions, count=16, mebibytes=200, watchdog=6000):
    """`sessions` socket sessions of protocol 2025-03-26 (which has batches), each sending one batch of `count`
    notes_read of a `mebibytes` MiB note at once, cold: how each batch was answered, and the peak memory."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-note-")
    app = App(binary, fixtures_with_notes(fixtures, folder.name, {"note-big": ("Big", mebibytes * 1024 * 1024)}),
              "open")
    guard = Watchdog(app, watchdog)
    opened = []
    try:
        for number in range(sessions):
            connection, stream = socket_session(app, INITIALIZE_2025_03_26)
            connection.settimeout(300)
            opened.append((connection, stream))
            batch = "[" + ",".join(NOTE_CALL % (number * count + member + 100, "note-big")
                                   for member in range(count)) + "]"
            stream.write(batch.encode() + b"\n")
            stream.flush()
        answers = {}
        for connection, stream in opened:
            try:
                start, size = read_line_discarding(stream)
                answer = batch_words(start, size)
            except (OSError, ConnectionError, ValueError) as error:
                answer = "failed (%s)" % (error if str(error) else type(error).__name__)
            answers[answer] = answers.get(answer, 0) + 1
        guard.stop()
        if guard.fired:
            return "%d batches of %d reads of a %d MiB note: killed by the watchdog past %d MB" % (
                sessions, count, mebibytes, watchdog)
        return "%d batches of %d reads of a %d MiB note: %s; peak rss %.0f MB" % (
            sessions, count, mebibytes, "; ".join("%d: %s" % (times, answer) for answer, times in answers.items()),
            status_megabytes(app.process.pid, "VmHWM"))
    finally:
        if guard.thread.is_alive():
            guard.stop()
        for connection, _ in opened:
            connection.close()
        app.stop()
        folder.cleanup()


def batch_words(start, size):
    """What a batch's answer line held: its members' results and errors, with the first error's words, when it
    is small enough to have been kept whole."""
    if size > len(start):
        return "a line of %.0f MB" % (size / 1e6)
    try:
        members = json.loads(start)
    except ValueError:
        return "a line of %d bytes that is not JSON" % size
    if not isinstance(members, list):
        members = [members]
    errors = [member["error"].get("message", "") for member in members if "error" in member]
    return "%d results, %d errors%s (a line of %d bytes)" % (
        len(members) - len(errors), len(errors), ", the first: " + errors[0][:200] if errors else "", size)


def form_reads_in_order(binary, fixtures, count=16, mebibytes=200, watchdog=6000):
    """One socket session sending `count` notes_read of a `mebibytes` MiB note at once, cold, then reading the
    answers in order as they come: how they were answered, the peak memory and the seconds they took."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-note-")
    app = App(binary, fixtures_with_notes(fixtures, folder.name, {"note-big": ("Big", mebibytes * 1024 * 1024)}),
              "open")
    guard = Watchdog(app, watchdog)
    whole = mebibytes * 1024 * 1024
    kinds = {"whole": 0, "stopped": 0, "refused": 0, "other": 0, "failed": 0}
    words = ""
    try:
        connection, stream = socket_session(app)
        with connection:
            connection.settimeout(300)
            start = time.monotonic()
            stream.write(b"".join((NOTE_CALL % (number + 100, "note-big")).encode() + b"\n"
                                  for number in range(count)))
            stream.flush()
            for _ in range(count):
                try:
                    kept, size = read_line_discarding(stream)
                except (OSError, ConnectionError, ValueError):
                    kinds["failed"] += count - sum(kinds.values())
                    break
                kind = outcome(200, kept, size, whole)
                kinds[kind] += 1
                if kind != "whole" and not words:
                    words = kept[:300].decode("utf-8", "replace")
            took = time.monotonic() - start
        guard.stop()
        if guard.fired:
            return "%d reads of a %d MiB note on one session: killed by the watchdog past %d MB" % (
                count, mebibytes, watchdog)
        return ("%d reads of a %d MiB note on one session, read in order: whole %d, stopped with words %d, "
                "refused unrun %d, other %d, failed %d; peak rss %.0f MB; %.1f s%s" % (
                    count, mebibytes, kinds["whole"], kinds["stopped"], kinds["refused"], kinds["other"],
                    kinds["failed"], status_megabytes(app.process.pid, "VmHWM"), took,
                    "; first other answer: " + words if words else ""))
    finally:
        if guard.thread.is_alive():
            guard.stop()
        app.stop()
        folder.cleanup()
