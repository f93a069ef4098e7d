#!/usr/bin/python3
"""The program as a screen reader meets it.

Starts a private session bus, an X server and the AT-SPI bus of their own, runs the
program there with Qt's accessibility bridge, and reads its accessible tree: every page's
controls with their names and roles, then a walk that produces a key, encrypts and
decrypts through accessible actions alone (a press through the action interface, text set
through the editable text interface), checked on disk as the walk by mouse is. On the way
it listens for what the program says to the screen reader without moving the focus: the
produced key, how many files were chosen and how a run ended. Last it presses Encrypt and
Cancel during a run of many files, whose flushes FLUSH_HOLD (preloaded into the program)
holds until the walk lets them go: both wait for the run, which ends whole, and Cancel then
ends the program.

    accessibility_walk.py PROGRAM FLUSH_HOLD

Exits 77 (skipped) with the reason where a tool is missing; under CI=true that fails.
"""

import ctypes
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
TIMEOUT_S = 20.0  # for any one thing to appear in the tree
POLL_S = 0.05

BUS_CONFIGURATION = """<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
REGISTRY = "/usr/libexec/at-spi2-registryd"


class WalkFailure(Exception):
    pass


def missing(reason):
    if os.environ.get("CI") == "true":
        print(f"FAILED: {reason} (CI needs every tool of this test)")
        sys.exit(1)
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def check(condition, what):
    if not condition:
        raise WalkFailure(what)


def take_events():
    """Hands the events that have come in to their listeners."""
    from gi.repository import GLib

    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, probe, timeout=TIMEOUT_S):
    """Polls `probe` until it gives a true value, and returns that value."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        take_events()
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # the tree changes under the reader
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise WalkFailure(f"timed out waiting for {what}{detail}")
        time.sleep(POLL_S)


