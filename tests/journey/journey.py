#!/usr/bin/python3
"""A student's journey through the built program, end to end.

Runs bin/Velcarion itself with a fresh home folder against the platform emulator program, under the
X display of the caller (xvfb-run), and drives it through its window: items found by role and name
over AT-SPI, clicks and keys as X input (see desktop.py). Each step checks what the student sees
(texts in the window, pixels) and what the emulator holds.

The program has no run-time switch for its platform address: it is built with one. This journey
therefore needs a build configured with the emulator's address (as scripts/run.sh and
scripts/test.sh configure it) and starts the emulator on that address.

  journey.py --build-dir BUILD --source-dir SRC --base-url http://127.0.0.1:PORT [--screenshots DIR]

With --screenshots DIR the main screens are also saved as PNG files, named <screen>-<theme>.png;
--theme light switches the program to its light theme (with its own theme button) right after the
first sign-in, so that the rest of the journey is seen in it (scripts/screenshots.sh runs both).
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import A11y, Browser, Emulator, JourneyFailure, Processes, Program, wait_for  # noqa: E402

GOOGLE_CLIENT_ID = "velcarion-desktop.emulator"
DEMO_EMAIL = "student@velcarion.test"
DEMO_PASSWORD = "masterclass"
# The whole journey stays well inside CTest's time limit for it.
JOURNEY_SECONDS = 420

# Roles of what a person clicks or types into, as AT-SPI names them for Qt Quick controls.
CONTROL = ("push button", "toggle button", "check box", "link", "page tab", "menu item", "list item", "radio button")
FIELD = ("text", "password text", "entry")

# The demo course (tools/platform-emulator/assets/demo_lectures.tsv).
FIRST_LECTURE = "What the Share Market Is"
FIRST_LECTURE_ID = "101"
FIRST_CHAPTER_KEY = "m1"
FIRST_CHAPTER = ("101", "102", "103")
FIRST_CHAPTER_TITLES = (FIRST_LECTURE, "Exchanges, Brokers and Demat Accounts", "Reading a Stock Quote")
SECOND_EMAIL = "second@velcarion.test"
SECOND_PASSWORD = "second-masterclass"
NOTE_TITLE = "Entry after the pullback"
NOTE_TEXT = "Wait for the close above the level"
# Bars of the lecture files' test pattern: yellow, magenta, cyan.
VIDEO_BARS = ((0xFF, 0xFF, 0x00), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF))

SPLASH_PAGE = (0x0D, 0x11, 0x17)
SPLASH_GREEN = (0x00, 0xC8, 0x53)


def log(message):
    print(f"[journey {time.strftime('%H:%M:%S')}] {message}", flush=True)


def check(condition, message):
    if not condition:
        raise JourneyFailure(message)


class Journey:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.processes = Processes(work)
        self.a11y = A11y(self.processes)
        self.home = os.path.join(work, "home")
        media = os.path.join(args.build_dir, "journey-media")
        self.emulator = Emulator(self.processes, os.path.join(args.build_dir, "bin", "velcarion-platform-emulator"),
                                 args.base_url, media, os.path.join(work, "emulator-state.json"), GOOGLE_CLIENT_ID)
        self.program = None
        self.student = DEMO_EMAIL
        self.shots = args.screenshots

    # --- set-up -----------------------------------------------------------------------------------

    def prepare(self):
        # Lecture files of the demo course (made once per build folder; later runs only check them).
        subprocess.run(["bash", os.path.join(self.args.source_dir, "scripts", "make_demo_media.sh"),
                        self.emulator.media_dir], check=True, timeout=300, stdout=subprocess.DEVNULL)
        for name in ("config", "data", "cache", "runtime"):
            os.makedirs(os.path.join(self.home, name), mode=0o700, exist_ok=True)
        self.a11y.start()
        # The student's browser, as the desktop names it (xdg-open reads mimeapps.list): a handler that
        # notes each address the program opens, for the step that pays in a headless browser.
        self.opened = os.path.join(self.work, "opened-urls.txt")
        handler = os.path.join(self.work, "journey-browser.sh")
        with open(handler, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        os.chmod(handler, 0o755)
        applications = os.path.join(self.home, "data", "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "journey-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Journey browser\n"
                    f"Exec={handler} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        with open(os.path.join(self.home, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=journey-browser.desktop\n"
                    "x-scheme-handler/https=journey-browser.desktop\n")

    def program_env(self):
        env = dict(os.environ)
        env.update({"HOME": self.home,
                    "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
                    "XDG_DATA_HOME": os.path.join(self.home, "data"),
                    "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
                    "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime")})
        return env

    def start_program(self):
        self.program = Program(self.processes, self.a11y, os.path.join(self.args.build_dir, "bin", "Velcarion"),
                               self.program_env()).start()
        return self.program

    def opened_urls(self):
        """The addresses the program handed to the browser so far."""
        if not os.path.exists(self.opened):
            return []
        with open(self.opened) as f:
            return [line.strip() for line in f if line.strip()]

    def screenshot(self, name):
        """Saves the window as <screenshots>/<name>.png when screenshots were asked for."""
        if self.shots:
            self.program.screenshot(os.path.join(self.shots, f"{name}-{self.args.theme}.png"))

    # --- the steps ----------------------------------------------------------------------------------

    def step1_first_start(self):
        """First start: the splash, then the sign-in screen."""
        self.emulator.start()
        program = self.start_program()
        # The splash: the dark page with the logo's green glow, whatever the theme.
        def splash_shown():
            picture = program.screenshot()
            return picture.share(SPLASH_PAGE, tolerance=6) > 0.6 and picture.share(SPLASH_GREEN, tolerance=60) > 0.001
        wait_for("the splash (its dark page and the logo's green glow)", splash_shown, timeout=30, interval=0.3)
        # The sign-in page is as dark and has the same logo: the splash is the page without the heading.
        if not program.items("label", "Welcome to Velcarion"):
            self.screenshot("splash")

        # No session yet: the sign-in screen replaces the splash.
        program.find("label", "Welcome to Velcarion", timeout=40)
        program.find("label", "Authorized Student Access")
        # The splash came first, and the sign-in page replaced it.
        check('replace "splash" by "login"' in self.program_log(), "the sign-in page did not replace the splash")
        self.screenshot("sign-in")
        program.click(program.find(CONTROL, "Sign in with Email & Password"))
        email = program.find(FIELD, "Registered Email")
        # Qt gives a hidden-text field no name over AT-SPI; it is the only one of its role.
        password = program.find("password text")
        self.screenshot("sign-in-email")

        # A wrong password: the error box with the platform's refusal; no session is opened.
        program.fill(email, DEMO_EMAIL)
        program.fill(password, "not-the-password")
        program.click(program.find("push button", "Sign In with Email"))
        program.find("label", contains="Invalid email or password")
        # The box above the fields (a snack bar below says it once more).
        error = min(program.items("label", contains="Invalid email or password"), key=lambda item: item.extents()[1])
        light_red = (0xFF, 0x8A, 0x80)
        check(program.screenshot().share(light_red, program.box(error), tolerance=70) > 0.01,
              "the error text is not drawn in light red")
        wait_for("the refused sign-in at the emulator",
                 lambda: "POST /api/v1/app/auth/email" in self.emulator.requests())
        check(not self.emulator.state()["sessions"], "a session was opened for a wrong password")
        self.screenshot("sign-in-error")

        # The demo account signs in: the main navigation with the student's e-mail in its rail.
        program.fill(password, DEMO_PASSWORD)
        program.click(program.find("push button", "Sign In with Email"))
        program.find(CONTROL, "Home", timeout=30)
        program.find("label", DEMO_EMAIL)
        program.gone("label", "Welcome to Velcarion")
        state = self.emulator.state()
        account = next(a for a in state["accounts"] if a["email"] == DEMO_EMAIL)
        check(any(sess.get("accountId") == account["id"] for sess in state["sessions"]),
              f"the emulator holds no session of the demo account: {state['sessions']}")
        # The session is kept in encrypted entries of the preferences file.
        check(self.encrypted_entries(), "no encrypted entry in the preferences file after signing in")
        if self.args.theme == "light":
            program.click(program.find(CONTROL, "Light Theme"))
            program.find(CONTROL, "Dark Theme")
            light_page = (0xF6, 0xF8, 0xFA)
            wait_for("the light page", lambda: program.screenshot().share(light_page, tolerance=8) > 0.3, timeout=10)
        self.screenshot("home")

    def video_shown(self):
        """The lecture's picture is in the window: the test pattern's saturated bars."""
        picture = self.program.screenshot()
        return all(picture.share(colour, tolerance=70) > 0.01 for colour in VIDEO_BARS)

    def step2_lecture(self):
        """Home offers "Start Lecture"; the picture plays under the account text; a note is added."""
        program = self.program
        program.click(program.find(CONTROL, "Home"))
        program.find("label", "NEXT UP", timeout=30)
        program.find("label", FIRST_LECTURE)
        self.screenshot("home")
        program.click(program.find("push button", "Start Lecture"))
        program.find("page tab", "Notes", timeout=30)
        wait_for("the lecture's picture", self.video_shown, timeout=40, interval=0.5)
        # The moving account text over the picture names the student.
        program.find("label", DEMO_EMAIL)
        self.screenshot("lecture")
        wait_for("the lecture stream at the emulator",
                 lambda: any("/stream" in r or "/drm/" in r for r in self.emulator.requests()), timeout=20)

        program.click(program.find("page tab", "Notes"))
        program.click(program.find("push button", contains="Add Note at"))
        program.find("label", contains="Add Note at")
        fields = sorted(program.items(FIELD), key=lambda item: item.extents()[1])
        check(len(fields) >= 2, f"the note dialog has no title and description fields: {fields}")
        program.fill(fields[0], NOTE_TITLE)
        program.fill(fields[1], NOTE_TEXT)
        program.click(program.find("push button", "Save Note"))
        program.find(None, NOTE_TITLE, timeout=20)
        self.screenshot("lecture-notes")
        account_id = self.account_id(DEMO_EMAIL)
        notes = wait_for("the note at the emulator", lambda: [n for n in self.emulator.state()["notes"]
                                                              if n.get("title") == NOTE_TITLE], timeout=20)
        check(notes[0].get("accountId") == account_id and notes[0].get("content") == NOTE_TEXT,
              f"the emulator holds another note: {notes[0]}")

    def step3_resume(self):
        """Leaving the lecture: Home offers "Resume Video" for it; the emulator holds the progress."""
        program = self.program
        program.click(program.find("push button", "Back"))
        program.find("label", "LAST WATCHED LECTURE", timeout=30)
        program.find("push button", "Resume Video")
        program.find("label", FIRST_LECTURE)
        account_id = self.account_id(DEMO_EMAIL)

        def progress():
            held = self.emulator.state()["progress"].get(account_id, {})
            return held if held else None
        held = wait_for("the watch progress at the emulator", progress, timeout=30)
        check(f"{FIRST_CHAPTER_KEY}_{FIRST_LECTURE_ID}" in held,
              f"the emulator holds no progress of the lecture: {held}")

    def step4_downloads(self):
        """Downloads: a whole chapter is downloaded, listed with its sizes, byte-identical."""
        program = self.program
        program.click(program.find(CONTROL, "Downloads"))
        program.find("push button", "Download Chapter", timeout=30)
        first = min(program.items("push button", "Download Chapter"), key=lambda item: item.extents()[1])
        program.click(first)
        wait_for("the chapter's lectures to be downloaded",
                 lambda: len(program.items("push button", "Play Offline")) >= len(FIRST_CHAPTER), timeout=90,
                 interval=0.5)
        self.screenshot("downloads")
        lectures = [f"{FIRST_CHAPTER_KEY}_{lecture_id}.mp4" for lecture_id in FIRST_CHAPTER]
        wanted = {self.digest(os.path.join(self.emulator.media_dir, name)): name for name in lectures}
        held = {self.digest(path) for path in self.files_in_home()}
        missing = [name for digest, name in wanted.items() if digest not in held]
        check(not missing, f"not byte-identical in the home folder: {missing}")

        program.click(program.find("push button", "View Downloaded Files"))
        program.find("label", "My Offline Lectures", timeout=20)
        for title in FIRST_CHAPTER_TITLES:
            program.find(None, title)
        # Each card's size is its file's, in megabytes with one decimal.
        shown = [item.name for item in program.items("label", contains="Size: ")]
        for name in lectures:
            size = os.path.getsize(os.path.join(self.emulator.media_dir, name))
            expected = {f"Size: {size / unit:.1f} MB" for unit in (1024 * 1024, 1000 * 1000)}
            check(expected & set(shown), f"no card shows the size of {name} ({size} bytes): {shown}")
        self.screenshot("downloaded-lectures")
        program.click(program.find("push button", "Back"))
        program.find("push button", "View Downloaded Files", timeout=20)

    def step5_offline(self):
        """Without the platform: the program restarts from the cached session and plays offline."""
        self.emulator.stop()
        code = self.program.stop()
        check(code is not None, "the program did not end")
        if code != 0:
            log(f"the program ended with {code} after its window was closed")
        program = self.start_program()
        program.find(CONTROL, "Home", timeout=60)
        program.gone("label", "Welcome to Velcarion")
        program.click(program.find(CONTROL, "Downloads"))
        program.click(program.find("push button", "Play Offline", timeout=30))
        program.find("page tab", "Notes", timeout=30)
        program.find("label", "OFFLINE")
        wait_for("the downloaded lecture's picture", self.video_shown, timeout=40, interval=0.5)
        self.screenshot("lecture-offline")
        program.click(program.find("push button", "Back"))
        program.find("push button", "Play Offline", timeout=20)

    def sign_in(self, email, password):
        program = self.program
        program.find("label", "Welcome to Velcarion", timeout=30)
        program.click(program.find(CONTROL, "Sign in with Email & Password"))
        program.fill(program.find(FIELD, "Registered Email"), email)
        program.fill(program.find("password text"), password)
        program.click(program.find("push button", "Sign In with Email"))
        program.find(CONTROL, "Home", timeout=30)
        program.find("label", email)

    def sign_out(self):
        program = self.program
        program.click(program.find(CONTROL, "Account"))
        program.click(program.find(CONTROL, "Sign Out of Account"))
        program.find("label", "Welcome to Velcarion", timeout=30)

    def step6_purchase(self):
        """A student without access sees the banners, buys a plan in the browser and sees the order."""
        # The platform is back, with a second account that has no course access.
        self.emulator.start("--demo-email", SECOND_EMAIL, "--demo-password", SECOND_PASSWORD,
                            "--demo-not-enrolled")
        program = self.program
        self.sign_out()
        self.sign_in(SECOND_EMAIL, SECOND_PASSWORD)
        self.student = SECOND_EMAIL
        program.find("label", "COURSE NOT PURCHASED", timeout=30)
        self.screenshot("home-not-enrolled")
        program.click(program.find(CONTROL, "Downloads"))
        program.click(program.find("push button", "Enroll Now", timeout=30))
        enrol = program.find("push button", "Enroll & Start Watching", timeout=30)
        self.screenshot("course-detail")
        before = len(self.opened_urls())
        program.click(enrol)

        # The checkout opens in the student's browser: headless Chromium pays there.
        url = wait_for("the checkout page handed to the browser",
                       lambda: self.opened_urls()[before:] and self.opened_urls()[-1], timeout=30)
        browser = Browser(self.processes, os.path.join(self.work, "chromium-profile"))
        try:
            browser.start()
            browser.open(url)
            # The account starts with paid orders of its own: only one made by this payment counts.
            account_id = self.account_id(SECOND_EMAIL)
            known = {o.get("orderId") for o in self.emulator.state()["orders"]}
            browser.click("#emu-pay-success", timeout=40)
            # The program verifies the payment at the platform, which then holds the paid order; the
            # browser stays open until then, as the page still has the outcome to hand to the program.
            order = wait_for("the paid order at the emulator", lambda: next(
                (o for o in self.emulator.state()["orders"]
                 if o.get("accountId") == account_id and o.get("paymentStatus") == "paid"
                 and o.get("orderId") not in known), None), timeout=60)
        finally:
            browser.close()
        def access_granted():
            second = next(a for a in self.emulator.state()["accounts"] if a["email"] == SECOND_EMAIL)
            expires = (second.get("access") or {}).get("expiresAt") or ""
            return expires > time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime())
        wait_for("the second student's access at the emulator", access_granted, timeout=30)
        # The orders screen shows it.
        program.find("label", order["product"]["name"], timeout=60)
        program.find("label", contains=order["orderId"])
        self.screenshot("orders")

        # Back on the tabs the banners are gone: the chapters can be downloaded.
        while program.items("push button", "Back"):
            program.click(program.find("push button", "Back"))
            time.sleep(0.5)
        program.click(program.find(CONTROL, "Home"))
        program.find("label", "ENROLLED", timeout=30)
        program.gone("label", "COURSE NOT PURCHASED")
        program.click(program.find(CONTROL, "Downloads"))
        program.find("push button", "Download Chapter", timeout=30)
        check(not program.items("push button", "Enroll Now"), "the enrolment banner is still shown")

    def program_log(self):
        with open(os.path.join(self.work, "program.log"), errors="replace") as f:
            return f.read()

    def account_id(self, email):
        return next(a["id"] for a in self.emulator.state()["accounts"] if a["email"] == email)

    @staticmethod
    def digest(path):
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    def files_in_home(self):
        return [os.path.join(folder, name) for folder, _, names in os.walk(self.home) for name in names
                if os.path.isfile(os.path.join(folder, name)) and os.path.getsize(os.path.join(folder, name)) > 100_000]

    def preferences_file(self):
        found = [os.path.join(folder, name) for folder, _, names in os.walk(os.path.join(self.home, "config"))
                 for name in names if name.endswith(".ini")]
        check(len(found) == 1, f"expected one preferences file, found {found}")
        return found[0]

    def encrypted_entries(self):
        with open(self.preferences_file(), errors="replace") as f:
            return [line.split("=", 1)[0] for line in f if "sec_" in line.split("=", 1)[0]]

    def step7_sign_out(self):
        """Sign out: the sign-in screen is the only route; the encrypted entries are gone."""
        program = self.program
        if not self.emulator.running():
            self.emulator.start()
        program.click(program.find(CONTROL, "Store"))
        program.find("label", "Official Books & Comprehensive Trading Programs")
        self.screenshot("store")
        program.click(program.find(CONTROL, "Account"))
        program.find("label", "License & Validity")
        program.find("label", self.student)
        self.screenshot("account")
        program.click(program.find(CONTROL, "Sign Out of Account"))
        program.find("label", "Welcome to Velcarion", timeout=30)
        program.gone(CONTROL, "Home")
        # The back keys lead nowhere from here.
        program.key("Escape")
        program.key("alt+Left")
        program.find("label", "Welcome to Velcarion")
        check(not program.items(CONTROL, "Home"), "the tabs came back after signing out")
        wait_for("the encrypted entries to leave the preferences file", lambda: not self.encrypted_entries(),
                 timeout=10)

    STEPS = [step1_first_start, step2_lecture, step3_resume, step4_downloads, step5_offline, step6_purchase,
             step7_sign_out]

    # The screens each step goes through (under app/screens). A step whose screens are not in the
    # source tree yet is left out, and the run then ends as skipped (77) instead of passed.
    NEEDS = {
        "step1_first_start": ["login/LoginScreen.qml", "main_navigation/MainNavigationScreen.qml"],
        "step2_lecture": ["main_navigation/home/DashboardScreen.qml", "lecture/NotesTab.qml",
                          "lecture/AddNoteDialog.qml"],
        "step3_resume": ["main_navigation/home/DashboardScreen.qml", "lecture/VideoPlayerScreen.qml"],
        "step4_downloads": ["main_navigation/downloads/CourseDownloadsScreen.qml",
                            "downloaded_lectures/DownloadsScreen.qml"],
        "step5_offline": ["main_navigation/downloads/CourseDownloadsScreen.qml",
                          "downloaded_lectures/DownloadsScreen.qml", "lecture/VideoPlayerScreen.qml"],
        "step6_purchase": ["main_navigation/downloads/CourseDownloadsScreen.qml",
                           "course_detail/MasterclassDetailScreen.qml", "orders/OrdersScreen.qml",
                           "main_navigation/account/DevicesScreen.qml"],
        "step7_sign_out": ["main_navigation/account/DevicesScreen.qml", "main_navigation/store/ShopScreen.qml"],
    }

    def missing_screens(self, step):
        root = os.path.join(self.args.source_dir, "app", "screens")
        return [path for path in self.NEEDS.get(step.__name__, []) if not os.path.exists(os.path.join(root, path))]


def run(args):
    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="velcarion-journey-")
    journey = Journey(args, work)
    passed, skipped = [], []
    # A hard limit of our own, so that the clean-up below runs before CTest's limit ends us.
    def out_of_time(signum, frame):
        raise JourneyFailure(f"the journey took longer than {JOURNEY_SECONDS} s")
    import signal
    signal.signal(signal.SIGALRM, out_of_time)
    signal.signal(signal.SIGTERM, lambda signum, frame: (_ for _ in ()).throw(JourneyFailure("terminated")))
    signal.alarm(JOURNEY_SECONDS)
    failed = False
    try:
        journey.prepare()
        for step in Journey.STEPS:
            missing = journey.missing_screens(step)
            if missing or (step is not Journey.step1_first_start and "step1_first_start" in skipped):
                skipped.append(step.__name__)
                log(f"{step.__name__} left out: its screens are not built yet ({', '.join(missing) or 'sign-in'})")
                continue
            step_started = time.monotonic()
            log(f"{step.__name__}: {step.__doc__.strip()}")
            step(journey)
            passed.append(step.__name__)
            log(f"{step.__name__} passed in {time.monotonic() - step_started:.1f} s")
    except Exception:
        failed = True
        traceback.print_exc()
        if journey.program and journey.program.running():
            try:
                journey.program.screenshot(os.path.join(work, "failure.png"))
                log(f"the window at the failure: {os.path.join(work, 'failure.png')}")
                log("what the window showed:\n" + journey.program.dump())
            except Exception as error:
                log(f"no picture of the failure: {error!r}")
    finally:
        signal.alarm(0)
        if journey.program:
            journey.program.stop()
        journey.processes.close()
    for name in ("program.log", "emulator.log"):
        path = os.path.join(work, name)
        if failed and os.path.exists(path):
            with open(path, errors="replace") as f:
                log(f"--- {name} (last lines) ---\n" + "".join(f.readlines()[-60:]))
    log(f"{len(passed)} of {len(Journey.STEPS)} steps passed in {time.monotonic() - started:.1f} s"
        + (f"; left out: {', '.join(skipped)}" if skipped else ""))
    if not failed and not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    elif failed:
        log(f"logs kept in {work}")
    if failed:
        return 1
    return SKIPPED if skipped else 0


SKIPPED = 77


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--base-url", required=True, help="the platform address the program was built with")
    parser.add_argument("--screenshots", help="folder for PNG pictures of the main screens")
    parser.add_argument("--theme", choices=("dark", "light"), default="dark",
                        help="the theme the journey is seen in after the first sign-in")
    parser.add_argument("--keep", action="store_true", help="keep the work folder (logs, home) after a pass")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("journey: no X display (run under xvfb-run)", file=sys.stderr)
        return 1
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
