#!/usr/bin/env python3
"""The WebDAV upload's throughput and memory against what the platform allows, on a real
Apache mod_dav server (tests/support/with-webdav.sh).

For files of 64 MiB and 1 GiB (random bytes), uploads each to the server's top folder over
HTTPS with three clients, in turns, and prints the median of the runs:

  engine   bench_webdav_upload.exe: one job through StartJob to its WM_APP_JOBDONE (the top
           level's listing, the copy check, the PUT in 64 KiB pieces, the stored size's
           check), as the window runs it
  wininet  bench_wininet_upload.exe --webdav: the smallest asynchronous WinInet client making
           the same PUT with the same 64 KiB writes, and nothing else
  curl     curl's PUT of the same file (-T)

Throughput is the file's size over the upload's time (for the engine: from its upload
stage's start to the job's end, the check of the stored size included; the whole job's time
is shown beside it). Memory is each process's peak working set (curl: its peak resident
size). Then a folder of 1,000 small files: the engine's jobs one after another as a run
makes them, against one curl process putting them all on one connection. Every stored file
is checked against the local one. Prints figures; asserts nothing about them.

    PAPERLIFT_BUILD_DIR=build python3 benchmarks/webdav_upload.py [--runs N] [--sizes 64,1024] [--files 1000]

Started outside with-webdav.sh, it starts itself under it, with the build's test CA.
"""

import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import urllib.parse

import benchlib
from benchlib import MIB


def server():
    names = ("URL", "USER", "PASSWORD", "DATA", "LOG")
    return {name.lower(): os.environ["PAPERLIFT_WEBDAV_" + name] for name in names}


def stored_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(4 * MIB), b""):
            digest.update(block)
    return digest.hexdigest()


class Apache:
    def __init__(self, cacert):
        self.dav = server()
        self.cacert = cacert
        self.account = "%s:%s" % (self.dav["user"], self.dav["password"])
        url = urllib.parse.urlsplit(self.dav["url"])
        self.host, self.path = url.netloc, url.path

    def clear(self, name):
        """Removes what a client stored under the name (a file or a folder)."""
        subprocess.run(["curl", "--silent", "--cacert", self.cacert, "-u", self.account, "-X", "DELETE",
                        self.dav["url"] + name], stdout=subprocess.DEVNULL, check=True)

    def check(self, name, sha256, client):
        if stored_sha256(os.path.join(self.dav["data"], name)) != sha256:
            raise SystemExit("%s: the stored %s differs from the file" % (client, name))

    def requests(self):
        with open(self.dav["log"], encoding="utf-8", errors="replace") as f:
            return sum(1 for _ in f)


def one_round(wine, apache, path, sha256):
    name = os.path.basename(path)
    figures = {}
    figures["curl"] = benchlib.timed_curl(apache.cacert, ["-T", path, "-u", apache.account, "-o", os.devnull,
                                                          apache.dav["url"] + name])
    apache.check(name, sha256, "curl")
    apache.clear(name)
    figures["wininet"] = wine.run(wine.bench_exe("wininet_upload"), "--webdav", apache.host, apache.path + name,
                                  apache.account, benchlib.windows_path(path), str(64 * 1024))
    apache.check(name, sha256, "wininet")
    apache.clear(name)
    figures["engine"] = wine.run(wine.bench_exe("webdav_upload"), apache.dav["url"], apache.dav["user"],
                                 apache.dav["password"], benchlib.windows_path(path))
    apache.check(name, sha256, "engine")
    apache.clear(name)
    return figures


