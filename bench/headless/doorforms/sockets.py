"""Socket sessions and caps: a fresh bridge and an idle session beside socket connections held or left unread.
  socket-cap, -4096         as many socket connections held as this script may open (the app's cap and the
                            kernel's queue beyond), re-opened, beside a fresh bridge's initialize and
                            calendar_today; the second with the app's descriptor limit at 4,096;
  unread-20, -200, -1000    socket sessions pipelining mail_list calls and reading nothing, beside a fresh bridge
                            and an idle session's tools/list: their times, and the peak memory;
  unread-50x1050, -50x2000  that many socket sessions each writing its initialize and 50 mail_list calls and
                            reading nothing, beside a fresh session's call, an idle session's call and a fresh
                            bridge's initialize, at once: their times, and the peak memory;
  churn-20000               a busy loop on every core, and three times 20,000 socket sessions that connect,
                            call and close: the next socket client's time after each;
  churn-busy-8              the same beside eight busy loops, whatever the cores;
  unread-50x1050-busy, -50x2000-busy  unread-50x1050 and -50x2000 beside eight busy loops: the same times.
"""

import multiprocessing
import os
import resource
import selectors
import socket
import threading
import time

from .common import (App, Background, INITIALIZE, MAIL_LIST, TODAY, TOOLS_LIST, Watchdog, bridge_calls, busy_loops,
                     descriptors, ended_connections, fresh_bridge, socket_session, spread, status_megabytes)


class SocketHolders(Background):
    """Up to `count` socket connections that never initialize, kept open on a thread of their own; any the app
    closes is opened again at once, as far as the kernel's queue takes new ones."""

    def __init__(self, app, count):
        self.app, self.count, self.reopened, self.opened, self.live = app, count, 0, 0, 0
        self.start()

    def open_one(self, selector):
        """Whether a connection was opened: not when the kernel's queue is full."""
        connection = socket.socket(socket.AF_UNIX)
        connection.setblocking(False)
        try:
            connection.connect(self.app.socket_path)
        except OSError:
            connection.close()
            return False
        selector.register(connection, selectors.EVENT_READ)
        self.live += 1
        return True

    def run(self):
        selector = selectors.DefaultSelector()
        while self.opened < self.count and not self.stop_flag.is_set():
            if self.open_one(selector):
                self.opened += 1
            else:
                time.sleep(0.01)
        while not self.stop_flag.is_set():
            self.live -= ended_connections(selector)
            while self.live < self.count and self.open_one(selector):
                self.reopened += 1
        for key in list(selector.get_map().values()):
            key.fileobj.close()


def form_socket_cap(binary, fixtures, seconds, app_limit=None):
    """A local program holds as many socket connections as it may open (the app's cap and the kernel's queue
    beyond); a fresh bridge's initialize and calendar_today, again and again."""
    soft, _ = resource.getrlimit(resource.RLIMIT_NOFILE)
    app = App(binary, fixtures, "open", nofile=app_limit)
    try:
        holders = SocketHolders(app, soft - 64)
        deadline = time.monotonic() + 60
        while holders.opened < holders.count and time.monotonic() < deadline:
            time.sleep(0.2)
        time.sleep(2)
        times, failed = [], 0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            failed += fresh_bridge(app, times)
        holders.stop()
        return "%d held: fresh bridges %d: %s, failed %d (holders re-opened %d)" % (
            holders.opened, len(times), spread(times), failed, holders.reopened)
    finally:
        app.stop()


def form_unread(binary, fixtures, seconds, sessions):
    """`sessions` socket sessions each pipelining 1,000 mail_list calls and reading nothing, beside a fresh
    bridge's calendar_today and an idle session's tools/list, again and again: the worst times, and memory."""
    app = App(binary, fixtures, "open")
    try:
        idle, idle_stream = socket_session(app)
        unread = []
        for _ in range(sessions):
            connection, _ = socket_session(app)
            connection.setblocking(False)
            calls = b"".join((MAIL_LIST % (number + 2)).encode() + b"\n" for number in range(1000))
            try:
                connection.send(calls)
            except BlockingIOError:
                pass
            unread.append(connection)
        time.sleep(3)
        bridges, lists, failed = [], [], 0
        number = 100
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            failed += fresh_bridge(app, bridges)
            start = time.monotonic()
            idle_stream.write((TOOLS_LIST % number).encode() + b"\n")
            idle_stream.flush()
            number += 1
            if idle_stream.readline():
                lists.append(time.monotonic() - start)
            else:
                failed += 1
        peak = status_megabytes(app.process.pid, "VmHWM")
        for connection in unread:
            connection.close()
        idle.close()
        return "fresh bridges %d: %s; idle session's tools/list %d: %s; failed %d; peak rss %.0f MB" % (
            len(bridges), spread(bridges), len(lists), spread(lists), failed, peak)
    finally:
        app.stop()


def timed_socket_call(app, timeout):
    """A fresh socket session's seconds from connect to its calendar_today's answer, or None when it failed."""
    start = time.monotonic()
    try:
        with socket.socket(socket.AF_UNIX) as connection:
            connection.settimeout(timeout)
            connection.connect(app.socket_path)
            stream = connection.makefile("rwb")
            stream.write(INITIALIZE.encode() + b"\n" + (TODAY % 2).encode() + b"\n")
            stream.flush()
            if not stream.readline() or not stream.readline():
                return None
            return time.monotonic() - start
    except OSError:
        return None


