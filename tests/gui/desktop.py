# What a person does at the screen, through the accessibility tree: find things by the
# names they show, press buttons, type, click, and wait until something appears.
import time

import pyatspi
from gi.repository import GLib

DEFAULT_TIMEOUT = 30


class StepFailed(AssertionError):
    pass


def pump():
    """Lets the accessibility library take in what the program announced."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def fresh(node):
    pump()
    try:
        node.clear_cache()
    except Exception:
        pass
    return node


def wait_for(what, probe, timeout=DEFAULT_TIMEOUT, interval=0.1):
    """Polls probe() until it returns something true and returns that; fails naming
    what it waited for."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Exception as e:  # a node that went away while looking
            last_error = e
        if time.monotonic() > deadline:
            extra = f" (last error: {last_error})" if last_error else ""
            raise StepFailed(f"timed out after {timeout} s waiting for {what}{extra}")
        time.sleep(interval)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def role(node):
    return node.getRoleName()


def showing(node):
    states = node.getState()
    return states.contains(pyatspi.STATE_SHOWING) or states.contains(pyatspi.STATE_VISIBLE)


def find_all(root, predicate, limit=None):
    found = []

    def visit(node, depth):
        if node is None or depth > 40:
            return
        try:
            if predicate(node):
                found.append(node)
                if limit and len(found) >= limit:
                    return
            count = node.childCount
        except Exception:
            return
        for i in range(count):
            if limit and len(found) >= limit:
                return
            try:
                child = node.getChildAtIndex(i)
            except Exception:
                continue
            visit(child, depth + 1)

    visit(root, 0)
    return found


def find(root, role_name, name=None, prefix=None, visible=True):
    def match(node):
        if role(node) != role_name:
            return False
        if name is not None and node.name != name:
            return False
        if prefix is not None and not (node.name or "").startswith(prefix):
            return False
        return not visible or showing(node)

    found = find_all(fresh(root), match, limit=1)
    return found[0] if found else None


def wait_find(root, role_name, name=None, prefix=None, timeout=DEFAULT_TIMEOUT):
    label = name if name is not None else (prefix + "…" if prefix else "")
    return wait_for(f'{role_name} "{label}"',
                    lambda: find(root, role_name, name=name, prefix=prefix), timeout)


def texts(root):
    """Every label text shown in the window, for failure messages."""
    return [n.name for n in find_all(fresh(root), lambda n: role(n) == "label" and showing(n))]


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click", "activate", "toggle"):
            action.doAction(i)
            return
    if action.nActions:
        action.doAction(0)
        return
    raise StepFailed(f'"{node.name}" has no action')


def extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def click_at(x, y):
    pyatspi.Registry.generateMouseEvent(int(x), int(y), pyatspi.MOUSE_B1C)


def click(node, dx=None):
    """Clicks the middle of a node, or dx pixels from its right edge."""
    x, y, w, h = extents(node)
    cx = x + w // 2 if dx is None else x + w - dx
    click_at(cx, y + h // 2)


def type_into(node, text):
    editable = node.queryEditableText()
    editable.setTextContents(text)


KEYSYMS = {"Return": 0xFF0D, "space": 0x20, "Down": 0xFF54, "Up": 0xFF52, "Escape": 0xFF1B,
           "Tab": 0xFF09}


def key(name):
    pyatspi.Registry.generateKeyboardEvent(KEYSYMS[name], None, pyatspi.KEY_SYM)


def dump(node, depth=0, out=None):
    """The tree below node as indented lines, for failure reports."""
    out = [] if out is None else out
    try:
        line = f"{'  ' * depth}{role(node)} {node.name!r}"
        if node.description:
            line += f" ({node.description})"
        if not showing(node):
            line += " [hidden]"
        out.append(line)
        for i in range(min(node.childCount, 60)):
            dump(node.getChildAtIndex(i), depth + 1, out)
    except Exception as e:
        out.append(f"{'  ' * depth}? {e}")
    return out
