#!/usr/bin/python3
# Stands in for the desktop's browser (installed as xdg-open on the uploader's PATH):
# opens the development service's approval page it is given and presses Approve, as a
# person at the browser would, once the file named by BRENVALE_GUI_BROWSER_GATE exists
# (the test looks at the window first). Every address it is asked to open, and the code
# the page shows, are appended to the file named by BRENVALE_GUI_BROWSER_LOG.
import html.parser
import os
import sys
import time
import urllib.parse
import urllib.request


class Form(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.fields = {}
        self.account = None
        self.code = ""
        self._in_code = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "input" and a.get("type") == "hidden":
            self.fields[a.get("name")] = a.get("value", "")
        elif tag == "option" and self.account is None:
            self.account = a.get("value")
        self._in_code = a.get("id") == "code"

    def handle_data(self, data):
        if self._in_code:
            self.code += data.strip()


def main():
    url = sys.argv[-1]
    with open(os.environ["BRENVALE_GUI_BROWSER_LOG"], "a") as log:
        log.write(url + "\n")
    parts = urllib.parse.urlsplit(url)
    if not parts.path.endswith("/uploader/connect"):
        return 0
    page = urllib.request.urlopen(url, timeout=20).read().decode()
    form = Form()
    form.feed(page)
    if "request" not in form.fields or "form" not in form.fields:
        print("browser: no approval form on " + url, file=sys.stderr)
        return 1
    with open(os.environ["BRENVALE_GUI_BROWSER_LOG"], "a") as log:
        log.write("code " + form.code + "\n")
    gate = os.environ.get("BRENVALE_GUI_BROWSER_GATE")
    deadline = time.monotonic() + 60
    while gate and not os.path.exists(gate):
        if time.monotonic() > deadline:
            return 1
        time.sleep(0.05)
    fields = dict(form.fields, decision="approve", account=form.account or "")
    action = urllib.parse.urlunsplit((parts.scheme, parts.netloc, parts.path, "", ""))
    answer = urllib.request.urlopen(action, urllib.parse.urlencode(fields).encode(), timeout=20)
    return 0 if b"Device approved" in answer.read() else 1


if __name__ == "__main__":
    sys.exit(main())
