#!/usr/bin/env python3
"""Measures the HTTP door and the socket under the loads that once shut them, side by side for several builds.

Each build's `Quorvel` runs headless on the demo fixtures in a private folder of its own, with the local address
on, and meets in turn (builds alternating, each form run on every build before the next form) the forms below,
one module of doorforms/ for each family; each module's docstring says what its forms are:
  heads.py       HTTP holders and heads: silent-*, late-heads, drippers-*, pieces-300, reopeners-*, loris-300,
                 head-parts-*, young-10000;
  bodies.py      bodies and crowds: dribble-300, bodies-24, crowd-300, pipelined-bodies-256, slow-upload;
  sockets.py     socket sessions and caps: socket-cap, socket-cap-4096, unread-*, churn-20000, churn-busy-8,
                 unread-50x1050-busy, unread-50x2000-busy;
  answers.py     answers and memory: healed-*, readers, large-reader, answers-*, small-beside-holders,
                 honest-makers-*, batch-*, reads-in-order-16x200;
  closes.py      closes: socket-closes-15000, http-closes-3000;
  pipelined.py   pipelined calls: pipelined, pipelined-pings, pipelined-http;
  bridges.py     bridges at a socket cap and starting the app: bridge-full-cap, bridge-churned-cap,
                 cap-2048-reopeners-16000, cap-4096-reopeners-16000, racing-starts-50;
  waiters.py     calls waiting for the answers' turn: waiters-*, stop-beside-waiters, stop-nproc-300;
  descriptors.py descriptor floods beside honest sessions: fds-flood-heads, fds-flood-503-kept,
                 fds-flood-mixed-4096, fds-flood-mixed-1024;
  stops.py       stops beside readers, waiters, answers held unread and a started program: stop-readers-*,
                 stop-unread-200, stop-made-300, stop-made-http-50, stop-shortcut;
  line.py        the answers' line beside holders that close or trickle, and a crowd of readers:
                 line-holders-close, line-trickle, line-readers-100x8, line-readers-100x8-http.
It prints one line a form and build: what was served, what failed, and the rate where it is one.

usage: door_forms.py [--seconds N] [--rounds N] [--fixtures DIR] [--forms a,b] LABEL=PATH/TO/Quorvel [LABEL=PATH ...]
"""

import argparse
import os
import resource

from doorforms import (answers, bodies, bridges, closes, descriptors, heads, line, pipelined, sockets, stops,
                       waiters)

from doorforms.answers import (form_batch, form_healed, form_honest_reads, form_large_answers, form_large_reader,
                               form_readers, form_reads_in_order, form_small_beside_holders)
from doorforms.bodies import form_bodies, form_crowd, form_dribble, form_pipelined_bodies, form_slow_upload
from doorforms.bridges import form_bridge_churned_cap, form_bridge_full_cap, form_cap_reopeners, form_racing_starts
from doorforms.closes import form_http_closes, form_socket_closes
from doorforms.descriptors import form_flood_answered_kept, form_flood_heads, form_flood_mixed
from doorforms.line import form_holders_close, form_line_trickle, form_readers_crowd
from doorforms.heads import (form_drippers, form_flood, form_head_parts, form_late_heads, form_loris, form_reopeners,
                             form_silent, form_trickle)
from doorforms.pipelined import form_pipelined, form_pipelined_http
from doorforms.sockets import form_churn, form_socket_cap, form_unread, form_unread_crowd
from doorforms.stops import (form_stop_made, form_stop_made_http, form_stop_readers, form_stop_shortcut,
                             form_stop_unread)
