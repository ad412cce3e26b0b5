"""Calls waiting for the answers' turn: socket sessions whose large reads must wait, and what they cost.
  waiters-2000, -5000        once 40 small reads healed notes_read's estimate, that many socket sessions each send
                             one notes_read of a 64 MiB note and read nothing; beside them a session pipelining
                             calendar_today, and a fresh and an idle session's call: the app's threads at rest and
                             at most while they wait, its peak memory, the neighbour's rate and the calls' times;
  waiters-300x8, -2000x8     that many sessions each reading one 8 MiB note and reading nothing: the same figures;
  stop-beside-waiters        2,000 such 64 MiB reads waiting, then SIGTERM: how long the app took to end.
"""

import os
import signal
import socket
import tempfile
import threading
import time

from .common import (App, INITIALIZE, NOTE_CALL, TODAY, TOOLS_LIST, fixtures_with_notes, socket_session, spread,
                     status_megabytes)


def threads_of(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return 0


def heal(app, note):
    """40 small reads of `note`, so that notes_read is expected small again."""
    connection, stream = socket_session(app)
    with connection:
        for number in range(40):
            stream.write((NOTE_CALL % (number + 2, note)).encode() + b"\n")
            stream.flush()
            stream.readline()


def waiting_sessions(app, count, note):
    """`count` socket sessions, each writing its initialize and one read of `note`, and reading nothing."""
    sessions = []
    for number in range(count):
        connection = socket.socket(socket.AF_UNIX)
        connection.connect(app.socket_path)
        connection.setblocking(False)
        sessions.append(connection)
    payload = INITIALIZE.encode() + b"\n" + (NOTE_CALL % (2, note)).encode() + b"\n"
    for connection in sessions:
        try:
            connection.send(payload)
        except OSError:
            pass
    return sessions


def pipelining_rate(app, seconds):
    """calendar_today calls pipelined 200 at a time on one session for `seconds`: how many a second."""
    connection, stream = socket_session(app)
    answered, number = 0, 2
    end = time.monotonic() + seconds
    start = time.monotonic()
    with connection:
        while time.monotonic() < end:
            stream.write(b"".join((TODAY % (number + at)).encode() + b"\n" for at in range(200)))
            stream.flush()
            number += 200
            for _ in range(200):
                if not stream.readline():
                    return answered / (time.monotonic() - start)
                answered += 1
    return answered / (time.monotonic() - start)


def timed_fresh_call(app, timeout=30.0):
    start = time.monotonic()
    try:
        connection, stream = socket_session(app)
        with connection:
            connection.settimeout(timeout)
            stream.write((TODAY % 2).encode() + b"\n")
            stream.flush()
            return time.monotonic() - start if stream.readline() else None
    except OSError:
        return None


def form_waiters(binary, fixtures, count, mebibytes, seconds=10):
    """`count` sessions each waiting on one read of a `mebibytes` MiB note, beside a pipelining neighbour."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-")
    notes = {"note-big": ("Big", mebibytes * 1024 * 1024), "note-small": ("Small", 300)}
    app = App(binary, fixtures_with_notes(fixtures, folder.name, notes), "open")
    try:
        heal(app, "note-small")
        rest = threads_of(app.process.pid)
        idle, idle_stream = socket_session(app)
        sessions = waiting_sessions(app, count, "note-big")
        most = [rest]
        stop = threading.Event()

        def watch():
            while not stop.is_set():
                most[0] = max(most[0], threads_of(app.process.pid))
                time.sleep(0.05)
        watcher = threading.Thread(target=watch)
        watcher.start()
        time.sleep(3)
        rate = pipelining_rate(app, seconds)
        fresh, idles, failed = [], [], 0
        for number in range(10):
            took = timed_fresh_call(app)
            if took is None:
                failed += 1
            else:
                fresh.append(took)
            start = time.monotonic()
            idle_stream.write((TOOLS_LIST % (number + 100)).encode() + b"\n")
            idle_stream.flush()
            if idle_stream.readline():
                idles.append(time.monotonic() - start)
            else:
                failed += 1
        stop.set()
        watcher.join()
        peak = status_megabytes(app.process.pid, "VmHWM")
        for connection in sessions:
            connection.close()
        idle.close()
        return ("%d sessions waiting on a %d MiB read: threads at rest %d, at most %d; peak rss %.0f MB; "
                "pipelining neighbour %.0f calls/s; fresh calls %s; idle calls %s; failed %d" % (
                    count, mebibytes, rest, most[0], peak, rate, spread(fresh), spread(idles), failed))
    finally:
        app.stop()
        folder.cleanup()


def form_stop_beside_waiters(binary, fixtures, count=2000):
    """`count` sessions each waiting on one read of a 64 MiB note, then SIGTERM: how long the app takes to end."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-")
    notes = {"note-big": ("Big", 64 * 1024 * 1024), "note-small": ("Small", 300)}
    app = App(binary, fixtures_with_notes(fixtures, folder.name, notes), "open")
    try:
        heal(app, "note-small")
        sessions = waiting_sessions(app, count, "note-big")
        time.sleep(3)
        start = time.monotonic()
        app.process.send_signal(signal.SIGTERM)
        try:
            app.process.wait(60)
            ended = "ended in %.2f s" % (time.monotonic() - start)
        except Exception:
            ended = "still running after 60 s"
        for connection in sessions:
            connection.close()
        return "SIGTERM beside %d waiting reads: %s" % (count, ended)
    finally:
        if app.process.poll() is None:
            app.process.kill()
            app.process.wait()
        app.log.close()
        app.folder.cleanup()
        folder.cleanup()