def size_row(wine, apache, work, size, runs):
    path = os.path.join(work, "put-%dMiB.bin" % (size // MIB))
    sha256 = benchlib.make_file(path, size)
    rounds = [one_round(wine, apache, path, sha256) for _ in range(runs)]
    os.unlink(path)

    def med(client, key):
        return benchlib.median([r[client][key] for r in rounds])

    engine_s, wininet_s, curl_s = med("engine", "uploadSeconds"), med("wininet", "seconds"), med("curl", "seconds")
    print("%d MiB: engine %s | wininet %s | curl %s" % (size // MIB, rounds[-1]["engine"], rounds[-1]["wininet"],
                                                      rounds[-1]["curl"]), flush=True)
    return ["%d MiB" % (size // MIB), runs,
            "%.1f" % benchlib.mib_per_s(size, engine_s), "%.2f" % med("engine", "seconds"),
            "%.1f" % benchlib.mib_per_s(size, wininet_s), "%.1f" % benchlib.mib_per_s(size, curl_s),
            "%.2f" % (wininet_s / engine_s),
            "%.1f" % (med("engine", "PeakWorkingSet") / MIB), "%.1f" % (med("wininet", "PeakWorkingSet") / MIB),
            "%.1f" % (med("curl", "peakMemory") / MIB)]


def folder_row(wine, apache, work, count):
    folder = os.path.join(work, "Small")
    os.mkdir(folder)
    digests = {}
    for i in range(count):
        data = os.urandom(1000 + i)
        name = "note-%04d.txt" % i
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        digests[name] = hashlib.sha256(data).hexdigest()
    before = apache.requests()
    engine = wine.run(wine.bench_exe("webdav_upload"), apache.dav["url"], apache.dav["user"], apache.dav["password"],
                      "--folder", benchlib.windows_path(folder), timeout=3600)
    engine_requests = apache.requests() - before
    for name, sha256 in digests.items():
        apache.check("Small/" + name, sha256, "engine")
    apache.clear("Small/")
    subprocess.run(["curl", "--silent", "--cacert", apache.cacert, "-u", apache.account, "-X", "MKCOL",
                    apache.dav["url"] + "Small/"], stdout=subprocess.DEVNULL, check=True)
    transfers = []
    for name in sorted(digests):
        transfers += ["-T", os.path.join(folder, name), "-o", os.devnull, apache.dav["url"] + "Small/" + name]
    curl = benchlib.timed_curl(apache.cacert, ["-u", apache.account] + transfers)
    for name, sha256 in digests.items():
        apache.check("Small/" + name, sha256, "curl")
    apache.clear("Small/")
    return ["%d files" % count, "%.1f" % engine["seconds"], "%.1f" % (engine["seconds"] * 1000 / count),
            "%.2f" % (engine_requests / count), "%.1f" % curl["seconds"], "%.1f" % (curl["seconds"] * 1000 / count),
            "%.1f" % (engine["PeakWorkingSet"] / MIB), "%.1f" % (curl["peakMemory"] / MIB)]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--runs", type=int, default=0, help="runs per size (default 3 for 64 MiB, 1 for larger)")
    p.add_argument("--sizes", default="64,1024", help="file sizes in MiB")
    p.add_argument("--files", type=int, default=1000, help="small files of the folder")
    args = p.parse_args()

    build = benchlib.build_dir()
    ca = os.path.join(build, "test-ca")
    if "PAPERLIFT_WEBDAV_URL" not in os.environ:
        subprocess.run(["sh", os.path.join(benchlib.REPO, "scripts", "make-test-ca.sh"), ca], check=True,
                       stdout=subprocess.DEVNULL)
        os.environ["PAPERLIFT_TEST_CA_DIR"] = ca
        with_webdav = os.path.join(benchlib.REPO, "tests", "support", "with-webdav.sh")
        os.execv(with_webdav, [with_webdav, sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

    print("Machine:", benchlib.machine_text())
    benchlib.build(build)
    apache = Apache(os.path.join(ca, "ca.pem"))
    wine = benchlib.Wine(build)
    sizes, files = [], []
    with tempfile.TemporaryDirectory(prefix="bench-webdav-", dir=build) as work:
        try:
            wine.start(ca)
            for size in [int(s) * MIB for s in args.sizes.split(",")]:
                sizes.append(size_row(wine, apache, work, size, args.runs or (3 if size <= 64 * MIB else 1)))
            if args.files:
                files.append(folder_row(wine, apache, work, args.files))
        finally:
            wine.stop()
    benchlib.print_table(
        "WebDAV upload to Apache mod_dav over HTTPS (MiB/s, peak MiB), medians; ratio: engine over the minimal "
        "WinInet client with the same 64 KiB writes (above 1 is faster)",
        ["size", "runs", "engine", "job s", "wininet", "curl", "vs wininet", "engine MiB", "wininet MiB", "curl MiB"],
        sizes)
    if files:
        benchlib.print_table(
            "A folder of small files, one job after another (requests per file from Apache's log)",
            ["folder", "engine s", "ms/file", "requests/file", "curl s", "curl ms/file", "engine MiB", "curl MiB"],
            files)


if __name__ == "__main__":
    main()
