#!/usr/bin/env python3
"""The whole program under load: uploads, the duplicate check, queueing, folder resolution.

Runs the real Paperlift.exe (settings pointing at a private emulator) and drives it from
another process, bench_program_driver.exe, which hands paths over with paperlift-send.exe,
reads the list's rows and status texts, and meanwhile measures how long the main window
takes to answer WM_NULL (the longest round trip). Parts, each with its reference measured
in the same run against the same endpoint:

  upload   files of 1 MiB, 64 MiB and 1 GiB handed to a fresh Paperlift, from the companion's
           end to the row's "Uploaded" (login, duplicate check, upload), against curl and the
           minimal WinInet client with the same 1024-byte writes; Paperlift's peak working set
  check    the same file handed over again: the duplicate check downloads and compares it
           ("File matches server copy"), against curl downloading the same document
  queue    a folder of 10,000 files dropped while nothing runs, then a second folder of 10,000
           (paths of the same length) while that run goes, so every new path is compared with
           the 10,000 before it: time per file, and the window's longest answer meanwhile
  resolve  a deep path resolved in accounts of 500 to 5,000 folders (made through the
           emulator's control port): time per resolution, split into the feed and the tree,
           against a plain Python client reading the same feed pages

  folder   a folder of 100, 1,000 and 10,000 small files handed to a fresh Paperlift, until
           the run ends: time per file, requests per file by kind, memory after the run, against
           curl posting the same files one request each (a fresh process and connection each)
  tree     a folder of 1,000 folders with 5 small files each, the same figures
  long     mixed hand-overs (new, changed and unchanged files, some while a run goes) under
           faults injected at random, with the program's resident memory sampled
  large    one folder of 100 and one of 100,000 small files (--large-files), each handed once to a
           fresh Paperlift with no saved queue, until the run ends: whether every file was queued
           and stored once, the seconds until the rows were there, time per file against the
           smallest folder's, the window's longest answer while queueing and over the whole run,
           and the working set before the hand-over, at its peak and after the run
  drive-folder  the same folder of small files (10,000 by default) handed to a fresh Paperlift
           signed in to the Drive service (the benchmark account signed in at the emulator,
           the program's Drive settings written): time per file, requests per file by kind,
           connections per file, memory after the run, against curl making the same two
           requests per file (the resumable session's start and its one chunk)

With --rtt the round trips run instead: for each round-trip time, each service (the Documents
List account, then the Drive account) is reached through a latency proxy (latency_proxy.py),
the program's hosts set to the proxy, and gets a folder of 1,000 files of 10 KiB and, in three
rounds, one file of 64 MiB, each handed to a fresh Paperlift on an emptied account: time per
file, requests per file, the connections the proxy accepted and those the emulator's log
numbers, and the floor (the round trip times the requests a file needs at the least, one after
another); for the 64 MiB file also its MiB/s against the minimal WinInet client through the
same proxy in the same rounds.

Prints figures; asserts nothing about them (only that every upload stored the file's bytes).

    PAPERLIFT_BUILD_DIR=build python3 benchmarks/program_bench.py
        [--parts upload,check,queue,resolve,folder,tree,long,drive-folder] [--sizes 1,64,1024]
        [--queue-files 10000] [--folder-counts 500,1000,2000,5000] [--folder-files 10,100,1000,10000]
        [--tree 1000x5] [--long-minutes 30] [--drive-files 10000] [--large-files 100,100000]
    PAPERLIFT_BUILD_DIR=build python3 benchmarks/program_bench.py --rtt 0,20,50,150 [--rtt-files 1000]
"""

import argparse
import collections
import hashlib
import http.client
import os
import random
import re
import ssl
import time

import benchlib
import latency_proxy
from benchlib import MIB

CONTENT_TYPE = "application/pdf"
CHAIN = ["Bench", "Level2", "Level3", "Level4", "Level5", "Level6"]
FOLDERS_PER_GROUP = 10  # a top-level folder and nine inside it


class Program:
    """A fresh Paperlift.exe, driven through bench_program_driver.exe."""

    def __init__(self, wine):
        self.wine = wine
        build = wine.build
        self.companion = benchlib.windows_path(os.path.join(build, "companion", "paperlift-send.exe"))
        self.exe = os.path.abspath(os.path.join(build, "shell", "Paperlift.exe"))
        self.process = wine.start_program(self.exe)

    def drive(self, *args, figures=True, timeout=900):
        return self.wine.run(self.wine.bench_exe("program_driver"), self.companion, *args, figures=figures,
                             timeout=timeout)

    def exit(self):
        self.drive("stop", figures=False)
        self.drive("exit", figures=False)
        self.process.wait(timeout=60)