def again_until(end, probe, times, failed, name, once_failed_stop=False):
    """`probe` again and again until `end`, at least once: its times added to `times`, the number that failed
    to `failed[name]`; after the first failure no more when `once_failed_stop`."""
    failed[name] = 0
    while True:
        took = probe()
        if took is None:
            failed[name] += 1
            if once_failed_stop:
                return
        else:
            times.append(took)
        if time.monotonic() >= end:
            return


def form_unread_crowd(binary, fixtures, seconds, sessions, calls=50, timeout=90.0, watchdog=6000, loops=0):
    """`sessions` socket sessions each writing its initialize and `calls` mail_list calls at once and reading
    nothing; beside them, at once and each again and again for `seconds` (at least once, each waited for up to
    `timeout`): a fresh session's calendar_today from connect to its answer, an idle session's calendar_today
    and a fresh bridge's initialize. Their times, and the peak memory; all of it beside `loops` busy loops."""
    with descriptors(sessions + 256), busy_loops(loops) as spinning:
        said = unread_crowd(App(binary, fixtures, "open"), seconds, sessions, calls, timeout, watchdog)
        return "%d busy loops; %s" % (len(spinning), said) if loops else said


def unread_crowd(app, seconds, sessions, calls, timeout, watchdog):
    guard = Watchdog(app, watchdog)
    unread = []
    try:
        idle, idle_stream = socket_session(app)
        idle.settimeout(timeout)
        lines = INITIALIZE.encode() + b"\n" + b"".join(
            (MAIL_LIST % (number + 2)).encode() + b"\n" for number in range(calls))
        for _ in range(sessions):
            connection = socket.socket(socket.AF_UNIX)
            connection.settimeout(10)
            try:
                connection.connect(app.socket_path)
            except OSError:
                connection.close()
                continue
            connection.setblocking(False)
            try:
                connection.send(lines)
            except OSError:
                pass
            unread.append(connection)
        time.sleep(3)
        numbers = iter(range(1000, 1 << 30))

        def idle_call():
            start = time.monotonic()
            try:
                idle_stream.write((TODAY % next(numbers)).encode() + b"\n")
                idle_stream.flush()
                if idle_stream.readline():
                    return time.monotonic() - start
            except OSError:
                pass
            return None

        end = time.monotonic() + seconds
        fresh, idle_calls, bridges, failed = [], [], [], {}
        threads = [
            threading.Thread(target=again_until, args=(end, lambda: timed_socket_call(app, timeout), fresh, failed,
                                                       "fresh")),
            # Once one call was not answered, the idle session's next answer would be taken for it.
            threading.Thread(target=again_until, args=(end, idle_call, idle_calls, failed, "idle", True)),
            threading.Thread(target=again_until, args=(end, lambda: bridge_calls(app, [INITIALIZE], timeout),
                                                       bridges, failed, "bridge"))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        guard.stop()
        if guard.fired:
            return "%d sessions of %d unread calls: killed by the watchdog past %d MB" % (sessions, calls, watchdog)
        return ("%d sessions of %d unread calls (%d connected): fresh sessions' calls %d: %s, failed %d; idle "
                "session's calls %d: %s, failed %d; bridges' initialize %d: %s, failed %d; peak rss %.0f MB" % (
                    sessions, calls, len(unread), len(fresh), spread(fresh), failed["fresh"], len(idle_calls),
                    spread(idle_calls), failed["idle"], len(bridges), spread(bridges), failed["bridge"],
                    status_megabytes(app.process.pid, "VmHWM")))
    finally:
        if guard.thread.is_alive():
            guard.stop()
        for connection in unread:
            connection.close()
        app.stop()


def churn_sessions(path, count, failed):
    """In a process of its own: `count` socket sessions one after another, each connecting, sending its
    initialize and a calendar_today, and closing once the initialize was answered, without waiting for the
    call's answer; those that failed counted in `failed`."""
    lines = INITIALIZE.encode() + b"\n" + (TODAY % 2).encode() + b"\n"
    for _ in range(count):
        try:
            with socket.socket(socket.AF_UNIX) as connection:
                connection.settimeout(30)
                connection.connect(path)
                connection.sendall(lines)
                data = b""
                while b"\n" not in data:
                    part = connection.recv(65536)
                    if not part:
                        raise ConnectionError("closed before the initialize's answer")
                    data += part
        except (OSError, ConnectionError):
            with failed.get_lock():
                failed.value += 1


def form_churn(binary, fixtures, sessions=20000, rounds=3, workers=4, loops=None):
    """`loops` busy loops (one on every core when None); `rounds` times, `sessions` socket sessions that
    connect, call and close (from `workers` processes at once), then the next socket client's time from connect
    to its call's answer."""
    with busy_loops(loops or os.cpu_count() or 1) as spinning:
        app = App(binary, fixtures, "open")
        try:
            context = multiprocessing.get_context("spawn")
            failed = context.Value("q", 0)
            nexts, took = [], []
            for _ in range(rounds):
                start = time.monotonic()
                processes = [context.Process(target=churn_sessions,
                                             args=(app.socket_path, sessions // workers, failed))
                             for _ in range(workers)]
                for process in processes:
                    process.start()
                for process in processes:
                    process.join()
                took.append(time.monotonic() - start)
                nexts.append(timed_socket_call(app, 60))
            answered = [each for each in nexts if each is not None]
            return ("%d busy loops; %d rounds of %d connect-call-close sessions (%s s each, %d failed): the next "
                    "socket client's call %s; worst %s" % (
                        len(spinning), rounds, sessions // workers * workers, ", ".join("%.1f" % each for each in took),
                        failed.value, ", ".join("failed" if each is None else "%.3f s" % each for each in nexts),
                        "%.3f s" % max(answered) if answered else "none answered"))
        finally:
            app.stop()
