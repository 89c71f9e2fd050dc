#!/usr/bin/env python3
"""The real program on a virtual X server, as a screen reader and a keyboard
user meet it: the window's icon, every control's accessible name read through
AT-SPI, the key field editable and the digest field read-only, Ctrl+O opening
the picker (in Russian), Enter starting a run, the status bar saying that a
run works and then what it did, Escape stopping a long digest half way, Ctrl+Q
closing; and, once the program takes a file on its command line,
`ombrel FILE` filling the file field.

    desktop_e2e.py PATH/TO/ombrel

Exits 77 (skipped) when a tool is missing (Xvfb, xdotool, dbus-run-session,
at-spi2-core, python3-pyatspi; without xprop only the icon goes unchecked),
except in CI (CI=true), where they are installed and a missing one is a
failure.
"""

import hashlib
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
TITLE = "Ombrel v1.0"


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(1 if os.environ.get("CI") == "true" else SKIPPED)


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def poll(seconds, condition):
    """condition() every tenth of a second until it is true or time is up."""
    end = time.monotonic() + seconds
    while True:
        if condition():
            return True
        if time.monotonic() > end:
            return False
        time.sleep(0.1)


def start_x_server(log):
    """A virtual X server on a display it picks itself (-displayfd), so that
    other tests starting theirs at the same time cannot take the same one."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    os.close(write_end)
    number = b""
    end = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < end:
        ready, _, _ = select.select([read_end], [], [], 0.5)
        if ready:
            piece = os.read(read_end, 16)
            if not piece:
                break
            number += piece
    os.close(read_end)
    if not number.strip().isdigit():
        server.kill()
        server.wait()
        fail("Xvfb did not start")
    return server, ":" + number.strip().decode()


def outer(program):
    """Checks the tools, then runs this script again on its own X server and
    D-Bus session, in a home of its own."""
    for tool in ("Xvfb", "xdotool", "dbus-run-session", "timeout"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    try:
        import pyatspi  # noqa: F401  (only whether it is there)
    except ImportError:
        skip(f"pyatspi (python3-pyatspi) is not importable by {sys.executable}")
    if not os.path.exists("/usr/share/dbus-1/services/org.a11y.Bus.service"):
        skip("at-spi2-core is not installed")

    work = tempfile.mkdtemp(prefix="ombrel-desktop-e2e-")
    server = None
    try:
        for name in ("home", "runtime", "tmp", "scratch"):
            os.makedirs(os.path.join(work, name), mode=0o700)
        with open(os.path.join(work, "xvfb.log"), "w") as log:
            server, display = start_x_server(log)
        env = dict(os.environ)
        env.update(
            OMBREL_E2E_WORK=work,
            DISPLAY=display,
            HOME=os.path.join(work, "home"),
            XDG_CONFIG_HOME=os.path.join(work, "home", ".config"),
            XDG_RUNTIME_DIR=os.path.join(work, "runtime"),
            TMPDIR=os.path.join(work, "tmp"),
        )
        for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XAUTHORITY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        inner = subprocess.run(
            ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), program],
            env=env, check=False)
        return inner.returncode
    finally:
        if server is not None:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


class Program:
    """The program under test, its window found on the X server and in the
    accessibility tree."""

    def __init__(self, program, args, work, log_name):
        import pyatspi

        self.pyatspi = pyatspi
        env = dict(os.environ)
        # The MD5 run's scratch file goes where nothing else is.
        env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   TMPDIR=os.path.join(work, "scratch"))
        env.pop("QT_QPA_PLATFORMTHEME", None)
        self.log_path = os.path.join(work, log_name)
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([program, *args], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        try:
            self.window = subprocess.run(
                ["timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                 "^" + re.escape(TITLE) + "$"],
                check=True, capture_output=True, text=True).stdout.split()[0]
        except (subprocess.CalledProcessError, IndexError):
            fail(f"the window did not appear: {self.output()}")
        self.focus()
        self.frame = None
        if not poll(20, self._find_frame):
            fail("the window is not in the accessibility tree")

    def focus(self):
        subprocess.run(["timeout", "10", "xdotool", "windowfocus", "--sync", self.window], check=False)

    def _find_frame(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None or app.get_process_id() != self.process.pid:
                continue
            for child in app:
                if child is not None and child.name == TITLE:
                    self.frame = child
                    return True
        return False

    def output(self):
        self.log.flush()
        with open(self.log_path, errors="replace") as log:
            return log.read()

    # The window's controls, as a screen reader sees them.
    def controls(self):
        return [c for c in self.frame if c is not None]

    def showing(self, role):
        return [c for c in self.controls()
                if c.getRoleName() == role and c.getState().contains(self.pyatspi.STATE_SHOWING)]

    def one(self, role, name=None):
        found = [c for c in self.showing(role) if name is None or c.name == name]
        if len(found) != 1:
            fail(f"{len(found)} shown controls of role '{role}' named {name!r}; the window has: "
                 + "; ".join(f"{c.getRoleName()} {c.name!r}" for c in self.controls()))
        return found[0]

    def state(self, control, state):
        return control.getState().contains(state)

    def state_names(self, control):
        return sorted(str(s) for s in control.getState().getStates())

    @staticmethod
    def text(control):
        return control.queryText().getText(0, -1)

    def file_edit(self):
        return self.one("text", "Имя файла")

    def status(self):
        return self.one("status bar").description

    # The keyboard and the pointer, through the X server.
    def keys(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "50", *keys], check=True)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "5", text], check=True)

    def click(self, x, y):
        # Not --sync, which waits for ever when the pointer is there already:
        # the X server takes the move and the click in order anyway.
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(x), str(y), "click", "1"],
                       check=True)

    def ended(self, seconds):
        try:
            self.process.wait(seconds)
            return True
        except subprocess.TimeoutExpired:
            return False

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


# The middles of FileEdit and AlgBox in the window's client area.
FILE_EDIT = (136, 82)
ALG_BOX = (144, 26)


def md5_text(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(1 << 20), b""):
            digest.update(piece)
    hex_digits = digest.hexdigest().upper()
    return " ".join(hex_digits[i:i + 8] for i in range(0, 32, 8))


def editable_only(ombrel, field):
    pyatspi = ombrel.pyatspi
    return ombrel.state(field, pyatspi.STATE_EDITABLE) and not ombrel.state(field, pyatspi.STATE_READ_ONLY)


def read_only_only(ombrel, field):
    pyatspi = ombrel.pyatspi
    return ombrel.state(field, pyatspi.STATE_READ_ONLY) and not ombrel.state(field, pyatspi.STATE_EDITABLE)


def takes_a_file_argument(program):
    """True once the program has its command line: --help then answers at
    once, where the window-only program would open its window."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    try:
        result = subprocess.run([program, "--help"], env=env, capture_output=True, timeout=5,
                                stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return False
    return result.returncode == 0


def check_file_argument(program, work, letter):
    if not takes_a_file_argument(program):
        print("skipped: `ombrel FILE` (the program has no command line yet)")
        return
    ombrel = Program(program, [letter], work, "with-file.log")
    try:
        if not poll(10, lambda: Program.text(ombrel.file_edit()) == letter):
            fail(f"`ombrel FILE` left FileEdit holding {Program.text(ombrel.file_edit())!r}")
        ombrel.keys("ctrl+q")
        if not ombrel.ended(10):
            fail("Ctrl+Q did not close the window")
    finally:
        ombrel.stop()
    print("ok: `ombrel FILE` fills FileEdit")


def check_names(ombrel):
    pyatspi = ombrel.pyatspi
    expected = [
        ("combo box", "RC4 шифрование"),
        ("text", "Имя файла"),
        ("push button", "Открыть файл"),
        ("password text", "Введите ключ для шифрования/дешифрования"),
        ("push button", "RC4"),
        ("check box", "Сохранить резервную копию"),
        ("progress bar", "Прогресс"),
        ("status bar", "Строка состояния"),
    ]
    for role, name in expected:
        ombrel.one(role, name)
    unnamed = [c.getRoleName() for c in ombrel.controls()
               if ombrel.state(c, pyatspi.STATE_SHOWING) and not c.name.strip()]
    if unnamed:
        fail(f"shown controls without a name: {unnamed}")
    if ombrel.one("combo box").description != "Режим работы":
        fail(f"the mode box is described as {ombrel.one('combo box').description!r}")
    # The fields are labelled by the captions above them.
    for role, caption in (("text", "Имя файла:"),
                          ("password text", "Введите ключ для шифрования/дешифрования:")):
        labels = [target.name
                  for relation in ombrel.one(role).getRelationSet()
                  if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for target in (relation.getTarget(i) for i in range(relation.getNTargets()))]
        if labels != [caption]:
            fail(f"the {role} field is labelled by {labels}, not by {caption!r}")


def check_icon(ombrel):
    """The window hands the desktop its icon; without one Qt sets none."""
    if not shutil.which("xprop"):
        if os.environ.get("CI") == "true":
            fail("xprop (x11-utils) is not installed")
        print("skipped: the window's icon (xprop is not installed)")
        return
    shown = subprocess.run(["xprop", "-id", ombrel.window, "_NET_WM_ICON"], capture_output=True,
                           text=True, check=False).stdout
    sizes = set(re.findall(r"Icon \((\d+ x \d+)\)", shown))
    if not {"16 x 16", "32 x 32", "48 x 48"} <= sizes:
        fail(f"the window's icon comes in the sizes {sorted(sizes)}")
    print("ok: the window carries its icon")


def check_picker(ombrel, letter):
    """Ctrl+O opens the picker, in Russian; the file typed there lands in FileEdit."""
    pyatspi = ombrel.pyatspi
    app = ombrel.frame.parent
    picker = []

    def opened():
        picker[:] = [w for w in app if w is not None and w.name != TITLE
                     and w.getState().contains(pyatspi.STATE_SHOWING)]
        return bool(picker)

    ombrel.keys("ctrl+o")
    if not poll(10, opened):
        fail("Ctrl+O opened no picker")
    texts = []

    def gather(node, depth=0):
        if depth > 12:
            return
        for child in node:
            if child is None:
                continue
            if child.getRoleName() in ("label", "push button") and child.name:
                texts.append(child.name)
            gather(child, depth + 1)

    gather(picker[0])
    if not any(re.search("[а-яА-Я]", t) for t in texts):
        fail(f"the picker speaks no Russian: {texts}")
    # The file name field has the focus when the picker opens.
    ombrel.type(letter)
    ombrel.keys("Return")

    def taken():
        if Program.text(ombrel.file_edit()) == letter:
            return True
        # A completion list may take the first Return.
        if opened():
            ombrel.keys("Return")
        return False

    if not poll(10, taken):
        fail(f"the picked file did not land in FileEdit: {Program.text(ombrel.file_edit())!r}")


def main():
    program = sys.argv[1]
    if not os.environ.get("OMBREL_E2E_WORK"):
        sys.exit(outer(program))
    work = os.environ["OMBREL_E2E_WORK"]
    scratch = os.path.join(work, "scratch")

    def scratch_left():
        # The picker's private settings folder lives there too, for as long as
        # the program runs; only an MD5 run's own folder counts.
        return [n for n in os.listdir(scratch) if not n.startswith("ombrel-settings-")]

    letter = os.path.join(work, "letter.txt")
    with open(letter, "wb") as f:
        f.write(b"A plain letter.\n" + os.urandom(4000))
    size = os.path.getsize(letter)

    check_file_argument(program, work, letter)

    ombrel = Program(program, [], work, "program.log")
    try:
        pyatspi = ombrel.pyatspi
        check_icon(ombrel)
        check_names(ombrel)
        print("ok: every control is named, the fields by their captions")

        check_picker(ombrel, letter)
        print("ok: Ctrl+O opens the picker, in Russian")

        # Enter in the key field runs RC4 on the picked file. With no window
        # manager on the virtual display, the window is given the focus back as
        # a desktop would once the picker is gone.
        ombrel.focus()
        key_field = ombrel.one("password text")
        if not poll(5, lambda: ombrel.state(key_field, pyatspi.STATE_FOCUSED)):
            fail("the key field did not get the focus back after the picker")
        if not editable_only(ombrel, key_field):
            fail(f"the key field is not plainly editable: {ombrel.state_names(key_field)}")
        ombrel.type("secret key")
        shown = Program.text(key_field)
        if "secret" in shown:
            fail(f"the key field shows its key to a screen reader: {shown!r}")
        ombrel.keys("Return")

        def encrypted():
            with open(letter, "rb") as f:
                return f.read(3) == b"#$#" and os.path.getsize(letter) == size + 13

        if not poll(20, encrypted):
            fail("Enter did not encrypt the file")
        if not poll(10, lambda: ombrel.status() == "Файл зашифрован: letter.txt"):
            fail(f"after encrypting, the status bar says {ombrel.status()!r}")
        print("ok: Enter encrypts; the status bar says so")

        # MD5 mode: the key field becomes the digest field, named for it.
        ombrel.click(*ALG_BOX)
        ombrel.keys("Down", "Return")
        if not poll(10, lambda: ombrel.showing("text")
                    and any(c.name == "MD5 хеш выбранного файла" for c in ombrel.showing("text"))):
            fail("in MD5 mode the digest field is not named for the digest")
        digest_field = ombrel.one("text", "MD5 хеш выбранного файла")
        if not poll(5, lambda: read_only_only(ombrel, digest_field)):
            fail(f"the digest field is not read-only to a screen reader: {ombrel.state_names(digest_field)}")
        print("ok: the key field is editable, the digest field read-only")

        # A digest of a large file, stopped half way with Escape.
        large = os.path.join(work, "large.bin")
        with open(large, "wb") as f:
            f.truncate(1 << 30)
        ombrel.click(*FILE_EDIT)
        ombrel.type(large)
        ombrel.keys("Return")
        bar = ombrel.one("progress bar").queryValue()
        mode_box = ombrel.one("combo box")
        if not poll(30, lambda: bar.currentValue > 0):
            fail("the digest of the large file did not get going")
        # Not the last run's result any more, though the pointer did not move.
        if ombrel.status() != "В процессе...":
            fail(f"while the digest works, the status bar says {ombrel.status()!r}")
        ombrel.keys("Escape")

        def idle():
            return ombrel.state(mode_box, pyatspi.STATE_ENABLED) and not scratch_left()

        if not poll(10, idle):
            fail(f"Escape did not stop the digest: scratch {scratch_left()}")
        if ombrel.process.poll() is not None:
            fail(f"Escape closed the window: {ombrel.output()}")
        if Program.text(digest_field):
            fail(f"a stopped digest shows {Program.text(digest_field)!r}")
        if bar.currentValue != 0:
            fail(f"the bar stayed at {bar.currentValue} after Escape")
        if ombrel.status() == "В процессе...":
            fail("the status bar still says the stopped run works")
        print("ok: Escape stops a digest half way and the window stays")

        # A whole digest, and the status bar naming the file.
        ombrel.click(*FILE_EDIT)
        ombrel.keys("ctrl+a")
        ombrel.type(letter)
        ombrel.keys("Return")
        expected = md5_text(letter)
        if not poll(20, lambda: Program.text(digest_field) == expected):
            fail(f"the digest field shows {Program.text(digest_field)!r}, md5 says {expected!r}")
        if not poll(10, lambda: ombrel.status() == "MD5 хеш файла: letter.txt"):
            fail(f"after the digest, the status bar says {ombrel.status()!r}")
        print("ok: Enter gives the digest; the status bar names its file")

        ombrel.keys("ctrl+q")
        if not ombrel.ended(10):
            fail("Ctrl+Q did not close the window")
        if ombrel.process.returncode != 0:
            fail(f"the program ended with {ombrel.process.returncode}: {ombrel.output()}")
        if re.search(r"AddressSanitizer|LeakSanitizer|runtime error", ombrel.output()):
            fail(f"the program reported: {ombrel.output()}")
        print("ok: Ctrl+Q closes the window")
    finally:
        ombrel.stop()


if __name__ == "__main__":
    main()
