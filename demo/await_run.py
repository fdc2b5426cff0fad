#!/usr/bin/env python3
"""Waits for Paperlift to finish the demo's samples, watching the emulator.

    await_run.py --control HOST:PORT --account EMAIL --samples DIR --save DIR [--timeout S]

A sample is done when the emulator's request log shows either its upload (its bytes
posted into its folder) or the download of a server copy with its bytes (the duplicate
check found it unchanged). Once every sample is done and the log has been quiet for a
moment, prints one line per sample, saves the emulator's state and request log of this
run into the --save folder (state.json, log.json) and exits 0; exits 1 when the time-out
comes first, after printing what it saw.
"""

import argparse
import hashlib
import json
import os
import re
import sys
import time
import urllib.parse
import urllib.request

QUIET_SECONDS = 1.5
POLL_SECONDS = 0.3
# An upload is a POST of anything but an Atom entry (those create folders) into the top
# level or a folder's contents.
UPLOAD_PATH = re.compile(r"^/feeds/default/private/full(?:/folder%3A([^/?]+)/contents)?(?:\?.*)?$")
DOWNLOAD_PATH = re.compile(r"^/download/([^/?]+)$")


class Sample:
    def __init__(self, root, path):
        self.path = path
        relative = os.path.relpath(path, root)
        parts = relative.split(os.sep)
        # The program recreates the handed-over folder under its own name.
        self.folder = (os.path.basename(root),) + tuple(parts[:-1])
        self.title = parts[-1]
        self.shown = "/".join(self.folder + (self.title,))
        with open(path, "rb") as f:
            self.sha256 = hashlib.sha256(f.read()).hexdigest()
        base, dot, ext = self.title.rpartition(".")
        if not dot:
            base, ext = self.title, ""
        # The title itself or a numbered copy, as the duplicate check names them.
        self.titles = re.compile(r"^%s(?:_[1-9][0-9]*)?\.%s$" % (re.escape(base), re.escape(ext)),
                                 re.IGNORECASE)


def find_samples(root):
    samples = []
    for folder, subfolders, files in os.walk(root):
        subfolders.sort()
        samples.extend(Sample(root, os.path.join(folder, name)) for name in sorted(files))
    return samples


def get_json(control, path):
    with urllib.request.urlopen("http://%s%s" % (control, path), timeout=10) as reply:
        return json.load(reply)


def folder_ids_by_path(state):
    folders = {f["id"]: f for f in state["folders"]}

    def path_of(folder, seen=()):
        parents = [p for p in folder["parents"] if p in folders and p not in seen]
        above = path_of(folders[parents[0]], seen + (folder["id"],)) if parents else ()
        return above + (folder["title"],)

    by_path = {}
    for folder in state["folders"]:
        by_path.setdefault(path_of(folder), set()).add(folder["id"])
    return by_path


def header(entry, name):
    for key, value in entry["headers"].items():
        if key.lower() == name.lower():
            return value
    return ""


def outcome(sample, state, log, folder_ids):
    """The sample's outcome as the program's list shows it, or None while undecided."""
    ids = folder_ids.get(sample.folder, set())
    for entry in log:
        match = UPLOAD_PATH.match(entry["path"])
        if (entry["method"] == "POST" and match and match.group(1) in ids
                and entry["status"] in (200, 201)
                and not header(entry, "Content-Type").startswith("application/atom+xml")
                and entry["bodySha256"] == sample.sha256):
            title = urllib.parse.unquote(header(entry, "Slug"))
            if sample.titles.match(title):
                return "Uploaded" if title == sample.title else 'Uploaded as "%s"' % title
    copies = {d["id"]: d for d in state["documents"]
              if ids.intersection(d["parents"]) and sample.titles.match(d["title"])
              and d["sha256"] == sample.sha256}
    for entry in log:
        match = DOWNLOAD_PATH.match(entry["path"])
        if entry["method"] == "GET" and match and entry["status"] == 200 and match.group(1) in copies:
            title = copies[match.group(1)]["title"]
            return ("File matches server copy" if title == sample.title
                    else 'File matches "%s"' % title)
    return None


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--control", required=True)
    p.add_argument("--account", required=True)
    p.add_argument("--samples", required=True)
    p.add_argument("--save", required=True)
    p.add_argument("--timeout", type=float, default=60)
    args = p.parse_args()

    samples = find_samples(os.path.abspath(args.samples))
    deadline = time.monotonic() + args.timeout
    last_length, quiet_since = -1, time.monotonic()
    while True:
        state = get_json(args.control, "/state?account=" + urllib.parse.quote(args.account))
        log = get_json(args.control, "/log")
        if len(log) != last_length:
            last_length, quiet_since = len(log), time.monotonic()
        folder_ids = folder_ids_by_path(state)
        outcomes = [outcome(s, state, log, folder_ids) for s in samples]
        done = all(outcomes) and time.monotonic() - quiet_since >= QUIET_SECONDS
        if done or time.monotonic() > deadline:
            break
        time.sleep(POLL_SECONDS)

    os.makedirs(args.save, exist_ok=True)
    for name, data in (("state.json", state), ("log.json", log)):
        with open(os.path.join(args.save, name), "w", encoding="utf-8") as f:
            json.dump(data, f, indent=1)
    width = max(len(s.shown) for s in samples)
    for sample, result in zip(samples, outcomes):
        print("  %-*s  %s" % (width, sample.shown, result or "no outcome seen"))
    if not done:
        print("The run did not end within %d seconds." % args.timeout, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
