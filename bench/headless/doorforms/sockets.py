"""Socket sessions and caps: a fresh bridge and an idle session beside socket connections held or left unread.
  socket-cap, -4096         as many socket connections held as this script may open (the app's cap and the
                            kernel's queue beyond), re-opened, beside a fresh bridge's initialize and
                            calendar_today; the second with the app's descriptor limit at 4,096;
  unread-20, unread-200     socket sessions pipelining mail_list calls and reading nothing, beside a fresh bridge
                            and an idle session's tools/list: their times, and the peak memory.
"""

import resource
import selectors
import socket
import time

from .common import App, Background, MAIL_LIST, TOOLS_LIST, fresh_bridge, socket_session, spread, status_megabytes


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
            for key, _ in selector.select(timeout=0.05):
                try:
                    gone = not key.fileobj.recv(65536)
                except BlockingIOError:
                    gone = False
                except OSError:
                    gone = True
                if gone:
                    selector.unregister(key.fileobj)
                    key.fileobj.close()
                    self.live -= 1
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
