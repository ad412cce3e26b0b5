"""The answers' line: large reads that wait for the turn beside holders that go away, trickle or crowd it.
  line-holders-close         once 40 small reads healed notes_read's estimate, 4 socket sessions each ask one
                             notes_read of a 64 MiB note and read nothing; 3 s later an honest session asks the
                             same and reads at full speed; at 15 s the 4 holders close. Rounds (--rounds): how the
                             honest read was answered and its seconds from asking;
  line-trickle               4 such holders each take 64 KiB of their answers every 50 s; 15 s later 8 honest
                             socket sessions each ask the same read and read at full speed: how each was answered
                             and when its answer began (whole or told, within the line's bound of 45 s in line);
  line-readers-100x8         100 socket sessions each ask one notes_read of an 8 MiB note at once and read at full
                             speed: how many came whole, told, or not at all within 120 s, the seconds to the
                             last, and whole answers a second beside 30 such reads one after another;
  line-readers-100x8-http    the same over HTTP (open mode), one connection a session.
"""

import tempfile
import threading
import time

from .common import (App, NOTE_CALL, Watchdog, fixtures_with_notes, open_session, outcome, read_answer_kept,
                     read_line_discarding, socket_session, status_megabytes)
from .waiters import heal, waiting_notes, waiting_sessions

MIB = 1024 * 1024


def asked_socket_read(app, note, timeout, number=2):
    """A socket session that asked one notes_read of `note`: (connection, stream, when it asked)."""
    connection, stream = socket_session(app, timeout=timeout)
    stream.write((NOTE_CALL % (number, note)).encode() + b"\n")
    stream.flush()
    return connection, stream, time.monotonic()


def read_socket_answer(stream, whole):
    """The outcome of one socket answer read at full speed, and when its first bytes came."""
    try:
        kept, size = read_line_discarding(stream)
    except (OSError, ConnectionError, ValueError):
        return "failed", None
    return outcome(200, kept, size, whole), time.monotonic()


def form_holders_close(binary, fixtures, rounds, holders=4, mebibytes=64, close_at=15.0):
    """`rounds` rounds of an honest read beside `holders` unread holders that close at `close_at` seconds."""
    results = []
    for _ in range(rounds):
        folder = tempfile.TemporaryDirectory(prefix="door-forms-line-")
        app = App(binary, fixtures_with_notes(fixtures, folder.name, waiting_notes(mebibytes)), "open")
        try:
            heal(app, "note-small")
            start = time.monotonic()
            held = waiting_sessions(app, holders, "note-big")
            time.sleep(3)
            connection, stream, asked = asked_socket_read(app, "note-big", timeout=180)
            closer = threading.Timer(max(0.0, close_at - (time.monotonic() - start)),
                                     lambda: [holder.close() for holder in held])
            closer.start()
            with connection:
                kind, _ = read_socket_answer(stream, mebibytes * MIB)
            closer.join()
            results.append((kind, time.monotonic() - asked))
        finally:
            app.stop()
            folder.cleanup()
    whole = sum(1 for kind, _ in results if kind == "whole")
    return "honest read after %d holders close at %.0f s: whole in %d of %d; %s" % (
        holders, close_at, whole, len(results),
        ", ".join("%s %.1f s" % (kind, took) for kind, took in results))


def form_line_trickle(binary, fixtures, holders=4, waiters=8, mebibytes=64, every=50.0, limit=150.0, after=15.0):
    """Honest large reads beside holders that take 64 KiB of their answers every `every` seconds."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-line-")
    app = App(binary, fixtures_with_notes(fixtures, folder.name, waiting_notes(mebibytes)), "open")
    stop = threading.Event()
    try:
        heal(app, "note-small")
        held = waiting_sessions(app, holders, "note-big")

        def trickle():
            while not stop.wait(every):
                for holder in held:
                    try:
                        holder.recv(64 * 1024)
                    except OSError:
                        pass

        trickler = threading.Thread(target=trickle, daemon=True)
        trickler.start()
        # Their answers made meanwhile hold the socket's sum.
        time.sleep(after)
        outcomes = [None] * waiters

        def waiter(index):
            try:
                connection, stream, asked = asked_socket_read(app, "note-big", timeout=limit, number=10 + index)
            except OSError:
                outcomes[index] = ("failed", None)
                return
            with connection:
                try:
                    first = stream.peek(1) and time.monotonic() - asked
                except OSError:
                    outcomes[index] = ("nothing", None)
                    return
                kind, _ = read_socket_answer(stream, mebibytes * MIB)
                outcomes[index] = (kind, first)

        threads = [threading.Thread(target=waiter, args=(index,)) for index in range(waiters)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        stop.set()
        kinds = {}
        for kind, _ in outcomes:
            kinds[kind] = kinds.get(kind, 0) + 1
        began = sorted(first for _, first in outcomes if first)
        return "%d waiters beside %d holders taking 64 KiB every %.0f s: %s; answers began after %s" % (
            waiters, holders, every, ", ".join("%s %d" % item for item in sorted(kinds.items())),
            ", ".join("%.1f s" % first for first in began) or "none")
    finally:
        stop.set()
        app.stop()
        folder.cleanup()


def form_readers_crowd(binary, fixtures, count=100, mebibytes=8, sequential=30, http=False, limit=120.0):
    """`count` sessions reading an 8 MiB note at once at full speed, then `sequential` reads one after another."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-line-")
    whole_size = mebibytes * MIB
    app = App(binary, fixtures_with_notes(fixtures, folder.name, waiting_notes(mebibytes)), "open")
    guard = Watchdog(app, 8000)
    try:
        heal(app, "note-small")

        def one_read(number):
            """How one fresh session's read came and the moment it ended."""
            try:
                if http:
                    connection, session = open_session(app, limit)
                    with connection:
                        body = (NOTE_CALL % (number, "note-big")).encode()
                        connection.sendall(app.head(len(body), session) + body)
                        status, _, start, size = read_answer_kept(connection)
                        return outcome(status, start, size, whole_size), time.monotonic()
                connection, stream, _ = asked_socket_read(app, "note-big", timeout=limit, number=number)
                with connection:
                    return read_socket_answer(stream, whole_size)
            except (OSError, ConnectionError, ValueError):
                return "failed", time.monotonic()

        results = [None] * count
        barrier = threading.Barrier(count)

        def crowd_member(index):
            barrier.wait()
            results[index] = one_read(10 + index)

        start = time.monotonic()
        threads = [threading.Thread(target=crowd_member, args=(index,)) for index in range(count)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        kinds = {}
        for kind, _ in results:
            kinds[kind] = kinds.get(kind, 0) + 1
        last = max(ended for _, ended in results if ended) - start
        whole_ends = [ended - start for kind, ended in results if kind == "whole"]
        crowd_rate = len(whole_ends) / max(whole_ends) if whole_ends else 0.0
        peak = status_megabytes(app.process.pid, "VmHWM")
        began = time.monotonic()
        alone = sum(1 for number in range(sequential) if one_read(1000 + number)[0] == "whole")
        alone_rate = alone / (time.monotonic() - began)
        return ("%d %s reads of an %d MiB note at once: %s; the last ended at %.1f s; %.2f whole a second "
                "(%d one after another: %.2f a second); peak rss %.0f MB" % (
                    count, "HTTP" if http else "socket", mebibytes,
                    ", ".join("%s %d" % item for item in sorted(kinds.items())), last, crowd_rate, sequential,
                    alone_rate, peak))
    finally:
        guard.stop()
        app.stop()
        folder.cleanup()
