#!/usr/bin/python3
# The uploader as a person uses it, from the outside: the real program on a private X
# server, driven through the accessibility tree by the names it shows, against the real
# development service, whose admin routes tell what arrived. Each step leaves a
# screenshot in the screenshot folder.
#
#   user_journey.py --uploader BIN --devservice BIN --build-dir DIR --screenshots DIR
import argparse
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time
import traceback
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session import Session  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
GALLERY = "Lantern Portraits 2026"  # gal-0013, scenes Part 1 to Part 3
SCENE = "Part 2"
LINKED_GALLERY = ("gal-0024", "Meadow Wedding 2023")
LINKED_SCENE = ("sec-0024-3", "Part 3")
MB = 1_000_000
DARK_KDEGLOBALS = """[Colors:Button]
BackgroundNormal=49,54,59
ForegroundNormal=252,252,252
[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252
[Colors:Tooltip]
BackgroundNormal=49,54,59
ForegroundNormal=252,252,252
[Colors:View]
BackgroundNormal=27,30,32
ForegroundNormal=252,252,252
ForegroundInactive=161,169,177
[Colors:Window]
BackgroundNormal=42,46,50
ForegroundNormal=252,252,252
ForegroundInactive=161,169,177
"""


# ---- photos ----

def base_jpeg(seed):
    """A small real JPEG, different for every seed."""
    colour = "#%06x" % (seed * 2654435761 % 0xFFFFFF)
    return subprocess.run(["convert", "-size", "40x30", f"gradient:{colour}-white", "jpg:-"],
                          check=True, capture_output=True).stdout


def make_jpeg(path, total, seed):
    """A valid JPEG of exactly total bytes: comment segments of random bytes between
    the start marker and the encoded picture, which a decoder skips."""
    image = base_jpeg(seed)
    assert image[:2] == b"\xff\xd8"
    pad = total - len(image)
    rng = random.Random(seed)
    segments = []
    while pad > 0:
        size = min(pad, 65535 + 2)
        if pad - size in (1, 2, 3):  # a segment needs at least four bytes
            size -= 4
        body = rng.randbytes(size - 4)
        segments.append(b"\xff\xfe" + (size - 2).to_bytes(2, "big") + body)
        pad -= size
    with open(path, "wb") as f:
        f.write(image[:2] + b"".join(segments) + image[2:])


def make_folder(path, sizes, seed, others=()):
    os.makedirs(path)
    digests = {}
    for i, size in enumerate(sizes):
        name = f"IMG_{seed:02d}{i:03d}.jpg"
        make_jpeg(os.path.join(path, name), size, seed * 1000 + i)
        with open(os.path.join(path, name), "rb") as f:
            digests[name] = hashlib.sha256(f.read()).hexdigest()
    for name, content in others:
        with open(os.path.join(path, name), "wb") as f:
            f.write(content)
    return digests


# ---- the development service ----

