#!/usr/bin/python3
# What a screen-reader user hears when tabbing through the main window of the real
# program: connected, with a gallery, a scene and two uploads listed, Tab is pressed on
# the X server until the focus comes back to where it started; each focused control's
# role and name are printed, and a control without a name fails the test.
#
#   tab_names.py --uploader BIN --devservice BIN --build-dir DIR --screenshots DIR
import argparse
import os
import shutil
import signal
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from user_journey import HERE, MB, Journey, Service, make_folder  # noqa: E402

MAX_STOPS = 40


def labelled_by(node):
    import pyatspi

    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and relation.getNTargets():
            return relation.getTarget(0).name
    return ""


class TabWalk(Journey):
    def run(self):
        import desktop

        self.session.start()
        self.service = Service(self.session, self.args.devservice)
        self.browser_bin = os.path.join(self.session.dir, "browser")
        os.makedirs(self.browser_bin)
        os.symlink(os.path.join(HERE, "browser.py"), os.path.join(self.browser_bin, "xdg-open"))
        self.browser_log = os.path.join(self.session.dir, "browser.log")
        open(self.browser_log, "w").close()
        self.photos = os.path.join(self.session.dir, "photos")

        started = time.monotonic()
        try:
            self.first_start()
            self.connect_account()
            self.choose_destination()
            folder = os.path.join(self.photos, "two")
            make_folder(folder, [MB // 4, MB // 3], 5)
            self.choose_folder(folder)
            self.wait_rows("two rows", lambda rows: len(rows) == 2, timeout=60)
            print(f"window ready ({time.monotonic() - started:.1f} s)", flush=True)
            stops = self.walk()
        except Exception:
            traceback.print_exc()
            try:
                print("\n".join(desktop.dump(desktop.fresh(self.app))), flush=True)
                self.shot("failed")
            except Exception:
                pass
            return False
        print(f"heard while tabbing through the window ({time.monotonic() - started:.1f} s):")
        unnamed = []
        for role, name, description in stops:
            line = f"  {role} {name!r}" + (f" ({description})" if description else "")
            print(line)
            if not (name or "").strip():
                unnamed.append(line.strip())
        if unnamed:
            print(f"FAILED: {len(unnamed)} focused controls have no name: {unnamed}")
            return False
        # The walk went somewhere: the choosers and the rows of the list were reached.
        names = {name for _, name, _ in stops}
        missing = {"Choose photo", "Choose folder"} - names
        if missing or not any(role == "list item" for role, _, _ in stops):
            print(f"FAILED: Tab did not reach {sorted(missing) or 'the upload rows'}")
            return False
        print("passed")
        return True

    def walk(self):
        """Presses Tab until the focus is back on the control it started on; returns
        (role, name, description) of each control on the way, as the focus events
        announce them to a screen reader."""
        import desktop
        import pyatspi

        focused = []

        def on_focus(event):
            if event.detail1:
                focused.append(event.source)

        pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")

        def next_focus(what):
            seen = len(focused)
            desktop.wait_for(what, lambda: desktop.pump() or len(focused) > seen, timeout=10,
                             interval=0.05)
            node = focused[-1]
            return node, (desktop.role(node), desktop.extents(node))

        # A click on the count line gives the window the keyboard, as it would on a
        # desktop without a window manager; the line itself does nothing on a click.
        desktop.click(self.label("2 of 2 photos ready", timeout=60))
        node, first = next_focus("the window to take the keyboard")
        stops = [(desktop.role(node), node.name, node.description)]
        seen = {first}
        for _ in range(MAX_STOPS):
            desktop.key("Tab")
            node, key = next_focus("the focus to move on Tab")
            if key == first:
                break
            if key in seen:
                raise desktop.StepFailed(f"Tab went round without coming back to the first "
                                         f"control; stops: {stops}")
            seen.add(key)
            stops.append((desktop.role(node), node.name, node.description))
            if key[0] == "combo box":
                # A select's name is its choice; what it is for comes from its label.
                label = labelled_by(node)
                stops.append(("its label", label, ""))
            if key[0] == "list":
                # The arrow keys go through the rows; each reads as file and detail.
                desktop.key("Down")
                row, _ = next_focus("a row to take the focus")
                stops.append((desktop.role(row), row.name, row.description))
        else:
            raise desktop.StepFailed(f"the focus did not come back in {MAX_STOPS} presses")
        self.shot("tab-walk")
        return stops


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--uploader", required=True)
    parser.add_argument("--devservice", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the session folder")
    args = parser.parse_args()
    args.dark = False
    shutil.rmtree(args.screenshots, ignore_errors=True)

    walk = TabWalk(args)
    ok = False
    stop = lambda *_: sys.exit(2)  # noqa: E731
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        ok = walk.run()
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        left = walk.session.stop()
        if left:
            print(f"processes that would not end: {left}", file=sys.stderr)
            ok = False
        if not ok:
            logs = walk.session.logs
            for name in sorted(os.listdir(logs)):
                with open(os.path.join(logs, name), errors="replace") as f:
                    print(f"---- {name} ----\n{f.read()[-3000:]}", file=sys.stderr)
        if not args.keep:
            shutil.rmtree(walk.session.dir, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