from doorforms.waiters import form_stop_beside_waiters, form_stop_nproc, form_waiters


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\nusage:")[0], formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="The forms, family by family:\n\n" + "\n".join(
            family.__name__.split(".")[-1] + ".py: " + family.__doc__ for family in (
                heads, bodies, sockets, answers, closes, pipelined, bridges, waiters, descriptors, stops, line)))
    parser.add_argument("--seconds", type=float, default=10, help="how long each form runs (default 10)")
    parser.add_argument("--fixtures", default=os.path.join(os.path.dirname(__file__), "../../fixtures/demo"))
    parser.add_argument("--rounds", type=int, default=10, help="rounds of the stop-readers-* forms (default 10)")
    parser.add_argument("--forms", default="", help="comma-separated names of the forms to run (default all)")
    parser.add_argument("builds", nargs="+", metavar="LABEL=PATH", help="a label and a Quorvel binary")
    arguments = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(max(soft, 16384), hard), hard))
    builds = []
    for build in arguments.builds:
        label, separator, path = build.partition("=")
        if not separator or not os.access(path, os.X_OK):
            parser.error("not LABEL=PATH to an executable Quorvel: " + build)
        builds.append((label, path))
    fixtures = os.path.abspath(arguments.fixtures)
    forms = [
        ("silent-256", lambda binary: form_silent(binary, fixtures, arguments.seconds, 256)),
        ("silent-1000", lambda binary: form_silent(binary, fixtures, arguments.seconds, 1000)),
        ("dribble-300", lambda binary: form_dribble(binary, fixtures, arguments.seconds)),
        ("bodies-24", lambda binary: form_bodies(binary, fixtures, arguments.seconds)),
        ("pipelined", lambda binary: form_pipelined(binary, fixtures)),
        ("late-heads", lambda binary: form_late_heads(binary, fixtures, arguments.seconds)),
        ("crowd-300", lambda binary: form_crowd(binary, fixtures, arguments.seconds)),
        ("pipelined-bodies-256", lambda binary: form_pipelined_bodies(binary, fixtures, arguments.seconds)),
        ("healed-64", lambda binary: form_healed(binary, fixtures, 64)),
        ("healed-256", lambda binary: form_healed(binary, fixtures, 256)),
        ("socket-closes-15000", lambda binary: form_socket_closes(binary, fixtures)),
        ("http-closes-3000", lambda binary: form_http_closes(binary, fixtures)),
        ("readers", lambda binary: form_readers(binary, fixtures)),
        ("slow-upload", lambda binary: form_slow_upload(binary, fixtures)),
        ("drippers-300", lambda binary: form_trickle(binary, fixtures, arguments.seconds, 300, 1, 0.9)),
        ("drippers-1000", lambda binary: form_trickle(binary, fixtures, arguments.seconds, 1000, 1, 0.9)),
        ("drippers-64", lambda binary: form_trickle(binary, fixtures, arguments.seconds, 64, 1, 0.9)),
        ("pieces-300", lambda binary: form_trickle(binary, fixtures, arguments.seconds, 300, 8, 0.5)),
        ("reopeners-300", lambda binary: form_reopeners(binary, fixtures, arguments.seconds)),
        ("loris-300", lambda binary: form_loris(binary, fixtures)),
        ("socket-cap", lambda binary: form_socket_cap(binary, fixtures, arguments.seconds)),
        ("socket-cap-4096", lambda binary: form_socket_cap(binary, fixtures, arguments.seconds, 4096)),
        ("unread-20", lambda binary: form_unread(binary, fixtures, arguments.seconds, 20)),
        ("unread-200", lambda binary: form_unread(binary, fixtures, arguments.seconds, 200)),
        ("large-reader", lambda binary: form_large_reader(binary, fixtures, arguments.seconds)),
        ("answers-16x200", lambda binary: form_large_answers(binary, fixtures, 16, 200)),
        ("answers-64x64", lambda binary: form_large_answers(binary, fixtures, 64, 64)),
        ("answers-64x64-socket", lambda binary: form_large_answers(binary, fixtures, 64, 64, "socket")),
        ("pipelined-pings", lambda binary: form_pipelined(binary, fixtures, line='{"jsonrpc":"2.0","id":%d,"method":"ping"}',
                                                          what="pings")),
        ("pipelined-http", lambda binary: form_pipelined_http(binary, fixtures)),
        ("bridge-full-cap", lambda binary: form_bridge_full_cap(binary, fixtures)),
        ("bridge-churned-cap", lambda binary: form_bridge_churned_cap(binary, fixtures)),
        ("head-parts-1.0", lambda binary: form_head_parts(binary, fixtures, 1.0)),
        ("head-parts-1.5", lambda binary: form_head_parts(binary, fixtures, 1.5)),
        ("small-beside-holders", lambda binary: form_small_beside_holders(binary, fixtures)),
        ("honest-makers-2", lambda binary: form_honest_reads(binary, fixtures, 2, "http")),
        ("honest-makers-8", lambda binary: form_honest_reads(binary, fixtures, 8, "http")),
        ("honest-makers-2-socket", lambda binary: form_honest_reads(binary, fixtures, 2, "socket")),
        ("honest-makers-8-socket", lambda binary: form_honest_reads(binary, fixtures, 8, "socket")),
        ("unread-50x1050", lambda binary: form_unread_crowd(binary, fixtures, arguments.seconds, 1050)),
        ("unread-50x2000", lambda binary: form_unread_crowd(binary, fixtures, arguments.seconds, 2000)),
        ("batch-16x200", lambda binary: form_batch(binary, fixtures, 1)),
        ("batch-16x200-8", lambda binary: form_batch(binary, fixtures, 8)),
        ("young-10000", lambda binary: form_flood(binary, fixtures, arguments.seconds, 10000, b"P",
                                                  "young re-openers")),
        ("reopeners-20000", lambda binary: form_flood(binary, fixtures, arguments.seconds, 20000, b"", "holders")),
        ("unread-1000", lambda binary: form_unread(binary, fixtures, arguments.seconds, 1000)),
        ("churn-20000", lambda binary: form_churn(binary, fixtures)),
        ("waiters-2000", lambda binary: form_waiters(binary, fixtures, 2000, 64, arguments.seconds)),
        ("waiters-5000", lambda binary: form_waiters(binary, fixtures, 5000, 64, arguments.seconds)),
        ("waiters-300x8", lambda binary: form_waiters(binary, fixtures, 300, 8, arguments.seconds)),
        ("waiters-2000x8", lambda binary: form_waiters(binary, fixtures, 2000, 8, arguments.seconds)),
        ("waiters-5000x8", lambda binary: form_waiters(binary, fixtures, 5000, 8, arguments.seconds)),
        ("waiters-300x12", lambda binary: form_waiters(binary, fixtures, 300, 12, arguments.seconds)),
        ("waiters-2000x12", lambda binary: form_waiters(binary, fixtures, 2000, 12, arguments.seconds)),
        ("waiters-5000x12", lambda binary: form_waiters(binary, fixtures, 5000, 12, arguments.seconds)),
        ("stop-beside-waiters", lambda binary: form_stop_beside_waiters(binary, fixtures)),
        ("stop-nproc-300", lambda binary: form_stop_nproc(binary, fixtures, 300)),
        ("reads-in-order-16x200", lambda binary: form_reads_in_order(binary, fixtures, 16, 200)),
        ("drippers-2500", lambda binary: form_drippers(binary, fixtures, arguments.seconds, 2500)),
        ("drippers-6000", lambda binary: form_drippers(binary, fixtures, arguments.seconds, 6000)),
        ("drippers-2500-4.9", lambda binary: form_drippers(binary, fixtures, arguments.seconds, 2500, every=4.9)),
        ("drippers-6000-4.9", lambda binary: form_drippers(binary, fixtures, arguments.seconds, 6000, every=4.9)),
        ("cap-2048-reopeners-16000", lambda binary: form_cap_reopeners(binary, fixtures, 4096, 16000)),
        ("cap-4096-reopeners-16000", lambda binary: form_cap_reopeners(binary, fixtures, 7168, 16000)),
        ("churn-busy-8", lambda binary: form_churn(binary, fixtures, loops=8)),
        ("unread-50x1050-busy", lambda binary: form_unread_crowd(binary, fixtures, arguments.seconds, 1050,
                                                                 loops=8)),
        ("unread-50x2000-busy", lambda binary: form_unread_crowd(binary, fixtures, arguments.seconds, 2000,
                                                                 loops=8)),
        ("racing-starts-50", lambda binary: form_racing_starts(binary, fixtures, 50, 9)),
        ("fds-flood-heads", lambda binary: form_flood_heads(binary, fixtures, arguments.seconds)),
        ("fds-flood-503-kept", lambda binary: form_flood_answered_kept(binary, fixtures, arguments.seconds)),
        ("fds-flood-mixed-4096", lambda binary: form_flood_mixed(binary, fixtures, arguments.seconds)),
        ("fds-flood-mixed-1024", lambda binary: form_flood_mixed(binary, fixtures, arguments.seconds, 1024)),
        ("stop-readers-socket", lambda binary: form_stop_readers(binary, fixtures, 16, 0, arguments.rounds)),
        ("stop-readers-mixed", lambda binary: form_stop_readers(binary, fixtures, 8, 8, arguments.rounds)),
        ("stop-unread-200", lambda binary: form_stop_unread(binary, fixtures, 200)),
        ("stop-made-300", lambda binary: form_stop_made(binary, fixtures, 300)),
        ("stop-made-http-50", lambda binary: form_stop_made_http(binary, fixtures, 50)),
        ("stop-shortcut", lambda binary: form_stop_shortcut(binary, fixtures)),
        ("line-holders-close", lambda binary: form_holders_close(binary, fixtures, arguments.rounds)),
        ("line-trickle", lambda binary: form_line_trickle(binary, fixtures)),
        ("line-readers-100x8", lambda binary: form_readers_crowd(binary, fixtures)),
        ("line-readers-100x8-http", lambda binary: form_readers_crowd(binary, fixtures, http=True)),
    ]
    chosen = [name for name in arguments.forms.split(",") if name]
    unknown = [name for name in chosen if name not in dict(forms)]
    if unknown:
        parser.error("no such form: " + ", ".join(unknown))
    for name, run in forms:
        if chosen and name not in chosen:
            continue
        for label, binary in builds:
            try:
                print("%-12s %-8s %s" % (name, label, run(binary)), flush=True)
            except Exception as error:  # a build that cannot run a form says so and the rest go on
                print("%-12s %-8s error: %s" % (name, label, error), flush=True)


if __name__ == "__main__":
    main()
