"""Driving the real window in tests: a virtual display, WebKitWebDriver in a private D-Bus session,
and the application started under it with a private HOME.

    with window_testing.Window(binary) as window:          # Xvfb, the driver, a temporary HOME
        session = window.session([folder])                 # the application, opened on FOLDER
        session.wait_scanned(12)                           # the scan has ended with 12 frames
        session.wait_for("return document.querySelector('[data-testid=grid]') !== null;")
        session.keys("p")                                  # one key; chords: session.keys(CTRL, "z")
        window.screenshot("grid-dark")                     # with MARLOWEN_E2E_SHOTS set to a folder
        session.close()
    sys.exit(window_testing.report())

`check(condition, what)` prints one line and remembers the failures; `report()` answers the exit code.
`session.wait_for` and `wait_until` wait for a state and say which one when the wait runs out;
`session.set_look(theme, language)` stores a look and reloads the page.
`XPointer` moves and presses the display's own pointer, and finds and reads the toolkit's pop-ups.
`testid(name)` is the page's expression for an element by its data-testid; `text_of(session, name)` and
`click(session, name)` read and press it.
"""
import ctypes
import glob
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
import zlib

# W3C key values for `Session.keys`.
CTRL = "\uE009"
SHIFT = "\uE008"
ALT = "\uE00A"
ENTER = "\uE007"
ESCAPE = "\uE00C"
LEFT = "\uE012"
UP = "\uE013"
RIGHT = "\uE014"
DOWN = "\uE015"
PAGE_UP = "\uE00E"
PAGE_DOWN = "\uE00F"
HOME_KEY = "\uE011"
END_KEY = "\uE010"
DELETE = "\uE017"
MODIFIERS = (CTRL, SHIFT, ALT)

DRIVER_START_SECONDS = 60
# How long a wait for a state of the page or of the files gives up after, by default. A wait ends
# as soon as its state is there, so this only bounds a failure; it is sized for the sanitizer
# build on a loaded machine of two processors, where a scan or a preview takes many times longer
# than in the release build.
WAIT_SECONDS = 60
# The same for a wait on the photographs' previews and thumbnails, which decode whole photographs.
PICTURE_SECONDS = 180
failures = []


def describe(script):
    """A page script on one line, short enough for a failure message."""
    line = " ".join(script.split())
    return line if len(line) <= 160 else line[:157] + "..."


def wait_until(answer, seconds=WAIT_SECONDS, what="a condition"):
    """Calls ANSWER until it returns a true value, and returns that. After SECONDS it prints which
    state (WHAT) it waited for and the last answer, and returns that last answer."""
    deadline = time.monotonic() + seconds
    while True:
        value = answer()
        if value:
            return value
        if time.monotonic() >= deadline:
            print(f"wait ran out after {seconds:g} s for {what} (last answer: {value!r})", flush=True)
            return value
        time.sleep(0.1)


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def testid(name):
    """The page's expression for the element whose data-testid is NAME (null when there is none)."""
    return f"document.querySelector('[data-testid=\"{name}\"]')"


def text_of(session, name):
    return session.run(f"return {testid(name)}?.textContent ?? null;")


def click(session, name):
    session.run(f"{testid(name)}.click();")


