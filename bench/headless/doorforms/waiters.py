"""Calls waiting for the answers' turn: socket sessions whose large reads must wait, and what they cost.
  waiters-2000, -5000        once 40 small reads healed notes_read's estimate, that many socket sessions each send
                             one notes_read of a 64 MiB note and read nothing; beside them a session pipelining
                             calendar_today, and a fresh and an idle session's call: the app's threads at rest and
                             at most while they wait, its peak memory, the neighbour's rate and the calls' times;
  waiters-300x8, -2000x8, -5000x8, -300x12, -2000x12, -5000x12
                             that many sessions each reading one 8 or 12 MiB note and reading nothing: the same
                             figures (a call unanswered for 30 s counts as failed);
  stop-beside-waiters        2,000 such 64 MiB reads waiting, then SIGTERM: how long the app took to end;
  stop-nproc-300             the app run as user nobody under a task limit of 300 (prlimit --nproc, which root
                             would not heed); once 40 small reads healed the estimate, 2,000 socket sessions each
                             send one notes_read of a 64 MiB note; their answers are read 20 s as they come (a
                             session whose large answer began is closed), then SIGTERM, the answers still read:
                             how many calls were answered in the system's own words (an errno's text) and how many
                             in a sentence of the app's, how many began the note, the app's threads at rest and at
                             most, its log lines in the system's words, and the seconds from SIGTERM to its end
                             (waited 30 s at most).
"""

import contextlib
import json
import os
import pwd
import selectors
import signal
import socket
import tempfile
import threading
import time

from .common import (App, Background, INITIALIZE, NOTE_CALL, SelectedReads, TODAY, TOOLS_LIST, fixtures_with_notes,
                     hand_over, socket_session, spread, status_megabytes)

# Every errno's text, as strerror words it: an answer holding one speaks in the system's words.
SYSTEM_WORDS = sorted({os.strerror(number) for number in range(1, 134)} - {"Success"}, key=len, reverse=True)