def end_with_the_walk():
    """In the child: SIGTERM when the walk dies, however it dies (a timeout kills it)."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


LOW_DESCRIPTOR_LIMIT = 128  # a soft limit below the hard one, which the program raises


def start_with_a_low_descriptor_limit():
    end_with_the_walk()
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(LOW_DESCRIPTOR_LIMIT, hard), hard))


def open_files_limits(pid):
    """The soft and hard limit on open files of process `pid`."""
    with open(f"/proc/{pid}/limits") as limits:
        for line in limits:
            if line.startswith("Max open files"):
                soft, hard = line.split()[3:5]
                return soft, hard
    raise WalkFailure(f"/proc/{pid}/limits names no limit on open files")


class Services:
    """The daemons of the walk, ended in reverse order of their start."""

    def __init__(self):
        self.processes = []
        self.folder = tempfile.mkdtemp(prefix="corvane-a11y-")

    def start(self, arguments, preexec_fn=end_with_the_walk, **options):
        process = subprocess.Popen(arguments, preexec_fn=preexec_fn, **options)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def start_session_bus(services):
    configuration = os.path.join(services.folder, "bus.conf")
    with open(configuration, "w") as out:
        out.write(BUS_CONFIGURATION.format(folder=services.folder))
    daemon = services.start(
        ["dbus-daemon", f"--config-file={configuration}", "--nofork", "--nopidfile",
         "--print-address=1"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = daemon.stdout.readline().strip()
    if not address:
        raise WalkFailure("dbus-daemon gave no address")
    return address


def start_x_server(services):
    """An Xvfb of the walk's own; the display number it picked itself."""
    read_end, write_end = os.pipe()
    services.start(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
         "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as display:
        number = display.readline().strip()
    if not number:
        raise WalkFailure("Xvfb gave no display")
    return ":" + number


def session_bus_has(name):
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "NameHasOwner", GLib.Variant("(s)", (name,)),
                          None, Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


# -- Reading the tree ---------------------------------------------------------------------

class Tree:
    def __init__(self, pyatspi, program_pid, spoken):
        self.pyatspi = pyatspi
        self.pid = program_pid
        self.spoken = spoken

    def application(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.get_process_id() == self.pid:
                # What the program shows changes all the time: read it fresh each time.
                app.set_cache_mask(self.pyatspi.Atspi.Cache.NONE)
                app.clear_cache()
                return app
        return None

    def windows(self):
        app = self.application()
        if app is None:
            return []
        return [app.getChildAtIndex(i) for i in range(app.childCount)]

    def window(self, name):
        """The showing window of this name, waited for."""

        def probe():
            for window in self.windows():
                if window.name == name and has_state(self.pyatspi, window, "SHOWING"):
                    return window
            return None

        return wait_for(f'the window "{name}"', probe)

    def gone(self, name):
        wait_for(f'the window "{name}" to close',
                 lambda: all(window.name != name for window in self.windows()))


def role_of(accessible):
    """The role as pyatspi names it from its value. libatspi's own name for a role can
    change: 2.53 renamed "push button" to "button", the role staying the same."""
    import pyatspi

    return pyatspi.ROLE_NAMES.get(accessible.getRole(), accessible.getRoleName())


def children(accessible):
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def descendants(accessible):
    found = []
    for child in children(accessible):
        found.append(child)
        found.extend(descendants(child))
    return found


def has_state(pyatspi, accessible, state):
    return accessible.getState().contains(getattr(pyatspi, "STATE_" + state))


def find(window, role, name=None):
    """The one descendant of this role (and name), or None."""
    matches = [a for a in descendants(window)
               if role_of(a) == role and (name is None or a.name == name)]
    return matches[0] if len(matches) == 1 else None


def control(window, role, name=None):
    return wait_for(f'the {role} "{name}" in "{window.name}"', lambda: find(window, role, name))


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


class Spoken:
    """What the program says to the screen reader beside the focus, as Orca hears it: an
    announcement (Qt 6.8 and later), or an object of the notification role that shows
    (Qt 6.4), each by its text; and, in order with them, the windows that became
    active."""

    def __init__(self, pyatspi):
        self.heard = []  # ("said", text) or ("active", window name)
        pyatspi.Registry.registerEventListener(self.hear, "object:announcement",
                                               "object:state-changed:showing",
                                               "window:activate")

    def hear(self, event):
        try:
            if event.type == "object:announcement":
                if isinstance(event.any_data, str):
                    self.heard.append(("said", event.any_data))
            elif event.type == "window:activate":
                self.heard.append(("active", event.source.name))
            elif event.detail1 and role_of(event.source) == "notification":
                event.source.clear_cache()
                self.heard.append(("said", event.source.name))
        except Exception as error:  # the walk goes on; the missing word fails it
            print(f"unreadable event {event.type}: {error}")

    @property
    def said(self):
        return [text for kind, text in self.heard if kind == "said"]

    def clear(self):
        take_events()
        self.heard.clear()


def focused(tree):
    """The focused controls of the program's windows."""
    return [(window.name, role_of(a), a.name) for window in tree.windows()
            for a in descendants(window) if has_state(tree.pyatspi, a, "FOCUSED")]


def expect_said(tree, spoken, text, focus, once_active=None):
    """`text`, and nothing else, has been said since the last clear, with the focus left
    on `focus`; where `once_active` names the page, only after that page became the active
    window again, so that a screen reader reading the page that comes back does not cut the
    word short."""
    try:
        wait_for(f'"{text}" said', lambda: text in spoken.said)
    except WalkFailure:
        raise WalkFailure(f'the program said {spoken.said}, not "{text}"')
    check(spoken.said == [text], f'the program said {spoken.said}, not only "{text}"')
    if once_active is not None:
        before = spoken.heard[:spoken.heard.index(("said", text))]
        check(("active", once_active) in before,
              f'"{text}" was said before "{once_active}" was active again: {spoken.heard}')
    check(focused(tree) == focus, f"the focus moved from {focus} to {focused(tree)}")
    spoken.clear()


# -- Acting through the tree --------------------------------------------------------------

def act(accessible, *names):
    """Does the first of the named actions the control offers (press a button, toggle a
    radio button)."""
    actions = accessible.queryAction()
    offered = [actions.getName(i) for i in range(actions.nActions)]
    for name in names:
        if name in offered:
            check(actions.doAction(offered.index(name)), f'"{accessible.name}" refused {name}')
            return
    raise WalkFailure(f'"{accessible.name}" offers none of {names}, only {offered}')


def press(accessible):
    act(accessible, "Press")


def set_text(pyatspi, accessible, text):
    """Text as a user types it: into the control that has the focus."""
    check(accessible.queryComponent().grabFocus(), f'"{accessible.name}" refused the focus')
    wait_for(f'"{accessible.name}" focused', lambda: has_state(pyatspi, accessible, "FOCUSED"))
    check(accessible.queryEditableText().setTextContents(text),
          f'"{accessible.name}" refused its text')
    wait_for(f'"{accessible.name}" to hold "{text}"', lambda: text_of(accessible) == text)


def type_text(pyatspi, accessible, text):
    """Text typed key by key at the end of the field, as a screen reader user types."""
    check(accessible.queryComponent().grabFocus(), f'"{accessible.name}" refused the focus')
    wait_for(f'"{accessible.name}" focused', lambda: has_state(pyatspi, accessible, "FOCUSED"))
    editable = accessible.queryEditableText()
    for character in text:
        check(editable.insertText(len(text_of(accessible)), character, 1),
              f'"{accessible.name}" refused "{character}"')
    wait_for(f'"{accessible.name}" to hold "{text}"', lambda: text_of(accessible).endswith(text))


# -- What each page must say --------------------------------------------------------------

def roles_and_names(window):
    """The page's controls as a screen reader lists them: (role, name) in tree order."""
    return [(role_of(a), a.name) for a in descendants(window)]


def expect_controls(pyatspi, window, expected):
    """Every control of the page has a name, and the page has exactly these."""
    found = []

    def probe():
        found[:] = roles_and_names(window)
        return sorted(found) == sorted(expected)

    try:
        wait_for(f'the controls of "{window.name}"', probe)
    except WalkFailure:
        raise WalkFailure(f'"{window.name}" reads as {sorted(found)}, not {sorted(expected)}')
    for role, name in found:
        check(name.strip() != "", f'a {role} without a name in "{window.name}": {found}')


def expect_enabled(pyatspi, accessible, enabled):
    wait_for(f'"{accessible.name}" {"enabled" if enabled else "disabled"}',
             lambda: has_state(pyatspi, accessible, "ENABLED") == enabled)


def expect_labelled_by(pyatspi, edit, label_text):
    for relation in edit.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            labels = [relation.getTarget(i) for i in range(relation.getNTargets())]
            if any(label.name.strip() == label_text for label in labels):
                return
    raise WalkFailure(f'"{edit.name}" is not labelled by "{label_text}"')


def answer_message(tree, caption, text, button, icon=None):
    """A message box read as its caption with its text; answered with `button`."""
    box = tree.window(caption)
    check(role_of(box) in ("alert", "dialog"), f'"{caption}" is a {role_of(box)}')
    check(box.description == text, f'"{caption}" reads "{box.description}", not "{text}"')
    labels = [a.name for a in descendants(box) if role_of(a) == "label"]
    check(text in labels, f'"{caption}" shows {labels}, not "{text}"')
    # Every control it shows is named, the icon too; the row of buttons is a frame only.
    shown = [(role_of(a), a.name) for a in descendants(box)
             if has_state(tree.pyatspi, a, "SHOWING") and role_of(a) != "panel"]
    check(all(name.strip() for _, name in shown), f'"{caption}" shows {shown}')
    if icon is not None:
        check(("image", icon) in shown, f'"{caption}" has no icon "{icon}": {shown}')
    press(control(box, "push button", button))
    tree.gone(caption)


def about_box(pyatspi, tree, page):
    press(control(page, "push button", "About"))
    about = tree.window("About")
    expect_controls(pyatspi, about, [
        ("image", "A padlock"),
        ("label", "Corvane 1.1"),
        ("label", "Encrypts in place."),
        ("label", "Keep your key safe."),
        ("label", "No key copy is kept."),
        ("label", "Made by the Corvane team."),
        ("label", "Hides files from a casual look only."),
        ("push button", "OK"),
    ])
    press(control(about, "push button", "OK"))
    tree.gone("About")


MAIN_MENU = "Corvane: step1"
MAIN_MENU_CONTROLS = [
    ("panel", "What do you want to do?"),
    ("push button", "Next Step"),
    ("push button", "Cancel"),
    ("push button", "About"),
    ("radio button", "Produce key"),
    ("radio button", "Encrypt files"),
    ("radio button", "Decrypt files"),
]
PAGE_BUTTONS = [("push button", "Cancel"), ("push button", "About")]


def main_menu_choice(pyatspi, tree, choice):
    menu = tree.window(MAIN_MENU)
    expect_controls(pyatspi, menu, MAIN_MENU_CONTROLS)
    # Each answer is read with the question it answers.
    for radio in (a for a in descendants(menu) if role_of(a) == "radio button"):
        check(radio.description == "What do you want to do?",
              f'"{radio.name}" is described as "{radio.description}"')
    act(control(menu, "radio button", choice), "Toggle", "Press")
    wait_for(f'"{choice}" checked',
             lambda: has_state(pyatspi, find(menu, "radio button", choice), "CHECKED"))
    press(control(menu, "push button", "Next Step"))
    tree.gone(MAIN_MENU)


def produce_key(pyatspi, tree):
    main_menu_choice(pyatspi, tree, "Produce key")
    page = tree.window("Corvane: step 2. Produce key")
    expect_controls(pyatspi, page, PAGE_BUTTONS + [
        ("push button", "First Screen"),
        ("push button", "Produce"),
        ("text", "Key"),
    ])
    key = control(page, "text", "Key")
    # It shows the key only: disabled, as a screen reader says.
    check(not has_state(pyatspi, key, "ENABLED"), "the produced key can be edited")
    check(text_of(key) == "", "a key before Produce")
    about_box(pyatspi, tree, page)
    focus = wait_for(f'the focus back in "{page.name}"', lambda: focused(tree))
    tree.spoken.clear()
    press(control(page, "push button", "Produce"))
    digits = wait_for("the produced key",
                      lambda: re.fullmatch("[0-9A-F]{8}", text_of(key)) and text_of(key))
    # Character by character, as the page says it.
    expect_said(tree, tree.spoken, "Key " + ", ".join(digits), focus)
    first_screen = control(page, "push button", "First Screen")
    expect_enabled(pyatspi, first_screen, True)
    press(first_screen)
    tree.gone(page.name)
    return digits


def choose_files(pyatspi, tree, caption, folder, names):
    page = tree.window(caption)
    expect_controls(pyatspi, page, PAGE_BUTTONS + [
        ("push button", "Choose"),
        ("push button", "Next Step"),
    ])
    next_step = control(page, "push button", "Next Step")
    expect_enabled(pyatspi, next_step, False)
    press(control(page, "push button", "Choose"))

    # Qt's file dialog: the folder typed into "File name:" and opened, then the names.
    # Typed key by key: the dialog selects in its list what the field names as it goes,
    # and with several names set in one go it chooses the last one alone.
    def chooser():
        for window in tree.windows():
            if window.name != caption and find(window, "text", "File name:") is not None:
                return window
        return None

    dialog = wait_for("the file dialog", chooser)
    tree.spoken.clear()
    name_field = control(dialog, "text", "File name:")
    type_text(pyatspi, name_field, folder)
    press(control(dialog, "push button", "Open"))
    # The dialog empties the field once it shows the folder.
    wait_for(f"the file dialog in {folder}", lambda: text_of(name_field) == "")
    type_text(pyatspi, name_field, " ".join(f'"{name}"' for name in names))
    press(control(dialog, "push button", "Open"))
    wait_for("the file dialog to close",
             lambda: all(find(window, "text", "File name:") is None
                         for window in tree.windows()))
    # Said once the page has the focus back.
    focus = wait_for(f'the focus back in "{caption}"',
                     lambda: [f for f in focused(tree) if f[0] == caption])
    count = f"{len(names)} file{'' if len(names) == 1 else 's'}"
    expect_said(tree, tree.spoken, f"{count} chosen", focus, once_active=caption)
    expect_enabled(pyatspi, next_step, True)
    press(next_step)
    tree.gone(caption)


def run_page(pyatspi, tree, caption, run_text):
    page = tree.window(caption)
    expect_controls(pyatspi, page, PAGE_BUTTONS + [
        ("text", "Enter the key"),
        ("push button", run_text),
        ("push button", "First Screen"),
        ("label", "Enter the key               "),
    ])
    edit = control(page, "text", "Enter the key")
    expect_labelled_by(pyatspi, edit, "Enter the key")
    check(has_state(pyatspi, edit, "EDITABLE"), "the key edit takes no text")
    return page, edit


def finish_run(pyatspi, tree, page, run_text, said, after_message=False):
    """The run has ended, said with the focus left in the key edit (after a message box,
    once the page is active again)."""
    first_screen = control(page, "push button", "First Screen")
    expect_enabled(pyatspi, first_screen, True)
    expect_enabled(pyatspi, control(page, "push button", run_text), False)
    expect_said(tree, tree.spoken, said, [(page.name, "text", "Enter the key")],
                once_active=page.name if after_message else None)
    return first_screen


# -- The files --------------------------------------------------------------------------

KEY = 0x8BADF00D
LETTER = b"Hello, world!"
NOTES = bytes([0x5A] * 16)  # a whole number of blocks, and a name without a dot
UNTOUCHED = b"keep"
STATUS_COLUMN = 160
MANY_FILES = 200  # several groups of files, on several workers


def many_plain(index):
    return bytes([index % 251]) * (100 + index)


def transformed(plain, key):
    """The encrypted layout: zero fill to whole 8-byte blocks, each byte XOR the key byte
    of its place, counting the key's bytes from the most significant."""
    padded = plain + bytes(-len(plain) % 8)
    key_bytes = key.to_bytes(4, "big")
    return bytes(b ^ key_bytes[i % 4] for i, b in enumerate(padded))


def log_text(paths, past):
    return "".join(path.ljust(STATUS_COLUMN) + f"Status: the file was succesfully {past}!\r\n"
                   for path in paths).encode()


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def expect_file(path, content):
    actual = read(path)
    check(actual == content, f"{path} holds {actual!r}, not {content!r}")


def showing_windows(tree):
    return sorted(window.name for window in tree.windows()
                  if has_state(tree.pyatspi, window, "SHOWING"))


def temporaries(folder):
    return [name for name in os.listdir(folder) if name.startswith("Temporary")]


def press_during_run(pyatspi, tree, program, start, many, gate):
    """Encrypt and Cancel pressed while the run is held: neither may act before it ends."""
    names = [f"f{index:03}" for index in range(MANY_FILES)]
    paths = [os.path.join(many, name) for name in names]
    for index, path in enumerate(paths):
        with open(path, "wb") as out:
            out.write(many_plain(index))
    main_menu_choice(pyatspi, tree, "Encrypt files")
    choose_files(pyatspi, tree, "Corvane: step 1. Choosing files to encrypt", many, names)
    page, edit = run_page(pyatspi, tree, "Corvane: step 2. Encrypting files", "Encrypt")
    set_text(pyatspi, edit, "8BADF00D")
    open(gate, "w").close()
    press(control(page, "push button", "Encrypt"))
    answer_message(tree, "Warning!", "EncrLog.log already exists. Do you want to replace it?",
                   "Yes")
    wait_for("the run to reach its first flush", lambda: temporaries(many))
    # Encrypt first: its handler, run now, would ask again whether to replace the log.
    for name in ("Encrypt", "Cancel"):
        press(control(page, "push button", name))
        time.sleep(0.5)  # a screen reader's press clicks a moment later
        check(program.poll() is None, f"{name} ended the program in the middle of the run")
        check(showing_windows(tree) == [page.name],
              f"after {name} during the run the program shows {showing_windows(tree)}")
        check(temporaries(many), "the run ended while its flushes were held")
    os.unlink(gate)
    try:
        code = program.wait(timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        raise WalkFailure("the program goes on after the run despite Cancel")
    check(code == 0, f"the program ended with {code}")
    expect_file(os.path.join(start, "EncrLog.log"), log_text(paths, "encrypted"))
    for index, path in enumerate(paths):
        expect_file(path, transformed(many_plain(index), KEY))
    check(not temporaries(many), f"temporary files left: {temporaries(many)}")
    check(not temporaries(start), f"temporary files left: {temporaries(start)}")
    check(sorted(os.listdir(many)) == names, f"the folder holds {sorted(os.listdir(many))}")


def walk(pyatspi, tree, program, start, files, many, gate):
    chosen = ["letter.txt", "NOTES"]
    paths = [os.path.join(files, name) for name in chosen]

    menu = tree.window(MAIN_MENU)
    about_box(pyatspi, tree, menu)
    produce_key(pyatspi, tree)

    main_menu_choice(pyatspi, tree, "Encrypt files")
    choose_files(pyatspi, tree, "Corvane: step 1. Choosing files to encrypt", files, chosen)
    page, edit = run_page(pyatspi, tree, "Corvane: step 2. Encrypting files", "Encrypt")
    set_text(pyatspi, edit, "8BADF00")
    press(control(page, "push button", "Encrypt"))
    answer_message(tree, "Error!", "Wrong password length!", "OK")
    set_text(pyatspi, edit, "8BADF00D")
    tree.spoken.clear()
    press(control(page, "push button", "Encrypt"))
    answer_message(tree, "Warning!", "EncrLog.log already exists. Do you want to replace it?",
                   "Yes", icon="Warning")
    first_screen = finish_run(pyatspi, tree, page, "Encrypt",
                              "Encryption finished. 2 files encrypted, 0 failed.",
                              after_message=True)
    expect_file(os.path.join(start, "EncrLog.log"), log_text(paths, "encrypted"))
    expect_file(paths[0], transformed(LETTER, KEY))
    expect_file(paths[1], transformed(NOTES, KEY))
    expect_file(os.path.join(files, "keep.bin"), UNTOUCHED)
    press(first_screen)
    tree.gone(page.name)

    main_menu_choice(pyatspi, tree, "Decrypt files")
    choose_files(pyatspi, tree, "Corvane: step 1. Choosing files to decrypt", files, chosen)
    page, edit = run_page(pyatspi, tree, "Corvane: step 2. Decrypting files", "Decrypt")
    about_box(pyatspi, tree, page)
    set_text(pyatspi, edit, "8badf00d")
    tree.spoken.clear()
    press(control(page, "push button", "Decrypt"))
    finish_run(pyatspi, tree, page, "Decrypt",
               "Decryption finished. 2 files decrypted, 0 failed.")
    expect_file(os.path.join(start, "DecrLog.log"), log_text(paths, "decrypted"))
    expect_file(paths[0], LETTER + bytes(-len(LETTER) % 8))
    expect_file(paths[1], NOTES)
    press(control(page, "push button", "First Screen"))
    tree.gone(page.name)
    check(not temporaries(files), f"temporary files left: {temporaries(files)}")
    check(sorted(os.listdir(files)) == sorted(chosen + ["keep.bin"]),
          f"the folder holds {sorted(os.listdir(files))}")

    press_during_run(pyatspi, tree, program, start, many, gate)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program_path = os.path.abspath(sys.argv[1])
    flush_hold = os.path.abspath(sys.argv[2])
    for tool in ("dbus-daemon", "Xvfb"):
        if shutil.which(tool) is None:
            missing(f"{tool} is not installed")
    for daemon in (BUS_LAUNCHER, REGISTRY):
        if not os.access(daemon, os.X_OK):
            missing(f"{daemon} is not installed (Debian package at-spi2-core)")
    try:
        import gi  # noqa: F401
        import pyatspi
    except ImportError as error:
        missing(f"no AT-SPI client for Python ({error}; Debian package python3-pyatspi)")

    services = Services()
    try:
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(services)
        display = start_x_server(services)
        os.environ["DISPLAY"] = display
        runtime = os.path.join(services.folder, "runtime")
        os.mkdir(runtime, 0o700)
        os.environ["XDG_RUNTIME_DIR"] = runtime
        # The accessibility bus, and its registry, which the walk reads the tree through.
        services.start([BUS_LAUNCHER, "--launch-immediately"], stderr=subprocess.DEVNULL)
        wait_for("the accessibility bus", lambda: session_bus_has("org.a11y.Bus"))
        services.start([REGISTRY], stderr=subprocess.DEVNULL)
        spoken = Spoken(pyatspi)

        top = os.path.realpath(os.path.join(services.folder, "walk"))
        start = os.path.join(top, "start")
        files = os.path.join(top, "files")
        many = os.path.join(top, "many")
        gate = os.path.join(services.folder, "hold")
        os.makedirs(start)
        os.makedirs(files)
        os.makedirs(many)
        for name, content in (("letter.txt", LETTER), ("NOTES", NOTES), ("keep.bin", UNTOUCHED)):
            with open(os.path.join(files, name), "wb") as out:
                out.write(content)
        with open(os.path.join(start, "EncrLog.log"), "wb") as out:
            out.write(b"an old log\r\n")

        # Qt's offscreen platform has no accessibility bridge: the program runs on X.
        # The bridge warns of every object asked about after its window closed, which
        # the polling walk does all the time.
        # The sanitizers' runtime asks to be loaded first; the hold is loaded before it.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                      "verify_asan_link_order=0"]))
        environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
                           QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", HOME=top,
                           QT_LOGGING_RULES="qt.accessibility.atspi.warning=false",
                           LD_PRELOAD=flush_hold, FLUSH_HOLD_FOLDER=many,
                           FLUSH_HOLD_GATE=gate, ASAN_OPTIONS=asan)
        program = services.start([program_path], cwd=start, env=environment,
                                 preexec_fn=start_with_a_low_descriptor_limit)
        tree = Tree(pyatspi, program.pid, spoken)
        wait_for("the program in the accessible tree", tree.application)
        soft, hard = open_files_limits(program.pid)
        check(soft == hard, f"the program keeps a soft limit of {soft} open files below {hard}")
        walk(pyatspi, tree, program, start, files, many, gate)
    except WalkFailure as failure:
        print(f"FAILED: {failure}")
        return 1
    finally:
        services.close()
    print("The pages read and the walk ran through the accessible tree alone.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
