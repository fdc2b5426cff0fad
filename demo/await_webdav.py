#!/usr/bin/env python3
"""Waits for Paperlift to finish the demo's samples, watching the private Apache WebDAV server.

    await_webdav.py --url URL --data DIR --log FILE --log-offset N --samples DIR --save DIR [--timeout S]

A sample is done when Apache's access log (from byte N on) shows either its upload (a PUT of
its name, or of a numbered copy, into its folder, answered 201) or the download of a copy
(a GET answered 200), and the served folder holds a file of that name with the sample's
bytes. Once every sample is done and the log has been quiet for a moment, prints one line
per sample, saves what the served folder holds and this run's requests into the --save
folder (state.json, log.json) and exits 0; exits 1 when the time-out comes first, after
printing what it saw.
"""

import argparse
import hashlib
import json
import os
import re
import sys
import time
import urllib.parse

from await_run import POLL_SECONDS, QUIET_SECONDS, find_samples

REQUEST = re.compile(r'"(\S+) (\S+) HTTP/[0-9.]+" (\d+)')


def requests(log_path, offset):
    with open(log_path, encoding="utf-8", errors="replace") as f:
        f.seek(offset)
        found = []
        for line in f:
            match = REQUEST.search(line)
            if match:
                found.append({"method": match.group(1), "path": match.group(2), "status": int(match.group(3))})
        return found


def stored_files(data):
    """{(folder names..., name): sha256} of what the served folder holds."""
    files = {}
    for folder, _, names in os.walk(data):
        relative = os.path.relpath(folder, data)
        parts = () if relative == "." else tuple(relative.split(os.sep))
        for name in names:
            if name.startswith(".davfs"):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                files[parts + (name,)] = hashlib.sha256(f.read()).hexdigest()
    return files


def outcome(sample, base, log, stored):
    """The sample's outcome as the program's list shows it, or None while undecided."""
    for entry in log:
        segments = tuple(urllib.parse.unquote(s) for s in entry["path"].split("/") if s)
        if segments[:len(base)] != base or segments[len(base):-1] != sample.folder:
            continue
        title = segments[-1]
        if not sample.titles.match(title) or stored.get(sample.folder + (title,)) != sample.sha256:
            continue
        if entry["method"] == "PUT" and entry["status"] == 201:
            return "Uploaded" if title == sample.title else 'Uploaded as "%s"' % title
        if entry["method"] == "GET" and entry["status"] == 200:
            return "File matches server copy" if title == sample.title else 'File matches "%s"' % title
    return None


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("--url", "--data", "--log", "--samples", "--save"):
        p.add_argument(name, required=True)
    p.add_argument("--log-offset", type=int, default=0)
    p.add_argument("--timeout", type=float, default=60)
    args = p.parse_args()

    samples = find_samples(os.path.abspath(args.samples))
    base = tuple(s for s in urllib.parse.urlsplit(args.url).path.split("/") if s)
    deadline = time.monotonic() + args.timeout
    last_length, quiet_since = -1, time.monotonic()
    while True:
        log = requests(args.log, args.log_offset)
        stored = stored_files(args.data)
        if len(log) != last_length:
            last_length, quiet_since = len(log), time.monotonic()
        outcomes = [outcome(s, base, log, stored) for s in samples]
        done = all(outcomes) and time.monotonic() - quiet_since >= QUIET_SECONDS
        if done or time.monotonic() > deadline:
            break
        time.sleep(POLL_SECONDS)

    os.makedirs(args.save, exist_ok=True)
    state = {"files": {"/".join(key): sha256 for key, sha256 in stored.items()}}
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
