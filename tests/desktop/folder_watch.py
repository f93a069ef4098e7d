#!/usr/bin/python3
"""What a file manager shows of a folder after a run: the folder watched through GIO's
folder monitor (what file managers build their views on), with and without its pairing of
moves, while the real run encrypts and then decrypts its files. Each watcher feeds two
views, as two kinds of file manager keep them: one where a rename onto a name that is
shown replaces that entry, one where it adds a second entry of that name. After each run
every view must list exactly the folder's files, each with what the file is now (its inode,
size and modification time), not what it was when the view last looked.

folder_watch.py BATCH_RUNNER"""
import os
import subprocess
import sys
import tempfile

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

runner = sys.argv[1]
failures = []


def look(path):
    try:
        status = os.stat(path)
    except FileNotFoundError:
        return None
    return (status.st_ino, status.st_size, status.st_mtime_ns)


class View:
    """A file manager's list of the folder, kept from the monitor's events alone: an entry
    is looked at again when the monitor says it was made or changed; a rename carries the
    entry as it was."""

    def __init__(self, folder, replaces):
        self.folder = folder
        self.replaces = replaces
        self.entries = [[name, look(os.path.join(folder, name))] for name in os.listdir(folder)]

    def find(self, name):
        return next((entry for entry in self.entries if entry[0] == name), None)

    def seen(self, name):
        info = look(os.path.join(self.folder, name))
        if info is None:
            return
        entry = self.find(name)
        if entry:
            entry[1] = info
        else:
            self.entries.append([name, info])

    def gone(self, name):
        entry = self.find(name)
        if entry:
            self.entries.remove(entry)

    def renamed(self, old, new):
        entry = self.find(old)
        if entry is None:
            self.seen(new)
            return
        if self.replaces:
            self.entries = [e for e in self.entries if e[0] != new]
        entry[0] = new

    def event(self, kind, name, other):
        E = Gio.FileMonitorEvent
        if kind in (E.CREATED, E.CHANGED, E.CHANGES_DONE_HINT, E.ATTRIBUTE_CHANGED, E.MOVED_IN):
            self.seen(name)
        elif kind in (E.DELETED, E.MOVED_OUT):
            self.gone(name)
        elif kind == E.RENAMED:
            self.renamed(name, other)

    def differences(self):
        shown = sorted((name, info) for name, info in self.entries)
        there = sorted(
            (name, look(os.path.join(self.folder, name))) for name in os.listdir(self.folder)
        )
        return [] if shown == there else [("shown", shown), ("there", there)]


def watch_run(folder, way, names, views_of):
    monitors = []
    events = []
    last = [GLib.get_monotonic_time()]
    for flags in (Gio.FileMonitorFlags.WATCH_MOVES, Gio.FileMonitorFlags.NONE):
        monitor = Gio.File.new_for_path(folder).monitor_directory(flags, None)
        monitor.set_rate_limit(0)
        views = views_of[flags]

        def changed(_monitor, file, other, kind, views=views):
            last[0] = GLib.get_monotonic_time()
            name = file.get_basename()
            other_name = other.get_basename() if other else None
            events.append((kind.value_nick, name, other_name))
            for view in views:
                view.event(kind, name, other_name)

        monitor.connect("changed", changed)
        monitors.append(monitor)
    loop = GLib.MainLoop()
    run = subprocess.Popen([runner, way, folder, "8BADF00D", *names])

    def settled():
        # Until the run has ended and the monitors have been quiet for a second.
        if run.poll() is None or GLib.get_monotonic_time() - last[0] < 1_000_000:
            return True
        loop.quit()
        return False

    GLib.timeout_add(50, settled)
    GLib.timeout_add_seconds(120, loop.quit)
    loop.run()
    if run.wait() != 0:
        failures.append(f"{way}: the run failed ({run.returncode})")
    return events


with tempfile.TemporaryDirectory() as top:
    folder = os.path.join(top, "photos")
    os.mkdir(folder)
    names = [f"photo{number:02}.jpg" for number in range(20)]
    for number, name in enumerate(names):
        with open(os.path.join(folder, name), "wb") as file:
            file.write(bytes([number]) * (4096 + number))
    for way in ("encrypt", "decrypt"):
        views_of = {
            flags: [View(folder, replaces=True), View(folder, replaces=False)]
            for flags in (Gio.FileMonitorFlags.WATCH_MOVES, Gio.FileMonitorFlags.NONE)
        }
        events = watch_run(folder, way, names, views_of)
        if not events:
            failures.append(f"{way}: the monitors saw nothing")
        for flags, views in views_of.items():
            for view in views:
                kind = "moves paired" if flags else "moves unpaired"
                how = "a rename replaces" if view.replaces else "a rename adds"
                for label, listing in view.differences():
                    failures.append(f"{way}, {kind}, {how}: {label} {listing[:6]}")

if failures:
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1)
print("every view lists the folder's files as they are, after an encryption and a decryption")