def threads_of(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return 0


def waiting_notes(mebibytes):
    """The notes a waiting form adds: a large one of `mebibytes` MiB to wait on, a small one to heal with."""
    return {"note-big": ("Big", mebibytes * 1024 * 1024), "note-small": ("Small", 300)}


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
    """calendar_today calls pipelined 200 at a time on one session for `seconds`: how many a second (a
    build that answers none for 30 s ends the count)."""
    try:
        connection, stream = socket_session(app, timeout=30)
    except OSError:
        return 0.0
    answered, number = 0, 2
    end = time.monotonic() + seconds
    start = time.monotonic()
    with connection:
        try:
            while time.monotonic() < end:
                stream.write(b"".join((TODAY % (number + at)).encode() + b"\n" for at in range(200)))
                stream.flush()
                number += 200
                for _ in range(200):
                    if not stream.readline():
                        return answered / (time.monotonic() - start)
                    answered += 1
        except OSError:
            pass
    return answered / (time.monotonic() - start)


def timed_fresh_call(app, timeout=30.0):
    start = time.monotonic()
    try:
        connection, stream = socket_session(app, timeout=timeout)
        with connection:
            stream.write((TODAY % 2).encode() + b"\n")
            stream.flush()
            return time.monotonic() - start if stream.readline() else None
    except OSError:
        return None


def form_waiters(binary, fixtures, count, mebibytes, seconds=10):
    """`count` sessions each waiting on one read of a `mebibytes` MiB note, beside a pipelining neighbour."""
    folder = tempfile.TemporaryDirectory(prefix="door-forms-")
    notes = waiting_notes(mebibytes)
    app = App(binary, fixtures_with_notes(fixtures, folder.name, notes), "open")
    try:
        heal(app, "note-small")
        rest = threads_of(app.process.pid)
        idle, idle_stream = socket_session(app, timeout=30)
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
            try:
                idle_stream.write((TOOLS_LIST % (number + 100)).encode() + b"\n")
                idle_stream.flush()
                answered = idle_stream.readline()
            except OSError:
                answered = None
            if answered:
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
    notes = waiting_notes(64)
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
        app.discard()
        folder.cleanup()


class ThreadPeak(Background):
    """The most threads the process `pid` had, looked at every 50 ms until stopped or it ended."""

    def __init__(self, pid):
        self.pid, self.most = pid, 0
        self.start()

    def run(self):
        while not self.stop_flag.wait(0.05):
            try:
                self.most = max(self.most, threads_of(self.pid))
            except OSError:
                return


def system_words_in(text):
    """The first errno's text found in `text`, or None."""
    return next((words for words in SYSTEM_WORDS if words in text), None)


class Answers(SelectedReads):
    """What sessions that each wrote initialize (id 1) and one call (id 2) were answered, read as it comes, at
    most `keep` bytes of each: a session whose call's answer outgrows that began a large answer and is closed."""

    def __init__(self, sessions, keep=65536):
        self.selector = selectors.DefaultSelector()
        for connection in sessions:
            self.selector.register(connection, selectors.EVENT_READ, [b""])
        self.keep = keep
        self.kinds = {"system words": 0, "a sentence": 0, "began the note": 0, "closed unanswered": 0, "other": 0}
        self.first = {}

    def take(self, connection, kept):
        try:
            part = connection.recv(self.keep)
        except BlockingIOError:
            return
        except OSError:
            part = b""
        if not part:
            self.done(connection, "closed unanswered", "")
            return
        kept[0] += part
        while b"\n" in kept[0]:
            line, _, kept[0] = kept[0].partition(b"\n")
            kind, words = self.judge(line)
            if kind is not None:
                self.done(connection, kind, words)
                return
        if len(kept[0]) > self.keep:
            self.done(connection, "began the note", "")

    def judge(self, line):
        """How one answer line is taken: None for the initialize's result, else its kind and its words."""
        try:
            message = json.loads(line)
        except ValueError:
            return "other", line[:200].decode("utf-8", "replace")
        if message.get("id") == 1 and "result" in message:
            return None, ""
        if "error" in message:
            words = str(message["error"].get("message", ""))
        else:
            content = message.get("result", {}).get("content") or [{}]
            words = str(content[0].get("text", ""))
            if not message.get("result", {}).get("isError"):
                return "other", words[:200]
        return ("system words" if system_words_in(words) else "a sentence"), words[:200]

    def done(self, connection, kind, words):
        self.kinds[kind] += 1
        if words:
            self.first.setdefault(kind, words)
        self.selector.unregister(connection)
        connection.close()

    def close(self):
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


@contextlib.contextmanager
def connecting_as(uid, gid):
    """This script's effective user and group are `uid` and `gid` meanwhile: the connections it opens are that
    user's to the app it serves (which takes only its own user's), while its tasks still count as root's."""
    os.setegid(gid)
    os.seteuid(uid)
    try:
        yield
    finally:
        os.seteuid(0)
        os.setegid(0)


def form_stop_nproc(binary, fixtures, tasks=300, count=2000, user="nobody", read_for=20.0, patience=30.0):
    """The app run as `user` under a task limit of `tasks`; `count` sessions each waiting on one read of a
    64 MiB note; their answers read for `read_for` seconds, then SIGTERM, the answers still read: how the calls
    were answered, the app's threads, its log's system words and how long it took to end (`patience` at most)."""
    if os.geteuid() != 0:
        raise RuntimeError("this form runs the app as %s, which needs root" % user)
    account = pwd.getpwnam(user)
    folder = tempfile.TemporaryDirectory(prefix="door-forms-")
    notes = waiting_notes(64)
    copy = fixtures_with_notes(fixtures, folder.name, notes)
    hand_over(folder.name, account.pw_uid, account.pw_gid)
    prefix = ["prlimit", "--nproc=%d" % tasks, "setpriv", "--reuid=%d" % account.pw_uid,
              "--regid=%d" % account.pw_gid, "--clear-groups"]
    app = App(binary, copy, "open", prefix=prefix, owner=(account.pw_uid, account.pw_gid))
    answers = None
    try:
        with connecting_as(account.pw_uid, account.pw_gid):
            heal(app, "note-small")
        rest = threads_of(app.process.pid)
        peak = ThreadPeak(app.process.pid)
        with connecting_as(account.pw_uid, account.pw_gid):
            sessions = waiting_sessions(app, count, "note-big")
        answers = Answers(sessions)
        answers.read(read_for)
        waiting = answers.pending()
        start = time.monotonic()
        app.process.send_signal(signal.SIGTERM)
        while app.process.poll() is None and time.monotonic() < start + patience:
            answers.read(0.05)
        ended = ("ended in %.2f s" % (time.monotonic() - start) if app.process.poll() is not None
                 else "did not end in %.0f s" % patience)
        answers.read(1)
        peak.stop()
        app.log.seek(0)
        logged = [line for line in app.log.read().splitlines() if system_words_in(line)]
        return ("%d sessions under %d tasks as %s: calls answered in system words %d, in a sentence %d, began the "
                "note %d, closed unanswered %d, other %d, unanswered %d (%d still waiting at SIGTERM); threads at "
                "rest %d, at most %d; log lines in system words %d; SIGTERM: %s%s" % (
                    count, tasks, user, answers.kinds["system words"], answers.kinds["a sentence"],
                    answers.kinds["began the note"], answers.kinds["closed unanswered"], answers.kinds["other"],
                    answers.pending(), waiting, rest, peak.most, len(logged), ended,
                    "".join("; first %s: %s" % (kind, words) for kind, words in answers.first.items()) +
                    ("; first log line: " + logged[0][:300] if logged else "")))
    finally:
        if answers is not None:
            answers.close()
        app.discard()
        folder.cleanup()
