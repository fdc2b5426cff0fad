#!/usr/bin/env python3
"""curl's WebDAV PUT of a file to the private Apache of tests/support/with-webdav.sh.

    python3 benchmarks/webdav_put.py [--sizes 64,1024] [--runs N]

Makes a file of random bytes for each size (MiB), PUTs it with curl (`-T FILE -u
user:password`, certificate checked against the test CA) --runs times and prints the median
MiB/s and seconds and curl's peak memory. Asserts only that the stored file holds the file's
bytes. Started outside with-webdav.sh, it starts itself under it, with the build's test CA
($PAPERLIFT_BUILD_DIR/test-ca, made when missing).
"""

import argparse
import hashlib
import os
import subprocess
import sys
import tempfile

import benchlib


def stored_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(benchlib.MIB), b""):
            digest.update(block)
    return digest.hexdigest()


def measure(size_mib, runs, work):
    url, data = os.environ["PAPERLIFT_WEBDAV_URL"], os.environ["PAPERLIFT_WEBDAV_DATA"]
    account = "%s:%s" % (os.environ["PAPERLIFT_WEBDAV_USER"], os.environ["PAPERLIFT_WEBDAV_PASSWORD"])
    cacert = os.path.join(os.environ["PAPERLIFT_TEST_CA_DIR"], "ca.pem")
    size = size_mib * benchlib.MIB
    name = "put-%d.bin" % size_mib
    source = os.path.join(work, name)
    sha256 = benchlib.make_file(source, size)
    results = []
    for _ in range(runs):
        results.append(benchlib.timed_curl(cacert, ["-T", source, "-u", account, "-o", os.devnull, url + name]))
        if stored_sha256(os.path.join(data, name)) != sha256:
            raise SystemExit("the stored %s differs from the file" % name)
    os.unlink(source)
    os.unlink(os.path.join(data, name))
    seconds = benchlib.median([r["seconds"] for r in results])
    statuses = sorted({r["status"] for r in results})
    return ["%d MiB" % size_mib, "%.1f" % benchlib.mib_per_s(size, seconds), "%.2f" % seconds,
            "%.1f" % (max(r["peakMemory"] for r in results) / benchlib.MIB), "/".join(map(str, statuses))]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--sizes", default="64", help="file sizes in MiB, comma-separated")
    p.add_argument("--runs", type=int, default=3)
    args = p.parse_args()

    if "PAPERLIFT_WEBDAV_URL" not in os.environ:
        ca = os.environ.get("PAPERLIFT_TEST_CA_DIR") or os.path.join(benchlib.build_dir(), "test-ca")
        subprocess.run(["sh", os.path.join(benchlib.REPO, "scripts", "make-test-ca.sh"), ca], check=True,
                       stdout=subprocess.DEVNULL)
        os.environ["PAPERLIFT_TEST_CA_DIR"] = ca
        with_webdav = os.path.join(benchlib.REPO, "tests", "support", "with-webdav.sh")
        os.execv(with_webdav, [with_webdav, sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

    with tempfile.TemporaryDirectory(prefix="webdav-put-") as work:
        rows = [measure(int(s), args.runs, work) for s in args.sizes.split(",")]
    curl = " ".join(subprocess.run(["curl", "--version"], capture_output=True, text=True).stdout.split()[:2])
    apache = subprocess.run(["/usr/sbin/apache2", "-v"], capture_output=True, text=True).stdout.split()[2]
    benchlib.print_table("curl PUT to Apache mod_dav over HTTPS, median of %d (%s; %s)" % (args.runs, curl, apache),
                         ["size", "MiB/s", "s", "curl peak MiB", "status"], rows)


if __name__ == "__main__":
    main()