class Service:
    def __init__(self, session, binary):
        state = os.path.join(session.dir, "devservice-state.json")
        r, w = os.pipe()
        self.process = session.spawn([binary, "--listen", "127.0.0.1:0", "--state", state,
                                      "--poll-interval", "1"], "devservice", stdout=w)
        os.close(w)
        from session import _read_line
        self.origin = _read_line(r, 20, "the development service")
        os.close(r)

    def get(self, path):
        with urllib.request.urlopen(self.origin + path, timeout=30) as answer:
            return answer.read()

    def post(self, path, body):
        request = urllib.request.Request(self.origin + path, json.dumps(body).encode(),
                                         {"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as answer:
            return json.loads(answer.read())

    def uploads(self):
        return json.loads(self.get("/dev/uploads"))["uploads"]

    def stats(self):
        return json.loads(self.get("/dev/stats"))

    def parts_settled(self):
        stats = self.stats()
        counters = stats.get("counters", {})
        stored = sum(stats.get("partPuts", {}).values())
        answered = stored + counters.get("storage.refused", 0)
        return counters.get("requests.storage.put", 0) == answered

    def slow_parts(self, ms):
        # Part PUTs go to the storage routes; slowing them keeps uploads in flight.
        self.post("/dev/faults", {"path": "/storage/", "latencyMs": ms} if ms else {})


# ---- the journey ----

class Journey:
    def __init__(self, args):
        self.args = args
        self.session = Session(args.screenshots, wayland=getattr(args, "wayland", False))
        self.uploader = None
        self.app = None
        self.step = 0
        self.digests = {}  # the photos of the thirty-photo batch, by file name

    # -- the program --

    def launch(self, *extra):
        import desktop

        env = dict(self.session.env)
        env["PATH"] = self.browser_bin + ":" + env["PATH"]
        env["QT_QPA_PLATFORM"] = "wayland" if self.session.wayland else "xcb"
        env["BRENVALE_UPLOADER_APP_URL"] = self.service.origin
        env["BRENVALE_GUI_BROWSER_LOG"] = self.browser_log
        env["BRENVALE_GUI_BROWSER_GATE"] = self.browser_log + ".go"
        if self.args.dark:
            # A desktop whose colour scheme is dark, as the program reads it from KDE's
            # settings.
            env.update(XDG_CURRENT_DESKTOP="KDE", KDE_SESSION_VERSION="5", KDE_FULL_SESSION="true")
            with open(os.path.join(env["XDG_CONFIG_HOME"], "kdeglobals"), "w") as f:
                f.write(DARK_KDEGLOBALS)
        self.uploader = self.session.spawn([self.args.uploader, *extra], "uploader", env=env)
        pid = self.uploader.pid
        self.app = desktop.wait_for("the uploader on the accessibility bus",
                                    lambda: desktop.application(pid), timeout=60)
        # The start-up screen has the same title; the main window has the choosers.
        def main_window():
            for frame in desktop.find_all(desktop.fresh(self.app), lambda n: desktop.role(n) == "frame"
                                          and n.name == "BRENVALE Uploader" and desktop.showing(n)):
                if desktop.find(frame, "push button", "Choose folder", visible=False):
                    return frame
            return None

        self.window = desktop.wait_for("the main window", main_window, timeout=60)
        return self.window

    def wait_exit(self, what, timeout=60):
        try:
            return self.uploader.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the uploader did not end after {what}")

    def shot(self, name):
        import desktop

        self.session.screenshot(f"gui-{self.step:02d}-{name}")
        try:
            frame = desktop.extents(self.window)
            self.session.screenshot(f"gui-{self.step:02d}-{name}-window", frame)
        except Exception:
            pass

    def label(self, text=None, prefix=None, timeout=30):
        import desktop

        try:
            return desktop.wait_find(self.window, "label", name=text, prefix=prefix,
                                     timeout=timeout)
        except desktop.StepFailed as e:
            raise desktop.StepFailed(f"{e}; the window shows {desktop.texts(self.window)}")

    def button(self, name, root=None, timeout=30):
        import desktop

        return desktop.wait_find(root or self.window, "push button", name, timeout=timeout)

    def menu(self, title, item):
        """Opens a menu of the menu bar and chooses an item of it."""
        import desktop

        bar = desktop.wait_find(self.window, "menu bar")
        menu = desktop.wait_find(bar, "menu item", title)
        desktop.press(menu)
        entry = desktop.wait_for(f'"{item}" in the {title} menu',
                                 lambda: desktop.find(desktop.fresh(menu), "menu item", item))
        desktop.press(entry)

    def rows(self):
        import desktop

        uploads = desktop.find(self.window, "list", "Uploads", visible=False)
        if uploads is None:
            return []
        out = []
        for i in range(uploads.childCount):
            row = uploads.getChildAtIndex(i)
            if row is not None and desktop.role(row) == "list item":
                out.append((row.name, row.description, row))
        return out

    def wait_rows(self, what, predicate, timeout=120):
        import desktop

        def probe():
            rows = self.rows()
            return (rows,) if predicate(rows) else None

        try:
            return desktop.wait_for(what, probe, timeout=timeout, interval=0.25)[0]
        except desktop.StepFailed as e:
            summary = [(n, d) for n, d, _ in self.rows()][:8]
            raise desktop.StepFailed(f"{e}; rows: {summary}")

    def dialog(self, title, timeout=30):
        import desktop

        def probe():
            for kind in ("dialog", "frame", "file chooser"):
                node = desktop.find(self.app, kind, title)
                if node is not None:
                    return node
            return None

        return desktop.wait_for(f'the window "{title}"', probe, timeout)

    def choose_folder(self, folder, button="Choose folder", root=None):
        import desktop

        desktop.press(self.button(button, root=root))
        chooser = self.dialog("Find Directory")  # Qt's own folder dialog
        field = desktop.wait_for(
            "the folder field",
            lambda: desktop.find(chooser, "text", "Directory:") or
            desktop.find(chooser, "text", "Folder:"))
        desktop.type_into(field, folder)
        self.shot("folder-dialog")
        desktop.press(self.button("Choose", root=chooser))
        desktop.wait_for("the folder dialog to close",
                         lambda: desktop.find(self.app, "dialog", "Find Directory") is None)

    # -- the steps --

    def run(self):
        args = self.args
        self.session.start()
        self.service = Service(self.session, args.devservice)
        self.browser_bin = os.path.join(self.session.dir, "browser")
        os.makedirs(self.browser_bin)
        os.symlink(os.path.join(HERE, "browser.py"), os.path.join(self.browser_bin, "xdg-open"))
        self.browser_log = os.path.join(self.session.dir, "browser.log")
        open(self.browser_log, "w").close()
        self.photos = os.path.join(self.session.dir, "photos")

        steps = [
            ("first start", self.first_start),
            ("connect account", self.connect_account),
            ("gallery and scene", self.gallery_and_scene),
            ("thirty photos", self.thirty_photos),
            ("pause and resume", self.pause_and_resume),
            ("quit while uploading", self.quit_while_uploading),
            ("killed while uploading", self.killed_while_uploading),
            ("second launch with a link", self.second_launch_with_link),
            ("open with from a file manager", self.open_with),
            ("watch folder", self.watch_folder),
            ("disconnect", self.disconnect),
        ]
        # Under Wayland no program may move the pointer: the steps that click where the
        # window paints (a picker's result, a scene, a row's Actions) run on X only.
        pointer = {"gallery and scene", "thirty photos", "pause and resume",
                   "quit while uploading", "killed while uploading"}
        failed = 0
        left_out = 0
        for number, (name, fn) in enumerate(steps, start=1):
            self.step = number
            if self.session.wayland and name in pointer:
                print(f"step {number} {name}: not under Wayland (it needs the pointer)",
                      flush=True)
                left_out += 1
                continue
            started = time.monotonic()
            try:
                fn()
                print(f"step {number} {name}: passed ({time.monotonic() - started:.1f} s)",
                      flush=True)
            except Exception:
                failed += 1
                print(f"step {number} {name}: FAILED ({time.monotonic() - started:.1f} s)",
                      flush=True)
                traceback.print_exc()
                if self.uploader is not None and self.uploader.poll() is not None:
                    print(f"the uploader had ended with status {self.uploader.returncode}",
                          flush=True)
                try:
                    import desktop

                    print("\n".join(desktop.dump(desktop.fresh(self.app))), flush=True)
                except Exception:
                    pass
                try:
                    self.shot("failed")
                except Exception:
                    pass
                break  # every step builds on the one before
        skipped = len(steps) - number if failed else 0
        passed = len(steps) - failed - skipped - left_out
        print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else "") +
              (f", {left_out} need the pointer" if left_out else ""))
        return failed == 0

    def browser_said(self):
        with open(self.browser_log) as f:
            return f.read().splitlines()

    def first_start(self):
        import desktop

        self.launch()
        # The start-up screen has given way to the main window.
        opening = desktop.find(self.app, "label", "Opening your saved uploads…")
        assert opening is None, "the start-up screen is still showing"
        self.label("Not connected")
        self.label("Connect your account to start uploading.")
        self.shot("empty")

    def connect_account(self):
        import desktop

        desktop.press(self.button("Connect account"))
        prompt = "Approve this device in your browser · Code "
        code = self.label(prefix=prompt).name[len(prompt):]
        # The page the browser opened shows the code the window shows.
        opened = desktop.wait_for("the browser at the approval page",
                                  lambda: (lambda lines: lines if len(lines) >= 2 else None)(
                                      self.browser_said()))
        assert opened[0].startswith(self.service.origin + "/uploader/connect?request="), \
            f"the browser was asked to open {opened}"
        assert opened[1] == "code " + code, f"the window shows {code}, the page {opened[1]}"
        self.shot("pairing")
        open(self.browser_log + ".go", "w").close()
        self.label("Connected to Hale & Rowan Studio", timeout=60)
        self.shot("connected")

    def gallery_and_scene(self):
        self.choose_destination()
        self.shot("destination")

    def choose_destination(self):
        import desktop

        desktop.press(self.button("Choose gallery"))
        picker = self.dialog("Choose gallery")
        search = desktop.wait_find(picker, "text", "Search galleries")
        desktop.type_into(search, GALLERY)
        galleries = desktop.wait_find(picker, "list", "Galleries")

        def only_match():
            items = [c for c in (galleries.getChildAtIndex(i) for i in range(galleries.childCount))
                     if c is not None and desktop.role(c) == "list item"]
            names = [c.name for c in items]
            return items[0] if len(items) == 1 and names[0].startswith(GALLERY) else None

        item = desktop.wait_for(f'"{GALLERY}" alone in the search results',
                                lambda: only_match() if desktop.fresh(galleries) else None)
        desktop.click(item)
        self.shot("picker")
        desktop.press(self.button("Choose gallery", root=picker))
        desktop.wait_for("the picker to close",
                         lambda: desktop.find(self.app, "dialog", "Choose gallery") is None)
        self.button(GALLERY)

        self.choose_scene(SCENE)

    def scene_box(self):
        """The select that the label "Scene" stands before (on Linux a select's
        accessible name is its current choice)."""
        import desktop

        def probe():
            label = desktop.find(self.window, "label", "Scene")
            parent = label.parent if label else None
            if parent is None:
                return None
            for i in range(label.getIndexInParent() + 1, parent.childCount):
                node = parent.getChildAtIndex(i)
                if desktop.role(node) == "combo box":
                    return node
            return None

        return desktop.wait_for('the select after "Scene"', probe)

    def choose_scene(self, name):
        import desktop

        scene = self.scene_box()
        desktop.press(scene)
        choice = desktop.wait_find(scene, "list item", name)
        desktop.click(choice)
        desktop.wait_for(f'the scene "{name}" chosen', lambda: desktop.fresh(scene).name == name)

    def thirty_photos(self):
        # 30 photos of 1 to 20 MB, two of them over two parts, and two other files.
        sizes = [int((1 + (i % 4) * 0.6) * MB) + i * 997 for i in range(30)]
        sizes[7] = 20 * MB
        sizes[19] = 12 * MB
        folder = os.path.join(self.photos, "shoot")
        self.digests = make_folder(folder, sizes, 1, others=[("notes.txt", b"call the venue\n"),
                                                             ("IMG_0001.png", b"\x89PNG\r\n")])
        self.choose_folder(folder)
        self.label("Added 30 photos. Skipped 2 other files.", timeout=60)
        self.shot("uploading")
        self.wait_rows("30 rows all Ready",
                       lambda rows: len(rows) == 30 and all(d.endswith("· Ready") for _, d, _ in rows),
                       timeout=240)
        self.label("30 of 30 photos ready")
        self.shot("finished")
        self.check_arrived(self.digests)

    def check_arrived(self, digests, destination=("gal-0013", "sec-0013-2")):
        """The service holds exactly one complete upload per photo, byte for byte, in
        the gallery and scene of destination."""
        held = {}
        for up in self.service.uploads():
            if up["filename"] in digests and up["status"] == "complete":
                held.setdefault(up["filename"], []).append(up)
        missing = sorted(set(digests) - set(held))
        doubled = sorted(n for n, ups in held.items() if len(ups) > 1)
        assert not missing and not doubled, f"missing {missing}, more than once {doubled}"
        for name, (up,) in held.items():
            data = self.service.get(f"/dev/uploads/{up['uploadId']}/bytes")
            assert hashlib.sha256(data).hexdigest() == digests[name], f"{name} differs"
            assert (up["galleryId"], up["sceneId"]) == destination, up

    def add_slow_batch(self, name, count, seed):
        """A folder of three-part photos added while the service answers parts slowly."""
        import desktop

        folder = os.path.join(self.photos, name)
        digests = make_folder(folder, [17 * MB + i for i in range(count)], seed)
        self.clear_finished()
        # A new start shows no gallery until one is chosen.
        if desktop.find(self.window, "push button", "Choose gallery"):
            self.choose_destination()
        self.service.slow_parts(4000)
        self.choose_folder(folder)
        self.label(f"Added {count} photos.", timeout=60)
        return digests

    def clear_finished(self):
        import desktop

        if not self.rows():
            return
        desktop.press(self.button("Clear finished"))
        self.wait_rows("the finished rows cleared", lambda rows: not rows)

    def action_on(self, filename, button):
        import desktop

        row = self.wait_rows(f'the row "{filename}"',
                             lambda rows: any(n == filename for n, _, _ in rows))
        node = next(r for n, _, r in row if n == filename)
        # The row's Actions button is painted at its right end.
        desktop.click(node, dx=45)
        dialog = self.dialog(filename)
        self.shot("actions")
        desktop.press(self.button(button, root=dialog))

    def pause_and_resume(self):
        digests = self.add_slow_batch("pause", 3, 2)
        first = sorted(digests)[0]
        self.action_on(first, "Pause")
        self.wait_rows(f'"{first}" paused',
                       lambda rows: any(n == first and d.endswith("· Paused") for n, d, _ in rows))
        self.service.slow_parts(0)
        others = sorted(digests)[1:]
        # The other photos finish while this one stays paused.
        self.wait_rows("the others Ready, the paused one not",
                       lambda rows: all(any(n == o and d.endswith("· Ready") for n, d, _ in rows)
                                        for o in others)
                       and any(n == first and d.endswith("· Paused") for n, d, _ in rows))
        self.shot("paused")
        self.action_on(first, "Resume")
        self.wait_rows(f'"{first}" Ready',
                       lambda rows: any(n == first and d.endswith("· Ready") for n, d, _ in rows))
        self.check_arrived_batch(digests)

    def check_arrived_batch(self, digests, **where):
        saved = self.digests
        self.digests = digests
        try:
            self.check_arrived(digests, **where)
        finally:
            self.digests = saved

    def parts_held(self, digests):
        """Part PUTs the service stored for these photos, by upload and part number."""
        ids = {u["uploadId"]: u["filename"] for u in self.service.uploads() if u["filename"] in digests}
        puts = self.service.stats().get("uploadPartPuts", {})
        return {(ids[i], n): c for i, parts in puts.items() if i in ids for n, c in parts.items()}

    def interrupted_batch(self, name, seed, interrupt):
        import desktop

        digests = self.add_slow_batch(name, 4, seed)
        # Interrupt once some parts arrived and others have not.
        desktop.wait_for("some parts at the service",
                         lambda: len(self.parts_held(digests)) >= 2, timeout=90, interval=0.2)
        total_parts = 4 * 3
        before = self.parts_held(digests)
        assert len(before) < total_parts, "every part arrived before the interruption"
        self.shot("before-" + name)
        interrupt()
        self.service.slow_parts(0)
        # A part the old process sent may still be on its way into the service; once
        # every part request it received is answered, what it holds is settled.
        desktop.wait_for("the service to settle the part requests it received",
                         self.service.parts_settled, timeout=60, interval=0.2)
        held = self.parts_held(digests)
        self.launch()
        self.wait_rows(f"the {name} rows listed again",
                       lambda rows: all(any(n == f for n, _, _ in rows) for f in digests),
                       timeout=60)
        self.shot("restarted")
        self.wait_rows(f"the {name} rows Ready",
                       lambda rows: all(any(n == f and d.endswith("· Ready") for n, d, _ in rows)
                                        for f in digests), timeout=180)
        return digests, held

    def quit_while_uploading(self):
        def quit_from_menu():
            self.menu("File", "Quit")
            self.wait_exit("File → Quit", timeout=90)

        digests, held = self.interrupted_batch("quit", 3, quit_from_menu)
        after = self.parts_held(digests)
        resent = {k: (c, after[k]) for k, c in held.items() if after[k] != c}
        assert not resent, f"parts the service held were sent again (before, after): {resent}"
        assert len(after) == 4 * 3, f"parts stored: {sorted(after)}"
        self.check_arrived_batch(digests)

    def killed_while_uploading(self):
        def kill_hard():
            self.uploader.send_signal(signal.SIGKILL)
            self.uploader.wait(30)

        digests, _ = self.interrupted_batch("killed", 4, kill_hard)
        self.check_arrived_batch(digests)

    def second_launch_with_link(self):
        import desktop

        gallery_id, gallery_name = LINKED_GALLERY
        scene_id, scene_name = LINKED_SCENE
        link = self.service.post("/dev/handoffs", {"galleryId": gallery_id,
                                                   "sceneId": scene_id})["link"]
        assert re.fullmatch(r"brenvale-uploader://upload\?handoff=[0-9a-f]{64}", link), link
        env = self.installed()
        default = subprocess.run(["xdg-mime", "query", "default",
                                  "x-scheme-handler/brenvale-uploader"], env=env, check=True,
                                 capture_output=True, text=True).stdout.strip()
        assert default == "com.brenvale.uploader.links.desktop", f"xdg-mime names {default!r}"

        started = time.monotonic()
        opened = subprocess.run(["/usr/bin/xdg-open", link], env=env, timeout=60,
                                capture_output=True, text=True)
        took = time.monotonic() - started
        assert opened.returncode == 0, f"xdg-open: {opened.returncode} {opened.stderr}"
        print(f"  the second launch ended after {took:.2f} s", flush=True)
        assert took < 10, f"the second launch took {took:.1f} s"
        # The running window shows the linked gallery and scene.
        self.button(gallery_name)
        scene = self.scene_box()
        desktop.wait_for(f'the scene "{scene_name}"', lambda: desktop.fresh(scene).name == scene_name)
        assert self.uploader.poll() is None, "the first window ended"
        self.shot("linked")

    def installed(self):
        """Installs the build into the session's prefix once, registered for the link
        scheme and for JPEGs as the desktop does it, and returns the environment of a
        desktop program there."""
        prefix = os.path.join(self.session.dir, "usr")
        if not os.path.isdir(prefix):
            subprocess.run(["cmake", "--install", self.args.build_dir, "--prefix", prefix],
                           check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["update-desktop-database",
                            os.path.join(prefix, "share/applications")], check=True)
        env = dict(self.session.env)
        env.pop("XDG_CURRENT_DESKTOP", None)
        env["XDG_DATA_DIRS"] = os.path.join(prefix, "share") + ":/usr/share"
        env["PATH"] = os.path.join(prefix, "bin") + ":" + env["PATH"]
        env["BRENVALE_UPLOADER_APP_URL"] = self.service.origin
        return env

    def open_with(self):
        """A file manager's Open With: the installed desktop entry launched with two
        photos adds them to the running window's gallery."""
        env = self.installed()
        entry = os.path.join(self.session.dir, "usr/share/applications/com.brenvale.uploader.desktop")
        folder = os.path.join(self.photos, "opened with")
        digests = make_folder(folder, [300_000, 400_000], 7)
        paths = [os.path.join(folder, name) for name in sorted(digests)]
        before = len(self.rows())
        launched = subprocess.run(["gio", "launch", entry, *paths], env=env, timeout=60,
                                  capture_output=True, text=True)
        assert launched.returncode == 0, f"gio launch: {launched.returncode} {launched.stderr}"
        self.label("Added 2 photos.", timeout=60)
        self.wait_rows("the two opened photos listed",
                       lambda rows: len(rows) == before + 2 and
                       set(digests) <= {name for name, _, _ in rows})
        assert self.uploader.poll() is None, "the first window ended"
        self.shot("opened-with")
        self.wait_rows("the opened photos Ready",
                       lambda rows: all(d.endswith("· Ready") for n, d, _ in rows if n in digests),
                       timeout=120)
        # Into the gallery and scene the link of the step before chose.
        self.check_arrived_batch(digests, destination=(LINKED_GALLERY[0], LINKED_SCENE[0]))

    def watch_folder(self):
        """A watch folder added through Settings → Watch folders… by visible names:
        photos copied into it become rows, finish and arrive in the gallery chosen in
        the window."""
        import desktop

        folder = os.path.join(self.photos, "tethered")
        os.makedirs(folder)
        self.menu("Settings", "Watch folders…")
        dialog = self.dialog("Watch folders")
        self.choose_folder(folder, button="Add folder", root=dialog)
        desktop.wait_for("the watch listed",
                         lambda: desktop.find(dialog, "list item", prefix=folder + "\n"))
        self.shot("watch-folder-dialog")
        desktop.press(self.button("Done", root=dialog))
        self.label("tethered: Watching")
        before = len(self.rows())
        staged = os.path.join(self.photos, "staged")
        digests = make_folder(staged, [350_000, 450_000], 11)
        for name in digests:
            shutil.copy(os.path.join(staged, name), os.path.join(folder, name))
        self.wait_rows("the watched photos listed",
                       lambda rows: len(rows) == before + 2 and
                       set(digests) <= {name for name, _, _ in rows}, timeout=60)
        self.wait_rows("the watched photos Ready",
                       lambda rows: all(d.endswith("· Ready") for n, d, _ in rows if n in digests),
                       timeout=120)
        self.label("tethered: Watching · 2 photos added")
        self.shot("watch-folder")
        self.check_arrived_batch(digests, destination=(LINKED_GALLERY[0], LINKED_SCENE[0]))

    def disconnect(self):
        import desktop

        self.menu("Settings", "Settings…")
        settings = self.dialog("Settings")
        self.shot("settings")
        assert self.rows(), "no rows listed before disconnecting"
        desktop.press(self.button("Disconnect account", root=settings))
        self.label("Account disconnected.", timeout=60)
        self.label("Not connected")
        self.shot("disconnected-settings")
        done = desktop.find(self.app, "push button", "Done")
        if done is not None:
            desktop.press(done)
        self.wait_rows("the upload list empty", lambda rows: len(rows) == 0, timeout=30)
        self.label("Connect your account to start uploading.")
        self.shot("disconnected")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--uploader", required=True)
    parser.add_argument("--devservice", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the session folder")
    parser.add_argument("--dark", action="store_true", help="run the program on a dark desktop")
    parser.add_argument("--wayland", action="store_true",
                        help="run the program on a headless Weston instead of an X server")
    args = parser.parse_args()
    shutil.rmtree(args.screenshots, ignore_errors=True)

    journey = Journey(args)
    ok = False
    stop = lambda *_: sys.exit(2)  # noqa: E731
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        ok = journey.run()
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        left = journey.session.stop()
        if left:
            print(f"processes that would not end: {left}", file=sys.stderr)
            ok = False
        logs = journey.session.logs
        if not ok:
            for name in sorted(os.listdir(logs)):
                with open(os.path.join(logs, name), errors="replace") as f:
                    tail = f.read()[-3000:]
                print(f"---- {name} ----\n{tail}", file=sys.stderr)
        if not args.keep:
            shutil.rmtree(journey.session.dir, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