def rgb_png(width, height, rows, level=6, chunks=()):
    """An 8-bit RGB PNG of ROWS, its scan lines as bytes (each a 0 filter byte and then its samples),
    compressed at LEVEL, with the further CHUNKS (kind, data) placed before the pixels."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + b"".join(chunk(kind, data) for kind, data in chunks)
            + chunk(b"IDAT", zlib.compress(rows, level)) + chunk(b"IEND", b""))


def png_bytes():
    """A valid 1x1 PNG, so that an <img> that may load it does load it."""
    return rgb_png(1, 1, b"\x00\xff\x00\x00")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_settled(read, what, steady=1.5, ready=bool, seconds=WAIT_SECONDS):
    """Calls READ until its answer is READY and has stayed the same for STEADY seconds, and returns
    it: for a state that is put together in steps with no sign of the last one. After SECONDS it
    says what it waited for and returns the last answer."""
    last = {"value": None, "since": time.monotonic()}

    def settled():
        value = read()
        if value != last["value"]:
            last["value"], last["since"] = value, time.monotonic()
            return None
        return ready(value) and time.monotonic() - last["since"] >= steady
    wait_until(settled, seconds, what)
    return last["value"]


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as response:
                return json.loads(response.read() or b"null")
        except urllib.error.HTTPError as error:
            return json.loads(error.read() or b"null")

    def wait_ready(self, process):
        """Waits until the driver PROCESS answers; False when it ended or did not answer in time."""
        deadline = time.time() + DRIVER_START_SECONDS
        while time.time() < deadline and process.poll() is None:
            try:
                status = self.request("GET", "/status", timeout=2)
                if status and status.get("value", {}).get("ready"):
                    return True
            except (urllib.error.URLError, ConnectionError, socket.timeout):
                pass
            time.sleep(0.2)
        return False


class Session:
    def __init__(self, driver, binary, extra_args=()):
        self.driver = driver
        answer = driver.request("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation", *extra_args]}}}}, timeout=120)
        value = answer.get("value", {}) if answer else {}
        if "sessionId" not in value:
            raise RuntimeError(f"no WebDriver session: {answer}")
        self.id = value["sessionId"]

    def url(self):
        return self.driver.request("GET", f"/session/{self.id}/url")["value"]

    def go(self, url, timeout):
        try:
            return self.driver.request("POST", f"/session/{self.id}/url", {"url": url}, timeout=timeout)
        except (socket.timeout, TimeoutError, urllib.error.URLError):
            return None

    def run(self, script, *args):
        return self.driver.request("POST", f"/session/{self.id}/execute/sync",
                                   {"script": script, "args": list(args)})["value"]

    def run_async(self, script, *args):
        return self.driver.request("POST", f"/session/{self.id}/execute/async",
                                   {"script": script, "args": list(args)})["value"]

    def wait_for(self, script, seconds=WAIT_SECONDS, what=None, args=()):
        """Runs SCRIPT (with ARGS) in the page until it answers a true value, and answers that; see
        `wait_until` (WHAT names the state awaited; without it the failure quotes the script)."""
        return wait_until(lambda: self.run(script, *args), seconds, what or describe(script))

    def wait_scanned(self, count, seconds=PICTURE_SECONDS):
        """Waits until the scan has ended (its strip has gone) and the status bar counts COUNT frames."""
        return self.wait_for(SCANNED, seconds, f"the scan to end with {count} frames", args=(count,))

    def reload(self):
        """Reloads the page and waits until the new page has drawn itself (never the old one)."""
        self.run("window.__leaving = true; location.reload();")
        return self.wait_for("return !window.__leaving && document.readyState === 'complete'"
                             " && !!document.querySelector('#root *');", what="the page to load again")

    def set_look(self, theme, language=None):
        """Stores THEME and LANGUAGE (None: the system's) the way the settings do, and reloads."""
        self.run("localStorage.setItem('yqm-theme', arguments[0]);"
                 "if (arguments[1]) localStorage.setItem('yqm-ui-language', arguments[1]);"
                 "else localStorage.removeItem('yqm-ui-language');", theme, language)
        return self.reload()

    def call(self, cmd, args=None):
        """Sends one command through the bridge as the page does, answered through TAP: {ok, value,
        error, ms, keys}, or None when no answer came. The tap goes in with the first call and records
        every event from then on in `window.__tap.events`."""
        self.run(TAP)
        answer = self.run_async(TAP_CALL, cmd, args or {})
        return answer if isinstance(answer, dict) and "ok" in answer else None

    def keys(self, *keys):
        """Presses KEYS as one chord: modifiers go down first and up last, other keys in order."""
        held = [k for k in keys if k in MODIFIERS]
        plain = [k for k in keys if k not in MODIFIERS]
        actions = [{"type": "keyDown", "value": k} for k in held]
        for k in plain:
            actions += [{"type": "keyDown", "value": k}, {"type": "keyUp", "value": k}]
        actions += [{"type": "keyUp", "value": k} for k in reversed(held)]
        self.driver.request("POST", f"/session/{self.id}/actions",
                            {"actions": [{"type": "key", "id": "kb", "actions": actions}]})
        self.driver.request("DELETE", f"/session/{self.id}/actions")

    def close(self):
        self.driver.request("DELETE", f"/session/{self.id}", timeout=30)


# A tap on the shell's delivery to the page that survives the page setting its own receiver again:
# it keeps the replies to the test's own calls (ids from 900000) and every event, each stamped with
# the page's clock (Unix ms), and the time of the last reply of any call, then hands everything on. Install it with `session.run(TAP)`.
TAP = """
if (!window.__tap) {
  let inner = window.__marlowenReceive;
  const tap = {replies: {}, events: [], lastReply: 0};
  const receive = (messages) => {
    const at = Date.now();
    for (const m of messages) {
      if (m.kind === 'reply') tap.lastReply = at;
      if (m.kind === 'reply' && m.id >= 900000) tap.replies[m.id] = {m, at};
      else if (m.kind === 'event') tap.events.push({event: m.event, payload: m.payload, at});
    }
    if (inner) inner(messages);
  };
  Object.defineProperty(window, '__marlowenReceive', {configurable: true, get: () => receive, set: (f) => { inner = f; }});
  window.__tap = tap;
}
"""

# One command through the bridge, answered through TAP: {ok, value, error, ms, keys} (ms: the round
# trip on the page's clock; keys: an object value's keys in the order the back end wrote them, which
# the driver's answer does not keep), or null after a minute. `session.run_async(TAP_CALL, "counts", {})`.
TAP_CALL = """
const [cmd, args, done] = arguments;
const id = 900000 + Math.floor(Math.random() * 90000000);
const sent = Date.now();
window.webkit.messageHandlers.marlowen.postMessage(JSON.stringify({id, cmd, args}));
const poll = setInterval(() => {
  const r = window.__tap.replies[id];
  if (r) {
    clearInterval(poll);
    delete window.__tap.replies[id];
    const value = r.m.value ?? null;
    done({ok: !!r.m.ok, value, error: r.m.error ?? null, ms: r.at - sent,
          keys: value !== null && typeof value === 'object' ? Object.keys(value) : null});
  } else if (Date.now() - sent > 60000) { clearInterval(poll); done(null); }
}, 1);
"""

# True once the scan strip has gone and the status bar counts arguments[0] frames.
SCANNED = """
const total = document.querySelector('[data-testid=status-total] b')?.textContent;
return document.querySelector('[data-testid=scan-strip]') === null && total === String(arguments[0]);
"""

LOAD_IMAGE = """
const [url, done] = arguments;
const image = new Image();
image.onload = () => done("loaded");
image.onerror = () => done("refused");
image.src = url;
setTimeout(() => done("timeout"), 10000);
"""


class XPointer:
    """The virtual display's own pointer, moved and pressed through the XTEST extension, so that the
    toolkit sees real input: a secondary click as a right button, hover as pointer motion; and the
    toolkit's pop-ups, found among the display's windows and read pixel by pixel. None when the X
    libraries cannot be loaded."""

    @staticmethod
    def open(display):
        try:
            x11 = ctypes.CDLL("libX11.so.6")
            xtst = ctypes.CDLL("libXtst.so.6")
        except OSError:
            return None
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        handle = x11.XOpenDisplay(display.encode())
        return XPointer(x11, xtst, handle) if handle else None

    def __init__(self, x11, xtst, handle):
        self.x11, self.xtst, self.handle = x11, xtst, handle
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_WindowAttributes)]
        x11.XGetImage.restype = ctypes.POINTER(_Image)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]

    def move(self, x, y, steps=8):
        """Glides to (X, Y) on the screen (the window's viewport starts at its top-left corner)."""
        for i in range(steps, -1, -1):
            self.xtst.XTestFakeMotionEvent(self.handle, -1, int(x) - 4 * i, int(y), 0)
            self.x11.XFlush(self.handle)
            time.sleep(0.02)

    def click(self, button=1):
        """Presses and releases BUTTON: 1 primary, 3 secondary."""
        for down in (1, 0):
            self.xtst.XTestFakeButtonEvent(self.handle, button, down, 0)
            self.x11.XFlush(self.handle)
            time.sleep(0.05)

    def popup(self):
        """The box (x, y, width, height) of the topmost pop-up on the screen (a window the toolkit
        shows over the others, such as the list of a drop-down), or None when none is open."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.handle, self.x11.XDefaultRootWindow(self.handle), ctypes.byref(root),
                                   ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)):
            return None
        found = None
        for i in range(count.value):  # bottom to top
            attributes = _WindowAttributes()
            if (self.x11.XGetWindowAttributes(self.handle, children[i], ctypes.byref(attributes))
                    and attributes.override_redirect and attributes.map_state == 2):  # IsViewable
                found = (attributes.x, attributes.y, attributes.width, attributes.height)
        if children:
            self.x11.XFree(children)
        return found

    def pixels(self, x, y, width, height):
        """The screen's pixels in the box as rows of (red, green, blue)."""
        image = self.x11.XGetImage(self.handle, self.x11.XDefaultRootWindow(self.handle), x, y, width, height,
                                   0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
        if not image:
            return None
        try:
            info = image.contents
            data = ctypes.string_at(info.data, info.bytes_per_line * info.height)
            step = info.bits_per_pixel // 8
            # 24 bits of colour in 32-bit pixels, least significant byte first: blue, green, red.
            return [[(data[r * info.bytes_per_line + c * step + 2], data[r * info.bytes_per_line + c * step + 1],
                      data[r * info.bytes_per_line + c * step]) for c in range(info.width)]
                    for r in range(info.height)]
        finally:
            self.x11.XFree(image.contents.data)
            self.x11.XFree(image)

    def close(self):
        self.x11.XCloseDisplay(self.handle)


class _WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def start_xvfb(env):
    """A virtual display of our own; answers (process, display name) once it accepts clients."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        env=env, pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    os.close(write_end)
    with os.fdopen(read_end) as reader:
        number = reader.readline().strip()
    if not number:
        process.kill()
        return None
    return process, f":{number}"


def asset_url(path):
    return "asset://localhost/" + urllib.parse.quote(path, safe="")


def screenshot(env, name):
    """With MARLOWEN_E2E_SHOTS set to a folder, saves the whole virtual screen there as NAME.png."""
    folder = os.environ.get("MARLOWEN_E2E_SHOTS")
    if not folder or shutil.which("import") is None:
        return
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")], env=env, check=False)




def journal_records(home):
    """Every whole record of the session journals below HOME, in file order (a line is the record's
    JSON, a TAB and its checksum)."""
    records = []
    for path in glob.glob(os.path.join(home, "data", "**", "journal.jsonl"), recursive=True):
        with open(path, encoding="utf-8") as journal:
            records += [json.loads(line.rsplit("\t", 1)[0]) for line in journal if line.endswith("\n")]
    return records


def report():
    """The exit code of a window test: 1 when a check failed."""
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all window checks passed")
    return 0


def private_env(home):
    """The environment of an application under test: every file it writes goes below HOME."""
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
        "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
        "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        "LIBGL_ALWAYS_SOFTWARE": "1",
        "NO_AT_BRIDGE": "1",
    })
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    # The application leaves with _exit when its window closes, so no leak report is due from it;
    # the toolkit's helper processes are not ours to check.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def stop(process):
    """Ends PROCESS and everything it started (it leads a session of its own)."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=10)
    except ProcessLookupError:
        pass
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


class Window:
    """A virtual display with WebKitWebDriver on it and a temporary HOME, for one test."""

    def __init__(self, binary):
        self.binary = os.path.abspath(binary)
        self.home = tempfile.mkdtemp(prefix="marlowen-window-")
        self.env = private_env(self.home)
        self.processes = []

    def __enter__(self):
        display = start_xvfb(self.env)
        if display is None:
            raise RuntimeError("Xvfb did not start")
        xvfb, self.env["DISPLAY"] = display
        self.processes.append(xvfb)
        # Another test on the machine may take the free port first: then the driver tries another.
        # What the driver and the application write to stderr (a sanitizer's report among it) goes
        # into the test's output.
        for _ in range(3):
            port = free_port()
            driver = subprocess.Popen(["dbus-run-session", "--", "WebKitWebDriver", f"--port={port}"],
                                      env=self.env, stdout=subprocess.DEVNULL, start_new_session=True)
            self.driver = Driver(port)
            if self.driver.wait_ready(driver):
                self.processes.append(driver)
                return self
            stop(driver)
        self.__exit__(None, None, None)
        raise RuntimeError("WebKitWebDriver did not start")

    def session(self, args=()):
        return Session(self.driver, self.binary, list(args))

    def screenshot(self, name):
        screenshot(self.env, name)

    def wait_stored(self, *texts):
        """Waits until the web view's local storage files below HOME hold TEXTS (keys or values the
        page stored), so that they outlive the application, which leaves without flushing them."""
        def stored():
            found = b""
            for folder, _, names in os.walk(self.home):
                if "localstorage" in folder.lower():
                    for name in names:
                        try:
                            with open(os.path.join(folder, name), "rb") as source:
                                found += source.read()
                        except OSError:
                            pass
            return all(t.encode() in found or t.encode("utf-16-le") in found for t in texts)
        return wait_until(stored, what=f"local storage on disk to hold {texts}")

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            stop(process)
        self.processes = []
        shutil.rmtree(self.home, ignore_errors=True)
        return False
