"""Drives the real program from outside, as a person would.

Items are found by role and name in Qt's accessibility tree over AT-SPI (on a private D-Bus session
bus, so nothing of the machine's own desktop is touched) and clicked and typed into with X input
events at their extents (xdotool). AT-SPI's "Press" action does not click a Qt Quick button; X input
does, and it goes through the same path as a person's mouse and keyboard.

Every process started here runs in a process group of its own, dies with this process
(PR_SET_PDEATHSIG) and is ended by group at close(), on every path.
"""

import ctypes
import json
import os
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class JourneyFailure(AssertionError):
    pass


def wait_for(what, condition, timeout=20.0, interval=0.2):
    """Polls condition until it gives a true value (returned) or timeout seconds pass."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # the tree changes under our feet while a page is replaced
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise JourneyFailure(f"timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(interval)


class Processes:
    """The children of the journey; each one in a group of its own."""

    def __init__(self, log_dir):
        self.log_dir = log_dir
        self.children = {}

    def start(self, name, argv, env, stdout=None):
        if stdout is None:
            stdout = open(os.path.join(self.log_dir, f"{name}.log"), "ab")
        child = subprocess.Popen(argv, env=env, stdout=stdout, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                 start_new_session=True, preexec_fn=_die_with_parent)
        self.children[name] = child
        return child

    def stop(self, name, grace=5.0):
        child = self.children.pop(name, None)
        if child is None:
            return None
        for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
            try:
                os.killpg(child.pid, sig)
            except ProcessLookupError:
                pass
            try:
                return child.wait(timeout=wait)
            except subprocess.TimeoutExpired:
                continue
        return None

    def close(self):
        for name in reversed(list(self.children)):
            self.stop(name)


def free_port(port):
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


class Emulator:
    """The platform emulator program on the port the program was built for."""

    def __init__(self, processes, program, base_url, media_dir, state_file, google_client_id):
        self.processes = processes
        self.program = program
        self.base_url = base_url
        self.port = int(base_url.rsplit(":", 1)[1])
        self.media_dir = media_dir
        self.state_file = state_file
        self.google_client_id = google_client_id

    def start(self, *extra):
        if not free_port(self.port):
            raise JourneyFailure(f"something already listens on {self.base_url}; the program is built to use "
                                 "that address, so stop it first")
        argv = [self.program, "--port", str(self.port), "--media-dir", self.media_dir,
                "--state-file", self.state_file, "--google-client-id", self.google_client_id, *extra]
        child = self.processes.start("emulator", argv, dict(os.environ))

        def answering():
            if child.poll() is not None:
                raise JourneyFailure(f"the emulator ended with {child.returncode} (see emulator.log)")
            return self.get("/emulator/state", quiet=True) is not None
        wait_for("the emulator to answer", answering, timeout=20)

    def running(self):
        child = self.processes.children.get("emulator")
        return child is not None and child.poll() is None

    def stop(self):
        code = self.processes.stop("emulator")
        if code not in (0, None):
            raise JourneyFailure(f"the emulator ended with {code}")

    def get(self, path, quiet=False):
        try:
            with urllib.request.urlopen(self.base_url + path, timeout=5) as reply:
                return reply.read()
        except (urllib.error.URLError, ConnectionError, TimeoutError):
            if quiet:
                return None
            raise

    def requests(self):
        """The requests the emulator has answered so far, as "METHOD /path" (from its log)."""
        path = os.path.join(self.processes.log_dir, "emulator.log")
        with open(path, errors="replace") as f:
            lines = [line.split("] ", 1)[1].strip() for line in f if line.startswith("[PlatformEmulator] ")]
        return [line for line in lines if line.split(" ", 1)[0] in ("GET", "POST", "PUT", "DELETE", "HEAD")
                and not line.endswith(" /emulator/state")]

    def state(self):
        """What the emulator holds, without secrets (/emulator/state)."""
        return json.loads(self.get("/emulator/state"))


class A11y:
    """A private session bus with the AT-SPI bus on it, and the AT-SPI client of this process."""

    def __init__(self, processes):
        self.processes = processes
        self.env = None
        self.pyatspi = None

    def start(self):
        daemon = self.processes.start("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                               "--print-address=1"], dict(os.environ), stdout=subprocess.PIPE)
        address = daemon.stdout.readline().decode().strip()
        if not address:
            raise JourneyFailure("the private D-Bus session bus did not start")
        env = dict(os.environ)
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        env.pop("AT_SPI_BUS_ADDRESS", None)
        # The AT-SPI bus is started on demand by the session bus; asking for its address starts it.
        a11y_address = wait_for("the AT-SPI bus", lambda: self._a11y_address(env), timeout=20, interval=0.5)
        env["AT_SPI_BUS_ADDRESS"] = a11y_address
        self.env = env
        # The client library reads the addresses when it is first loaded.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["AT_SPI_BUS_ADDRESS"] = a11y_address
        import pyatspi
        self.pyatspi = pyatspi

    @staticmethod
    def _a11y_address(env):
        out = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                              "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=env, capture_output=True,
                             timeout=10)
        return out.stdout.decode().strip() if out.returncode == 0 else None

    def application(self, pid, timeout=60):
        """The accessible application of process pid, once its window is in the tree."""
        def found():
            desktop = self.pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            return None
        return wait_for(f"the program (pid {pid}) in the accessibility tree", found, timeout=timeout, interval=0.5)


class Item:
    """One accessible: its role, name and place on the screen."""

    def __init__(self, accessible, pyatspi):
        self.accessible = accessible
        self.pyatspi = pyatspi

    @property
    def name(self):
        return self.accessible.name

    @property
    def role(self):
        return self.accessible.getRoleName()

    def extents(self):
        box = self.accessible.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def center(self):
        x, y, w, h = self.extents()
        return x + w // 2, y + h // 2

    def showing(self):
        states = self.accessible.getState()
        return states.contains(self.pyatspi.STATE_SHOWING) or states.contains(self.pyatspi.STATE_VISIBLE)

    def text(self):
        try:
            text = self.accessible.queryText()
            return text.getText(0, text.characterCount)
        except NotImplementedError:
            return self.accessible.name

    def __repr__(self):
        return f"<{self.role} {self.name!r} at {self.extents()}>"


class Program:
    """The built program Velcarion, seen through its window."""

    def __init__(self, processes, a11y, binary, env):
        self.processes = processes
        self.a11y = a11y
        self.binary = binary
        self.env = env
        self.child = None
        self.app = None
        self.window_id = None

    def start(self):
        env = dict(self.env)
        env.update({"DBUS_SESSION_BUS_ADDRESS": self.a11y.env["DBUS_SESSION_BUS_ADDRESS"],
                    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_QPA_PLATFORM": "xcb"})
        env.pop("AT_SPI_BUS_ADDRESS", None)
        self.child = self.processes.start("program", [self.binary], env)
        self.app = self.a11y.application(self.child.pid)
        self.window_id = wait_for("the program's window", self._find_window, timeout=30)
        return self

    def _find_window(self):
        if self.child.poll() is not None:
            raise JourneyFailure(f"the program ended with {self.child.returncode} (see program.log)")
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.child.pid),
                              "--name", "Velcarion"], capture_output=True, timeout=10)
        ids = out.stdout.decode().split()
        return ids[-1] if ids else None

    def stop(self):
        if self.child is None:
            return None
        # Closing the window is how a person ends the program.
        if self.window_id and self.child.poll() is None:
            request_close(int(self.window_id))
            try:
                self.child.wait(timeout=15)
            except subprocess.TimeoutExpired:
                pass
        code = self.processes.stop("program")
        self.child = self.app = self.window_id = None
        return code

    def running(self):
        return self.child is not None and self.child.poll() is None

    # --- the accessibility tree -------------------------------------------------------------------

    def items(self, role=None, name=None, contains=None):
        """Every showing accessible with that role (an AT-SPI role name, or a tuple of them) and name
        (exact, or containing)."""
        roles = (role,) if isinstance(role, str) else role
        if not self.running():
            raise JourneyFailure(f"the program ended with {self.child.returncode if self.child else '?'}")
        pyatspi = self.a11y.pyatspi
        self.app.clear_cache()
        found = []
        stack = [self.app]
        while stack:
            node = stack.pop()
            try:
                count = node.childCount
                matches = ((roles is None or node.getRoleName() in roles)
                           and (name is None or node.name == name)
                           and (contains is None or contains in (node.name or "")))
            except Exception:
                continue
            # The window's own name (its title) is no text of a page.
            if matches and node is not self.app and (roles is not None or node.getRoleName() != "frame"):
                item = Item(node, pyatspi)
                if item.showing():
                    found.append(item)
            for index in range(count - 1, -1, -1):
                child = node.getChildAtIndex(index)
                if child is not None:
                    stack.append(child)
        return found

    def find(self, role=None, name=None, contains=None, timeout=20):
        kind = "/".join(role) if isinstance(role, tuple) else (role or "an item")
        what = f"{kind} named {name!r}" if name is not None else f"{kind} with {contains!r}"

        def one():
            items = self.items(role, name, contains)
            return items[0] if items else None
        return wait_for(what, one, timeout=timeout)

    def gone(self, role=None, name=None, contains=None, timeout=20):
        wait_for(f"{role or 'item'} {name or contains!r} to go", lambda: not self.items(role, name, contains),
                 timeout=timeout)

    def texts(self):
        """The names of every showing label, for messages."""
        return [item.name for item in self.items() if item.name]

    def dump(self):
        return "\n".join(repr(item) for item in self.items()
                         if item.name or item.role in ("text", "password text", "entry"))

    # --- input ------------------------------------------------------------------------------------

    def click(self, item, button=1):
        if isinstance(item, Item):
            x, y = item.center()
        else:
            x, y = item
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True, timeout=10)
        subprocess.run(["xdotool", "click", str(button)], check=True, timeout=10)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "15", text], check=True, timeout=60)

    def key(self, *keys):
        subprocess.run(["xdotool", "key", *keys], check=True, timeout=10)

    def fill(self, field, text):
        """Clicks into a text field, replaces what it holds with text and waits until it shows it."""
        self.click(field)
        self.key("ctrl+a")
        self.key("BackSpace")
        self.type(text)

    # --- pixels -----------------------------------------------------------------------------------

    def screenshot(self, path=None):
        """The window's pixels as a Picture; also written to path (PNG) when given."""
        raw = subprocess.run(["import", "-silent", "-window", self.window_id, "-depth", "8", "ppm:-"], capture_output=True,
                             check=True, timeout=30).stdout
        picture = Picture.from_ppm(raw)
        if path:
            subprocess.run(["convert", "ppm:-", path], input=raw, check=True, timeout=30)
        return picture

    def box(self, item, margin=0):
        """item's extents in window pixels (x, y, w, h), shrunk by margin on every side."""
        ox, oy = self.window_origin()
        x, y, w, h = item.extents()
        return x - ox + margin, y - oy + margin, w - 2 * margin, h - 2 * margin

    def window_origin(self):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window_id], capture_output=True,
                             check=True, timeout=10).stdout.decode()
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"])


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def request_close(window):
    """What a window manager sends when a person clicks the window's close button (WM_DELETE_WINDOW)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        return
    event = _XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


class Picture:
    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    @staticmethod
    def from_ppm(data):
        # P6 <width> <height> <max> then RGB bytes; the header may hold comments.
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise JourneyFailure("unexpected screenshot format")
        width, height = int(fields[1]), int(fields[2])
        return Picture(width, height, data[pos + 1:pos + 1 + width * height * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def region(self, x, y, w, h, step=2):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        return [self.pixel(px, py) for py in range(y0, y1, step) for px in range(x0, x1, step)]

    def share(self, colour, box=None, tolerance=24):
        """The share of pixels (in box, else the whole picture) within tolerance of colour."""
        pixels = self.region(*box) if box else self.region(0, 0, self.width, self.height, step=4)
        if not pixels:
            return 0.0
        near = sum(1 for p in pixels if all(abs(p[i] - colour[i]) <= tolerance for i in range(3)))
        return near / len(pixels)

    def distinct_colours(self, box, quantum=32):
        return len({tuple(c // quantum for c in p) for p in self.region(*box)})


def any_free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Browser:
    """Headless Chromium through chromedriver (WebDriver over HTTP): the student's browser."""

    def __init__(self, processes, profile_dir):
        self.processes = processes
        self.profile_dir = profile_dir
        self.base = None
        self.session = None

    def start(self):
        port = any_free_port()
        self.processes.start("chromedriver", ["chromedriver", f"--port={port}"], dict(os.environ))
        self.base = f"http://127.0.0.1:{port}"
        wait_for("chromedriver", lambda: self._call("GET", "/status", quiet=True), timeout=20)
        answer = self._call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": "/usr/bin/chromium",
                                   "args": ["--headless=new", "--no-sandbox", "--disable-gpu",
                                            "--no-first-run", f"--user-data-dir={self.profile_dir}"]}}}})
        self.session = answer["sessionId"]

    def _call(self, method, path, body=None, quiet=False):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as reply:
                return json.loads(reply.read())["value"]
        except urllib.error.HTTPError as error:
            if quiet:
                return None
            raise JourneyFailure(f"WebDriver {method} {path}: {error.code} {error.read()[:300]!r}")
        except (urllib.error.URLError, ConnectionError):
            if quiet:
                return None
            raise

    def open(self, url):
        self._call("POST", f"/session/{self.session}/url", {"url": url})

    def click(self, css, timeout=20):
        def element():
            found = self._call("POST", f"/session/{self.session}/elements", {"using": "css selector", "value": css})
            return next(iter(found[0].values())) if found else None
        ref = wait_for(f"{css} in the browser", element, timeout=timeout)
        self._call("POST", f"/session/{self.session}/element/{ref}/click", {})

    def text(self):
        return self._call("POST", f"/session/{self.session}/execute/sync",
                          {"script": "return document.body ? document.body.innerText : ''", "args": []})

    def close(self):
        if self.session:
            self._call("DELETE", f"/session/{self.session}", quiet=True)
            self.session = None
        self.processes.stop("chromedriver")
