#!/usr/bin/python3
# Stands in for the desktop's browser (installed as xdg-open on the uploader's PATH):
# opens the development service's approval page it is given and presses Approve, as a
# person at the browser would. Every address it is asked to open is appended to the
# file named by BRENVALE_GUI_BROWSER_LOG.
import html.parser
import os
import sys
import urllib.parse
import urllib.request


class Form(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.fields = {}
        self.account = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "input" and a.get("type") == "hidden":
            self.fields[a.get("name")] = a.get("value", "")
        elif tag == "option" and self.account is None:
            self.account = a.get("value")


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
    fields = dict(form.fields, decision="approve", account=form.account or "")
    action = urllib.parse.urlunsplit((parts.scheme, parts.netloc, parts.path, "", ""))
    answer = urllib.request.urlopen(action, urllib.parse.urlencode(fields).encode(), timeout=20)
    return 0 if b"Device approved" in answer.read() else 1


if __name__ == "__main__":
    sys.exit(main())