def upload_and_check(wine, emulator, curl, size, work, parts):
    path = os.path.join(work, "program-%dMiB.pdf" % (size // MIB))
    title = os.path.basename(path)
    sha256 = benchlib.make_file(path, size)
    figures = {}
    try:
        emulator.reset()
        figures["curl"] = curl.upload(path, CONTENT_TYPE, title)
        benchlib.check_stored(emulator, title, sha256, size, "curl")
        emulator.reset()
        figures["wininet"] = wine.run(wine.bench_exe("wininet_upload"), emulator.host, curl.token, CONTENT_TYPE,
                                      title, benchlib.windows_path(path))
        benchlib.check_stored(emulator, title, sha256, size, "wininet")
        emulator.reset()

        program = Program(wine)
        try:
            upload = program.drive("upload", benchlib.windows_path(path))
            if upload["status"] != "Uploaded":
                raise SystemExit("Paperlift did not upload %s: %s" % (title, upload))
            document = benchlib.check_stored(emulator, title, sha256, size, "Paperlift")
            figures["program"] = upload
            if "check" in parts:
                check = program.drive("upload", benchlib.windows_path(path))
                if check["status"] != "File matches server copy":
                    raise SystemExit("Paperlift's duplicate check did not match %s: %s" % (title, check))
                figures["check"] = check
                figures["download"] = curl.download(document["id"])
        finally:
            program.exit()
    finally:
        os.unlink(path)
    print("%d MiB: %s" % (size // MIB, figures), flush=True)
    return figures


def report_uploads(results):
    rows = []
    for size, f in results:
        p, w, c = f["program"], f["wininet"], f["curl"]
        rows.append(["%d MiB" % (size // MIB),
                     "%.1f" % benchlib.mib_per_s(size, p["seconds"]), "%.1f" % benchlib.mib_per_s(size, w["seconds"]),
                     "%.1f" % benchlib.mib_per_s(size, c["seconds"]),
                     "%.2f" % (w["seconds"] / p["seconds"]), "%.2f" % (c["seconds"] / p["seconds"]),
                     "%.1f" % (p["beforePeakWorkingSet"] / MIB), "%.1f" % (p["PeakWorkingSet"] / MIB),
                     "%.1f" % (w["PeakWorkingSet"] / MIB), "%.1f" % (c["peakMemory"] / MIB),
                     "%.1f" % (p["longestAnswer"] * 1000)])
    benchlib.print_table(
        "Whole-program upload (MiB/s; ratios are Paperlift over reference, above 1 is faster) and memory (MiB)",
        ["size", "Paperlift", "wininet", "curl", "vs wininet", "vs curl", "idle peak", "peak", "wininet peak",
         "curl peak", "longest answer ms"], rows)


def report_checks(results):
    rows = []
    for size, f in results:
        if "check" not in f:
            continue
        k, d = f["check"], f["download"]
        rows.append(["%d MiB" % (size // MIB), "%.1f" % benchlib.mib_per_s(size, k["seconds"]),
                     "%.1f" % benchlib.mib_per_s(size, d["seconds"]), "%.2f" % (d["seconds"] / k["seconds"]),
                     "%.1f" % (k["PeakWorkingSet"] / MIB), "%.1f" % (d["peakMemory"] / MIB),
                     "%.1f" % (k["longestAnswer"] * 1000)])
    if rows:
        benchlib.print_table(
            "Duplicate check of a second hand-over (MiB/s compared; ratio is Paperlift over curl's download)",
            ["size", "Paperlift", "curl download", "ratio", "peak MiB", "curl peak MiB", "longest answer ms"], rows)


def make_batch(folder, count):
    """count small files whose paths all have the same length as those of any other batch."""
    os.makedirs(folder)
    for i in range(count):
        with open(os.path.join(folder, "f%05d.txt" % i), "wb") as f:
            f.write(b"queued file %05d\n" % i)


def queue(wine, emulator, work, count):
    first, second = os.path.join(work, "qa"), os.path.join(work, "qb")
    make_batch(first, count)
    make_batch(second, count)
    forget_saved_queue(wine)
    emulator.reset()
    program = Program(wine)
    try:
        a = program.drive("queue", benchlib.windows_path(first), str(count))
        b = program.drive("queue", benchlib.windows_path(second), str(2 * count))
    finally:
        program.exit()
    print("queue: %s | %s" % (a, b), flush=True)
    rows = []
    for name, f in [("first batch, nothing running", a), ("second batch, while a run goes", b)]:
        rows.append([name, f["rows"] - f["rowsBefore"], "%.2f" % f["seconds"],
                     "%.3f" % (f["seconds"] / (f["rows"] - f["rowsBefore"]) * 1000),
                     "%.0f" % (f["longestAnswer"] * 1000), "yes" if f["runWasGoing"] else "no",
                     "%.1f" % (f["PeakWorkingSet"] / MIB)])
    benchlib.print_table("Queueing dropped folders",
                         ["batch", "files", "seconds", "ms per file", "longest answer ms", "run going", "peak MiB"],
                         rows)


def read_folder_feed(emulator, token):
    """The whole all-folders feed, page by page, each on a connection of its own."""
    context = ssl.create_default_context(cafile=os.path.join(emulator.ca_dir, "ca.pem"))
    host, port = emulator.host.split(":")
    path, pages = "/feeds/default/private/full/-/folder", 0
    while path:
        connection = http.client.HTTPSConnection(host, int(port), context=context)
        connection.request("GET", path, headers={"Authorization": "GoogleLogin auth=" + token,
                                                 "GData-Version": "3.0", "Connection": "close"})
        body = connection.getresponse().read().decode()
        connection.close()
        pages += 1
        link = re.search(r'<link rel="next"[^>]*href="https://[^/]+(/[^"]*)"', body)
        path = link.group(1).replace("&amp;", "&") if link else None
    return pages


def resolve(wine, emulator, curl, counts, repetitions):
    emulator.reset()
    parent = None
    for title in CHAIN:
        parent = emulator.create_folder(title, parent)
    made = len(CHAIN)
    rows = []
    for count in counts:
        started = time.monotonic()
        while made < count:
            group = emulator.create_folder("Project %05d" % made)
            made += 1
            for i in range(1, FOLDERS_PER_GROUP):
                if made >= count:
                    break
                emulator.create_folder("Part %d" % i, group)
                made += 1
        making = time.monotonic() - started
        f = wine.run(wine.bench_exe("resolve_folder"), "\\".join(CHAIN), str(repetitions))
        if f["folders"] != count:
            raise SystemExit("the feed held %s folders, not %d" % (f["folders"], count))
        started = time.monotonic()
        for _ in range(repetitions):
            pages = read_folder_feed(emulator, curl.token)
        python_feed = (time.monotonic() - started) / repetitions
        print("resolve %d: %s (made in %.1f s)" % (count, f, making), flush=True)
        rows.append([count, pages, "%.1f" % (f["meanSeconds"] * 1000), "%.1f" % (f["fastestSeconds"] * 1000),
                     "%.1f" % (f["slowestSeconds"] * 1000), "%.1f" % (f["feedSeconds"] * 1000),
                     "%.1f" % (f["treeSeconds"] * 1000), "%.1f" % (python_feed * 1000),
                     "%.2f" % (f["feedSeconds"] / python_feed)])
    base = rows[0]
    for row in rows:
        row.append("%.1f" % (float(row[2]) / float(base[2])))
    benchlib.print_table(
        "Resolving %s (ms per resolution, mean of %d; feed and tree measured apart; growth is against %d folders)"
        % ("\\".join(CHAIN), repetitions, counts[0]),
        ["folders", "pages", "mean", "fastest", "slowest", "feed", "tree", "python feed", "feed ratio", "growth"],
        rows)


def request_kinds(emulator):
    """The emulator's request log by kind, and the number of requests."""
    kinds = collections.Counter()
    log = emulator.request("GET", "/log")
    for r in log:
        method, path = r["method"], r["path"]
        if "ClientLogin" in path:
            kinds["login"] += 1
        elif method == "GET" and "/-/folder" in path:
            kinds["folder feed"] += 1
        elif method == "GET" and "/contents" in path:
            kinds["contents feed"] += 1
        elif method == "GET" and "/download/" in path:
            kinds["download"] += 1
        elif method == "POST" and r["headers"].get("Content-Type") == "application/atom+xml":
            kinds["folder creation"] += 1
        elif method == "POST":
            kinds["upload"] += 1
        else:
            kinds["other"] += 1
    return kinds, len(log)


def connection_use(emulator):
    """How the logged requests used the emulator's connections: the connections, the requests
    that shared theirs with another request, and the most requests one connection carried."""
    per = collections.Counter(r["connection"] for r in emulator.request("GET", "/log"))
    return {"connections": len(per), "shared": sum(n for n in per.values() if n > 1),
            "most": max(per.values(), default=0)}


def make_small_files(folder, names, size=0):
    """A file per name, its text padded to size bytes."""
    paths = []
    for name in names:
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write((b"small file %s\n" % name.encode()).ljust(size, b"."))
        paths.append(path)
    return paths


def resident_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def program_pid(program):
    """The Linux process of the running Paperlift.exe: of the processes run as this build's
    Paperlift.exe (the wine launcher among them; other builds' programs and compilers that
    name it are not), the one with the most resident memory."""
    program.drive("memory", figures=False)  # returns once the window is there
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    argv = f.read().split(b"\0")
                if program.exe.encode() in argv[:2]:
                    found.append((resident_kib(int(entry)), int(entry)))
            except OSError:
                continue
    return max(found)[1] if found else program.process.pid


def run_fresh_program(wine, emulator, root, count):
    """Hands root (count files) over to a fresh Paperlift on an emptied account and waits for the
    run's end; returns the driver's figures and the program's resident KiB after the run."""
    emulator.reset()
    program = Program(wine)
    try:
        pid = program_pid(program)
        f = program.drive("run", benchlib.windows_path(root), str(count))
        return f, resident_kib(pid)
    finally:
        program.exit()


def run_folder(wine, emulator, curl, root, count, label):
    """Hands root over to a fresh Paperlift and waits for the run's end; returns a table row."""
    f, rss = run_fresh_program(wine, emulator, root, count)
    kinds, total = request_kinds(emulator)
    connections = connection_use(emulator)
    stored = len(emulator.documents())
    if stored != count:
        raise SystemExit("%s: %d documents stored, not %d" % (label, stored, count))
    print("%s: %s %s %s rss=%d KiB" % (label, f, dict(kinds), connections, rss), flush=True)
    return {"seconds": f["seconds"], "kinds": kinds, "total": total, "connections": connections, "rss": rss * 1024,
            "workingSet": f["WorkingSet"], "peak": f["PeakWorkingSet"], "private": f["PagefileUsage"]}


def forget_saved_queue(wine):
    """A fresh Paperlift starts with an empty list: the files an earlier run left are not restored."""
    users = os.path.join(wine.env["WINEPREFIX"], "drive_c", "users")
    for user in os.listdir(users):
        for name in ("queue.json", "queue.json.new"):
            path = os.path.join(users, user, "AppData", "Local", "Paperlift", name)
            if os.path.exists(path):
                os.unlink(path)


def large_folder(wine, emulator, work, count):
    """One folder of count small files handed once to a fresh Paperlift, until the run ends."""
    root = os.path.join(work, "large-%d" % count, "Batch")
    make_small_files(root, ["f%06d.txt" % i for i in range(count)])
    forget_saved_queue(wine)
    emulator.reset()
    program = Program(wine)
    try:
        f = program.drive("run", benchlib.windows_path(root), str(count), timeout=4 * 3600)
        rows = program.drive("memory")["rows"]
    finally:
        program.exit()
    titles = collections.Counter(d["title"] for d in emulator.documents())
    f.update(count=count, finalRows=rows, stored=sum(titles.values()), storedTwice=sum(n > 1 for n in titles.values()))
    print("large folder of %d: %s" % (count, f), flush=True)
    return f


def large_folders(wine, emulator, work, counts):
    results = [large_folder(wine, emulator, work, count) for count in counts]
    base = results[0]["seconds"] / results[0]["count"]
    rows = []
    for f in results:
        per_file = f["seconds"] / f["count"]
        once = f["finalRows"] == f["count"] and f["stored"] == f["count"] and f["storedTwice"] == 0
        rows.append(["{:,}".format(f["count"]), "yes" if once else "no: %d rows, %d stored, %d twice" % (
            f["finalRows"], f["stored"], f["storedTwice"]), "%.2f" % f["queuedSeconds"],
            "%.0f" % (f["longestAnswerQueueing"] * 1000), "%.0f" % (f["longestAnswer"] * 1000),
            "%.1f" % f["seconds"], "%.2f" % (per_file * 1000), "%.2f" % (per_file / base),
            "%.1f" % (f["beforeWorkingSet"] / MIB), "%.1f" % (f["PeakWorkingSet"] / MIB),
            "%.1f" % ((f["PeakWorkingSet"] - f["beforeWorkingSet"]) / MIB), "%.1f" % (f["WorkingSet"] / MIB)])
    benchlib.print_table(
        "One folder handed over once, until the run ends (seconds from the companion's end; per file against the "
        "first folder's; working set MiB)",
        ["files", "each queued and stored once", "rows there s", "longest answer queueing ms",
         "longest answer ms", "run s", "ms per file", "per file vs first", "before", "peak", "peak above before",
         "after"], rows)


def curl_per_file(curl, paths, limit=100):
    seconds = [curl.upload(p, "text/plain", os.path.basename(p))["seconds"] for p in paths[:limit]]
    return sum(seconds) / len(seconds)


def folder_rows(results):
    rows = []
    for label, count, r, curl_seconds in results:
        k = r["kinds"]
        feeds = k["contents feed"] + k["folder feed"]
        rows.append([label, count, "%.1f" % (r["seconds"] / count * 1000), "%.1f" % (curl_seconds * 1000),
                     "%.2f" % (r["seconds"] / count / curl_seconds), "%.3f" % (r["total"] / count),
                     "%.3f" % (k["upload"] / count), "%.4f" % (feeds / count),
                     "%.4f" % ((r["total"] - k["upload"]) / count), r["connections"]["connections"],
                     r["connections"]["shared"], r["connections"]["most"], "%.1f" % (r["rss"] / MIB),
                     "%.1f" % (r["workingSet"] / MIB), "%.1f" % (r["peak"] / MIB), "%.1f" % (r["private"] / MIB)])
    benchlib.print_table(
        "Folders of small files handed over (ms per file; requests per file: all, uploads, feed pages, all but "
        "uploads; connections: all, requests on a shared one, most requests on one; memory MiB after the run: "
        "resident, working set, peak working set, private)",
        ["what", "files", "ms/file", "curl ms/file", "vs curl", "req/file", "uploads/file", "feed/file",
         "other/file", "conns", "shared", "most", "RSS", "WS", "peak WS", "private"], rows)


def folders(wine, emulator, curl, work, counts):
    results = []
    for count in counts:
        root = os.path.join(work, "folder-%d" % count, "Batch")
        paths = make_small_files(root, ["f%05d.txt" % i for i in range(count)])
        r = run_folder(wine, emulator, curl, root, count, "folder of %d" % count)
        results.append(("one folder", count, r, curl_per_file(curl, paths)))
    folder_rows(results)
    return results


def tree(wine, emulator, curl, work, shape):
    folder_count, per_folder = [int(x) for x in shape.split("x")]
    root = os.path.join(work, "tree", "Tree")
    paths = make_small_files(root, [os.path.join("d%04d" % d, "f%d.txt" % f)
                                    for d in range(folder_count) for f in range(per_folder)])
    count = folder_count * per_folder
    r = run_folder(wine, emulator, curl, root, count, "tree %s" % shape)
    folder_rows([("%d folders x %d" % (folder_count, per_folder), count, r, curl_per_file(curl, paths))])


FAULTS = [
    {"status": 503, "code": "Busy", "reason": "Service busy"},
    {"status": 500, "errorsDocument": False},
    {"closeAfterReplyBytes": 10},
    {"closeAfterBodyBytes": 5},
    {"truncate": 20},
    {"malformedXml": True},
    {"delay": 0.5},
    {"noContentLength": True},
]


def long_run(wine, emulator, work, minutes, seed=15):
    """Mixed hand-overs under random faults for the given time, resident memory sampled."""
    rng = random.Random(seed)
    root = os.path.join(work, "long")
    emulator.reset()
    program = Program(wine)
    samples = []
    handed = 0
    try:
        pid = program_pid(program)
        started = time.monotonic()
        batch = 0
        while time.monotonic() - started < minutes * 60:
            # A batch: a few new files, a few changed, a few unchanged, in one of four folders.
            folder = os.path.join(root, "set%d" % (batch % 4))
            names = ["f%03d.txt" % rng.randrange(60) for _ in range(rng.randrange(5, 25))]
            for name in set(names):
                path = os.path.join(folder, name)
                if not os.path.exists(path) or rng.random() < 0.3:
                    os.makedirs(folder, exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(b"%s v%d\n" % (name.encode(), rng.randrange(1000)))
            emulator.request("POST", "/faults/clear", {})
            for _ in range(rng.randrange(0, 4)):
                fault = dict(rng.choice(FAULTS), path=rng.choice(["contents", "-/folder", "download", "full$", ""]),
                             count=1)
                emulator.request("POST", "/faults", fault)
            program.drive("hand", benchlib.windows_path(folder), figures=False)
            handed += len(set(names))
            batch += 1
            # Some hand-overs land while the run goes, others after it ended.
            time.sleep(rng.choice([0.2, 1.0, 3.0]))
            kinds, total = request_kinds(emulator)
            samples.append((time.monotonic() - started, kinds["upload"], resident_kib(pid), total,
                            connection_use(emulator)["connections"]))
            print("long: %.0f s, %d uploads, %d KiB, %d requests, %d connections" % samples[-1], flush=True)
        program.drive("stop", figures=False)
    finally:
        program.exit()
    kinds, total = request_kinds(emulator)
    connections = connection_use(emulator)
    print("long: %s %s" % (dict(kinds), connections), flush=True)
    # Warm-up: the libraries, the caches and the platform's pools fill during the first
    # 100 uploads; the growth is the slope of a line fitted through the samples after them.
    warm = [s for s in samples if s[1] >= 100] or samples
    first, last = warm[0], samples[-1]
    half = warm[len(warm) // 2:]

    def per_100(points, x):
        return slope([p[x] for p in points], [p[2] for p in points]) * 100

    benchlib.print_table(
        "Long run under random faults (resident memory sampled after each hand-over; growth in KiB per 100, "
        "the slope of a least-squares line through the samples after the first 100 uploads)",
        ["minutes", "hand-overs", "files handed", "requests", "uploads", "connections", "shared", "samples",
         "RSS at 100 uploads MiB", "RSS at end MiB", "peak RSS MiB", "end-to-end per 100 uploads",
         "fit per 100 uploads", "fit, second half", "fit per 100 requests", "fit per 100 connections"],
        [["%.1f" % (last[0] / 60), batch, handed, total, kinds["upload"], connections["connections"],
          connections["shared"], len(warm), "%.1f" % (first[2] / 1024), "%.1f" % (last[2] / 1024),
          "%.1f" % (max(s[2] for s in samples) / 1024),
          "%.0f" % ((last[2] - first[2]) / max(1, last[1] - first[1]) * 100), "%.0f" % per_100(warm, 1),
          "%.0f" % per_100(half, 1), "%.0f" % per_100(warm, 3), "%.0f" % per_100(warm, 4)]])


def slope(xs, ys):
    """The slope of the least-squares line through the points; 0 without a spread in x."""
    mean_x, mean_y = sum(xs) / len(xs), sum(ys) / len(ys)
    spread = sum((x - mean_x) ** 2 for x in xs)
    return sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys)) / spread if spread else 0.0


def drive_request_kinds(emulator):
    """The emulator's request log by the Drive service's kinds; the number of requests and of
    the connections they came on."""
    kinds = collections.Counter()
    log = emulator.request("GET", "/log")
    for r in log:
        method, path = r["method"], r["path"]
        if path.startswith("/token"):
            kinds["token"] += 1
        elif path.startswith("/drive/v3/about"):
            kinds["about"] += 1
        elif method == "GET" and path.startswith("/drive/v3/files"):
            kinds["listing"] += 1
        elif method == "POST" and path.startswith("/drive/v3/files"):
            kinds["folder creation"] += 1
        elif path.startswith("/upload/") and "uploadType=multipart" in path:
            kinds["upload"] += 1
        elif path.startswith("/upload/"):
            kinds["upload start"] += 1
        elif method == "PUT" and path.startswith("/upload/"):
            kinds["upload chunk"] += 1
        else:
            kinds["other"] += 1
    return kinds, len(log), len({r["connection"] for r in log})


def drive_folder(wine, emulator, work, count):
    """A folder of count small files handed to a fresh Paperlift signed in to Drive."""
    drive = benchlib.DriveAccount(emulator.host, emulator.control, emulator.ca_dir)
    root = os.path.join(work, "drive-folder-%d" % count, "Batch")
    paths = make_small_files(root, ["f%05d.txt" % i for i in range(count)])
    configure = wine.bench_exe("configure_account")
    wine.run(configure, "--drive", emulator.host, benchlib.ACCOUNT, drive.CLIENT_ID, drive.CLIENT_SECRET,
             drive.refresh_token, figures=False)
    try:
        f, rss = run_fresh_program(wine, emulator, root, count)
    finally:
        wine.run(configure, emulator.host, benchlib.ACCOUNT, benchlib.PASSWORD, figures=False)
    kinds, total, connections = drive_request_kinds(emulator)
    stored = [x for x in drive.files() if x["mimeType"] != "application/vnd.google-apps.folder"]
    if len(stored) != count:
        raise SystemExit("Drive folder: %d files stored, not %d" % (len(stored), count))
    print("drive folder of %d: %s %s connections=%d rss=%d KiB" % (count, f, dict(kinds), connections, rss),
          flush=True)

    # The reference: curl's two requests per file for the first 100, a fresh process (and
    # connection) each, the access token at hand.
    emulator.reset()
    sample = paths[:100]
    curl_seconds = sum(drive.curl_upload([p], os.path.getsize(p), os.path.basename(p))["seconds"]
                       for p in sample) / len(sample)
    per_file = f["seconds"] / count
    benchlib.print_table(
        "Drive: a folder of small files handed over (ms per file; requests and connections per file, uploads "
        "counting one-request uploads and session starts; memory MiB "
        "after the run: resident, working set, peak working set, private)",
        ["files", "ms/file", "curl ms/file", "vs curl", "req/file", "uploads/file", "chunks/file", "listing/file",
         "other/file", "conn/file", "RSS", "WS", "peak WS", "private"],
        [[count, "%.1f" % (per_file * 1000), "%.1f" % (curl_seconds * 1000), "%.2f" % (per_file / curl_seconds),
          "%.3f" % (total / count), "%.3f" % ((kinds["upload"] + kinds["upload start"]) / count),
          "%.3f" % (kinds["upload chunk"] / count), "%.4f" % (kinds["listing"] / count),
          "%.4f" % ((total - kinds["upload"] - kinds["upload start"] - kinds["upload chunk"] - kinds["listing"]) / count),
          "%.4f" % (connections / count), "%.1f" % (rss / 1024), "%.1f" % (f["WorkingSet"] / MIB),
          "%.1f" % (f["PeakWorkingSet"] / MIB), "%.1f" % (f["PagefileUsage"] / MIB)]])
    print("Drive requests by kind: %s; %d connections" % (dict(kinds), connections), flush=True)


RTT_SMALL_SIZE = 10 * 1024
RTT_LARGE_FILE = 64 * MIB
RTT_LARGE_ROUNDS = 3  # a 1024-byte write's cost under Wine swings by a factor of 2 to 4 over minutes
DRIVE_CHUNK = 8 * MIB  # the program's
# A service's floor counts the requests a file cannot do without, each waiting for the reply
# to the one before. The sign-in and the creation of the run's folder, once a run each, are
# left out.


class DocumentsListService:
    """The Documents List account as the round trips use it."""

    name = "Documents List"
    write_size = 1024  # the program's, for the minimal client
    # A small file's upload, and for the run the folder feed page that finds its folder; the
    # large file's upload after the top level's listing for the duplicate check.
    floor_per_file, floor_per_run, floor_large = 1, 1, 2

    def __init__(self, wine, emulator, curl):
        self.wine, self.emulator, self.curl = wine, emulator, curl

    def configure(self, host):
        self.wine.run(self.wine.bench_exe("configure_account"), host, benchlib.ACCOUNT, benchlib.PASSWORD,
                      figures=False)

    def stored_files(self):
        return len(self.emulator.documents())

    def check_stored(self, path, digests, client):
        benchlib.check_stored(self.emulator, os.path.basename(path), digests["sha256"], os.path.getsize(path), client)

    def wininet_upload(self, host, path):
        return self.wine.run(self.wine.bench_exe("wininet_upload"), host, self.curl.token, CONTENT_TYPE,
                             os.path.basename(path), benchlib.windows_path(path), str(self.write_size))

    def kinds(self):
        return request_kinds(self.emulator)[0]


class DriveService:
    """The Drive account as the round trips use it: the benchmark account signed in, with an
    access token for the minimal client that outlasts the run."""

    name = "Drive"
    write_size = 64 * 1024  # the program's, for the minimal client
    # A small file's one request (metadata and bytes together), and for the run the listing
    # that finds its folder; the large file's listing for the duplicate check, its session
    # start and its 8 MiB chunks one after another.
    floor_per_file, floor_per_run, floor_large = 1, 1, 2 + RTT_LARGE_FILE // DRIVE_CHUNK

    def __init__(self, wine, emulator):
        self.wine, self.emulator = wine, emulator
        emulator.request("POST", "/drive/config", {"tokenLifetime": 86400})
        self.drive = benchlib.DriveAccount(emulator.host, emulator.control, emulator.ca_dir)

    def configure(self, host):
        self.wine.run(self.wine.bench_exe("configure_account"), "--drive", host, benchlib.ACCOUNT,
                      self.drive.CLIENT_ID, self.drive.CLIENT_SECRET, self.drive.refresh_token, figures=False)

    def stored_files(self):
        return len([f for f in self.drive.files() if f["mimeType"] != "application/vnd.google-apps.folder"])

    def check_stored(self, path, digests, client):
        self.drive.check_stored(os.path.basename(path), digests["md5"], os.path.getsize(path), client)

    def wininet_upload(self, host, path):
        return self.wine.run(self.wine.bench_exe("wininet_upload"), "--drive", host, self.drive.access_token,
                             benchlib.windows_path(path), str(self.write_size))

    def kinds(self):
        return drive_request_kinds(self.emulator)[0]


class ProxiedCase:
    """What one case cost in requests and connections: the emulator's log (cleared by the
    case's reset) and the proxy's count of accepted connections since the case began."""

    def __init__(self, emulator, proxy):
        self.emulator, self.proxy = emulator, proxy
        self.accepted = proxy.accepted

    def figures(self):
        log = self.emulator.request("GET", "/log")
        return {"requests": len(log), "logConnections": len({r["connection"] for r in log}),
                "proxyConnections": self.proxy.accepted - self.accepted}


def round_trip_small(wine, service, proxy, root, count):
    """The folder at root handed to a fresh Paperlift on an emptied account, to the run's end."""
    case = ProxiedCase(service.emulator, proxy)
    f, _ = run_fresh_program(wine, service.emulator, root, count)
    figures = dict(case.figures(), seconds=f["seconds"], kinds=dict(service.kinds()))
    stored = service.stored_files()
    if stored != count:
        raise SystemExit("%s: %d files stored, not %d: %s" % (service.name, stored, count, figures))
    return figures


def round_trip_large(wine, service, proxy, host, path, digests):
    """The file at path uploaded by a fresh Paperlift, then by the minimal client, each on an
    emptied account, in RTT_LARGE_ROUNDS rounds; the figures of each round."""
    rounds = []
    for _ in range(RTT_LARGE_ROUNDS):
        service.emulator.reset()
        case = ProxiedCase(service.emulator, proxy)
        program = Program(wine)
        try:
            upload = program.drive("upload", benchlib.windows_path(path))
        finally:
            program.exit()
        if not upload["status"].startswith("Uploaded"):
            raise SystemExit("%s: Paperlift did not upload %s: %s" % (service.name, path, upload))
        service.check_stored(path, digests, "Paperlift")
        figures = dict(case.figures(), seconds=upload["seconds"], kinds=dict(service.kinds()))

        service.emulator.reset()
        case = ProxiedCase(service.emulator, proxy)
        wininet = service.wininet_upload(host, path)
        service.check_stored(path, digests, "the minimal WinInet client")
        rounds.append({"paperlift": figures, "wininet": dict(case.figures(), seconds=wininet["seconds"])})
    return rounds


def round_trips(wine, emulator, curl, work, rtts, count):
    """Each service's folder of count small files and its one large file, through a latency
    proxy at each round-trip time in turn; prints both tables."""
    root = os.path.join(work, "round-trips", "Batch")
    make_small_files(root, ["f%05d.txt" % i for i in range(count)], RTT_SMALL_SIZE)
    large = os.path.join(work, "round-trip-%dMiB.pdf" % (RTT_LARGE_FILE // MIB))
    digests = {"sha256": benchlib.make_file(large, RTT_LARGE_FILE)}
    with open(large, "rb") as f:
        digests["md5"] = hashlib.file_digest(f, "md5").hexdigest()
    services = [DocumentsListService(wine, emulator, curl), DriveService(wine, emulator)]
    target = int(emulator.host.split(":")[1])
    small_rows, large_rows = [], []
    try:
        for rtt in rtts:
            started = time.monotonic()
            proxy = latency_proxy.LatencyProxy(target, rtt / 2000)
            host = "localhost:%d" % proxy.port
            try:
                for service in services:
                    service.configure(host)
                    small = round_trip_small(wine, service, proxy, root, count)
                    print("%d ms, %s, %d files: %s" % (rtt, service.name, count, small), flush=True)
                    big = round_trip_large(wine, service, proxy, host, large, digests)
                    print("%d ms, %s, %d MiB: %s" % (rtt, service.name, RTT_LARGE_FILE // MIB, big), flush=True)
                    small_rows.append(small_row(rtt, service, count, small))
                    large_rows.append(large_row(rtt, service, big))
            finally:
                proxy.stop()
            print("%d ms took %.0f s" % (rtt, time.monotonic() - started), flush=True)
    finally:
        services[0].configure(emulator.host)
    benchlib.print_table(
        "Round trips: a folder of %d files of %d KiB (ms per file; requests per file; new connections counted by "
        "the proxy and in the emulator's log; the floor is the round trip times the requests a file needs at the "
        "least, one after another)" % (count, RTT_SMALL_SIZE // 1024),
        ["service", "RTT ms", "ms/file", "req/file", "proxy conns", "log conns", "floor ms/file", "vs floor"],
        small_rows)
    benchlib.print_table(
        "Round trips: one file of %d MiB (ms from the companion's end to \"Uploaded\", medians of %d rounds; the "
        "minimal WinInet client through the same proxy in each round, its upload's requests timed, its warm-up "
        "not; ratio is Paperlift's MiB/s over the client's)" % (RTT_LARGE_FILE // MIB, RTT_LARGE_ROUNDS),
        ["service", "RTT ms", "ms", "MiB/s", "requests", "proxy conns", "log conns", "floor ms",
         "WinInet MiB/s", "WinInet requests", "ratio"],
        large_rows)


def small_row(rtt, service, count, f):
    floor = rtt * (service.floor_per_file + service.floor_per_run / count)
    per_file = f["seconds"] / count * 1000
    return [service.name, rtt, "%.1f" % per_file, "%.3f" % (f["requests"] / count), f["proxyConnections"],
            f["logConnections"], "%.1f" % floor, "%.2f" % (per_file / floor) if floor else "-"]


def large_row(rtt, service, rounds):
    """The medians of the rounds' times; the most requests and connections of any round."""
    def seconds(client):
        return benchlib.median([r[client]["seconds"] for r in rounds])

    def most(client, name):
        return max(r[client][name] for r in rounds)

    p, w = seconds("paperlift"), seconds("wininet")
    return [service.name, rtt, "%.0f" % (p * 1000), "%.1f" % benchlib.mib_per_s(RTT_LARGE_FILE, p),
            most("paperlift", "requests"), most("paperlift", "proxyConnections"), most("paperlift", "logConnections"),
            rtt * service.floor_large, "%.1f" % benchlib.mib_per_s(RTT_LARGE_FILE, w), most("wininet", "requests"),
            "%.2f" % (w / p)]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--parts", default="upload,check,queue,resolve")
    p.add_argument("--sizes", default="1,64,1024", help="file sizes in MiB")
    p.add_argument("--queue-files", type=int, default=10000)
    p.add_argument("--folder-counts", default="500,1000,2000,5000")
    p.add_argument("--resolutions", type=int, default=10)
    p.add_argument("--folder-files", default="10,100,1000,10000")
    p.add_argument("--tree", default="1000x5", help="folders x files per folder")
    p.add_argument("--long-minutes", type=float, default=30)
    p.add_argument("--drive-files", type=int, default=10000)
    p.add_argument("--large-files", default="100,100000")
    p.add_argument("--rtt", help="round-trip times in ms, e.g. 0,20,50,150: the round trips run, in place of --parts")
    p.add_argument("--rtt-files", type=int, default=1000)
    args = p.parse_args()
    parts = args.parts.split(",")

    print("Machine:", benchlib.machine_text())
    with benchlib.session() as (wine, emulator, work):
        curl = benchlib.Curl(emulator)
        if args.rtt:
            round_trips(wine, emulator, curl, work, [int(r) for r in args.rtt.split(",")], args.rtt_files)
            return
        if "upload" in parts:
            results = [(size, upload_and_check(wine, emulator, curl, size, work, parts))
                       for size in [int(s) * MIB for s in args.sizes.split(",")]]
            report_uploads(results)
            report_checks(results)
        if "queue" in parts:
            queue(wine, emulator, work, args.queue_files)
        if "resolve" in parts:
            resolve(wine, emulator, curl, [int(c) for c in args.folder_counts.split(",")], args.resolutions)
        if "folder" in parts:
            folders(wine, emulator, curl, work, [int(c) for c in args.folder_files.split(",")])
        if "tree" in parts:
            tree(wine, emulator, curl, work, args.tree)
        if "long" in parts:
            long_run(wine, emulator, work, args.long_minutes)
        if "large" in parts:
            large_folders(wine, emulator, work, [int(c) for c in args.large_files.split(",")])
        if "drive-folder" in parts:
            drive_folder(wine, emulator, work, args.drive_files)


if __name__ == "__main__":
    main()
