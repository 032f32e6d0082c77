# A private desktop for driving the real program: an X server (or a headless Wayland
# compositor), a session bus with the accessibility bus and a Secret Service, a
# throw-away home, and every process started here ended again, also when a step fails
# or the test is interrupted.
import os
import signal
import subprocess
import tempfile
import time

MARKER = "BRENVALE_GUI_SESSION"


def _read_line(fd, timeout, what):
    deadline = time.monotonic() + timeout
    data = b""
    while b"\n" not in data:
        if time.monotonic() > deadline:
            raise RuntimeError(f"{what} did not start")
        import select

        ready, _, _ = select.select([fd], [], [], 0.5)
        if ready:
            chunk = os.read(fd, 256)
            if not chunk:
                raise RuntimeError(f"{what} ended before it started")
            data += chunk
    return data.split(b"\n", 1)[0].decode().strip()


class Session:
    def __init__(self, screenshots, wayland=False):
        self.wayland = wayland
        self.dir = tempfile.mkdtemp(prefix="brenvale-gui-")
        self.screenshots = screenshots
        os.makedirs(screenshots, exist_ok=True)
        self.logs = os.path.join(self.dir, "logs")
        os.makedirs(self.logs)
        # Everything started here carries the marker, so that cleanup also finds the
        # daemons that leave the process group.
        os.setpgrp()
        home = os.path.join(self.dir, "home")
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.dir, "run"),
            "LANG": "C.UTF-8",
            MARKER: self.dir,
        }
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[key], mode=0o700, exist_ok=True)
        os.chmod(self.env["XDG_RUNTIME_DIR"], 0o700)

    # ---- processes ----

    def log(self, name):
        return open(os.path.join(self.logs, name + ".log"), "ab")

    def spawn(self, argv, name, env=None, **kwargs):
        with self.log(name) as out:
            return subprocess.Popen(argv, env=env or self.env, stdin=subprocess.DEVNULL,
                                    stdout=kwargs.pop("stdout", out), stderr=out, **kwargs)

    def start(self):
        if self.wayland:
            self._start_weston()
        else:
            self._start_x()
        self._start_bus()
        self._start_keyring()
        self._start_accessibility()
        os.environ.update(self.env)

    def _start_x(self):
        r, w = os.pipe()
        self.xvfb = self.spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x900x24",
                                "-nolisten", "tcp", "-noreset"], "xvfb", pass_fds=(w,))
        os.close(w)
        number = _read_line(r, 20, "Xvfb")
        os.close(r)
        self.env["DISPLAY"] = ":" + number

    def _start_weston(self):
        # Weston's headless output with its software renderer, so that screenshots have
        # pixels; --debug lets its screenshot client in.
        socket = "wayland-brenvale"
        self.weston = self.spawn(["weston", "--backend=headless-backend.so", "--use-pixman",
                                  f"--socket={socket}", "--idle-time=0", "--width=1280",
                                  "--height=900", "--debug"], "weston")
        path = os.path.join(self.env["XDG_RUNTIME_DIR"], socket)
        deadline = time.monotonic() + 20
        while not os.path.exists(path):
            if self.weston.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("weston did not start")
            time.sleep(0.05)
        # A headless Weston has no seat, and Qt 6.4's Wayland text input then crashes
        # the first time a line edit draws its cursor: no input method here.
        self.env.update(WAYLAND_DISPLAY=socket, XDG_SESSION_TYPE="wayland",
                        QT_QPA_PLATFORM="wayland", QT_IM_MODULE="none")

    def _start_bus(self):
        r, w = os.pipe()
        self.bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                               f"--print-address={w}"], "dbus", pass_fds=(w,))
        os.close(w)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = _read_line(r, 20, "the session bus")
        os.close(r)

    def _start_keyring(self):
        # An unencrypted login keyring, the form the daemon itself keeps for an empty
        # password, so that it unlocks without a prompt.
        keyrings = os.path.join(self.env["XDG_DATA_HOME"], "keyrings")
        os.makedirs(keyrings, mode=0o700)
        with open(os.path.join(keyrings, "login.keyring"), "w") as f:
            f.write("[keyring]\ndisplay-name=login\nctime=0\nmtime=0\n"
                    "lock-on-idle=false\nlock-after=false\n")
        with open(os.path.join(keyrings, "default"), "w") as f:
            f.write("login")
        with self.log("keyring") as out:
            self.keyring = subprocess.Popen(
                ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                env=self.env, stdin=subprocess.PIPE, stdout=out, stderr=out)
        self.keyring.stdin.close()
        subprocess.run(["gdbus", "wait", "--session", "--timeout", "20", "org.freedesktop.secrets"],
                       env=self.env, check=True)

    def _start_accessibility(self):
        self.a11y = self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                               "at-spi")
        subprocess.run(["gdbus", "wait", "--session", "--timeout", "20", "org.a11y.Bus"],
                       env=self.env, check=True)
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.env["QT_ACCESSIBILITY"] = "1"
        self.env["NO_AT_BRIDGE"] = "0"

    def stop(self):
        """Ends every process this session started, by their ids: first politely,
        then for sure."""
        me = os.getpid()

        def ours():
            pids = []
            group = os.getpgrp()
            for entry in os.listdir("/proc"):
                if not entry.isdigit() or int(entry) == me:
                    continue
                pid = int(entry)
                try:
                    with open(f"/proc/{pid}/stat") as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                    if fields[0] == "Z":
                        continue
                    mine = int(fields[2]) == group
                    if not mine:
                        with open(f"/proc/{pid}/environ", "rb") as f:
                            mine = f"{MARKER}={self.dir}".encode() in f.read().split(b"\0")
                except (OSError, IndexError, ValueError):
                    continue
                if mine:
                    pids.append(pid)
            return pids

        def end(pids, sig):
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                try:
                    while os.waitpid(-1, os.WNOHANG)[0] > 0:
                        pass
                except ChildProcessError:
                    pass
                if not set(pids) & set(ours()):
                    return
                time.sleep(0.05)

        # The programs first, then the X server and the bus they were using.
        servers = {p.pid for p in (getattr(self, n, None) for n in ("xvfb", "weston", "bus")) if p}
        end([p for p in ours() if p not in servers], signal.SIGTERM)
        end(ours(), signal.SIGTERM)
        end(ours(), signal.SIGKILL)
        return ours()

    # ---- pictures ----

    def screenshot(self, name, extents=None):
        path = os.path.join(self.screenshots, name + ".png")
        if self.wayland:
            # Windows have no global position under Wayland: the whole output only.
            if extents:
                return None
            shots = tempfile.mkdtemp(dir=self.dir)
            subprocess.run(["weston-screenshooter"], env=self.env, cwd=shots, check=True,
                           timeout=20, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.replace(os.path.join(shots, os.listdir(shots)[0]), path)
            return path
        argv = ["import", "-display", self.env["DISPLAY"], "-window", "root"]
        if extents:
            x, y, w, h = extents
            argv += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        subprocess.run(argv + [path], env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return path
