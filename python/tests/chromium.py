"""Pages rendered by Debian's Chromium, headless, as a notebook's browser would show them.

Each page is loaded at a given width; after its load event, a script of the harness (the only
script the page is meant to run) writes what it measured into the page, which Chromium then
prints (--dump-dom)."""

import html
import json
import os
import pathlib
import re
import shutil
import subprocess
import tempfile

HARNESS = """
<script>
window.addEventListener("load", () => setTimeout(() => {
  const root = document.documentElement;
  const views = [...document.querySelectorAll("[data-case]")].map(v => ({
    name: v.dataset.case,
    text: v.innerText,
    overflows: v.scrollWidth > v.clientWidth,
    elements: [...v.querySelectorAll("*")].map(e => e.tagName.toLowerCase()),
  }));
  document.getElementById("measured").textContent = JSON.stringify({
    scrollWidth: root.scrollWidth, clientWidth: root.clientWidth,
    ran: window.ran, views: views,
  });
}, 100));
</script>
"""


def find():
    """The Chromium to run, from PSTF_CHROMIUM or the PATH; None when there is none."""
    given = os.environ.get("PSTF_CHROMIUM")
    if given:
        return given
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def render(chromium, views, width=800):
    """Loads one page holding `views` ({name: html}) at `width` pixels and gives what the harness
    measured: the page's scroll and client widths, the markers any script of the views left in
    window.ran, and for each view its shown text, whether it overflows, and its elements."""
    body = "".join(f'<div data-case="{html.escape(name)}">{view}</div>\n'
                   for name, view in views.items())
    page = ("<!doctype html><html><head><meta charset=\"utf-8\">"
            "<script>window.ran = [];</script></head>"
            f"<body style=\"margin:8px\">{body}<pre id=\"measured\"></pre>{HARNESS}</body></html>")
    with tempfile.TemporaryDirectory() as scratch:
        path = pathlib.Path(scratch, "page.html")
        path.write_text(page, encoding="utf-8")
        command = [
            chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-extensions", "--mute-audio", f"--user-data-dir={scratch}/profile",
            f"--window-size={width},900", "--virtual-time-budget=5000", "--dump-dom",
            path.as_uri(),
        ]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
        out = subprocess.run(command, capture_output=True, text=True, timeout=120)
    found = re.search(r'<pre id="measured">(.*?)</pre>', out.stdout, re.S)
    if not found or not found.group(1):
        raise AssertionError("Chromium gave no measure: " + out.stderr[-2000:])
    return json.loads(html.unescape(found.group(1)))
