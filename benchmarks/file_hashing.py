#!/usr/bin/env python3
"""The duplicate check's local hashing against md5sum.

Writes a file of random bytes (1 GiB by default) into the build directory, reads it once so
that both sides find it in the page cache, then takes turns: md5sum of the file, and
bench_file_md5.exe (FileMd5: the platform's MD5 over 1 MiB reads) under Wine. Prints the
median throughput of each and their ratio, and the Windows program's peak working set.
Checks that both computed the same digest; asserts nothing about the figures.

    PAPERLIFT_BUILD_DIR=build python3 benchmarks/file_hashing.py [--runs N] [--size-mib N]
"""

import argparse
import os
import subprocess
import tempfile
import time

import benchlib
from benchlib import MIB


def md5sum(path):
    started = time.monotonic()
    done = subprocess.run(["md5sum", path], check=True, capture_output=True, text=True)
    return time.monotonic() - started, done.stdout.split()[0]


def compare(wine, path, size, runs):
    """Takes turns with md5sum and FileMd5 on the file (already in the page cache); returns the
    median MiB/s of each and FileMd5's peak working set."""
    reference, local, peaks = [], [], []
    for _ in range(runs):
        seconds, expected = md5sum(path)
        reference.append(seconds)
        figures = wine.run(wine.bench_exe("file_md5"), benchlib.windows_path(path))
        if figures["md5"] != expected or figures["bytes"] != size:
            raise SystemExit("FileMd5 read %s bytes as %s, md5sum says %s" % (
                figures["bytes"], figures["md5"], expected))
        local.append(figures["seconds"])
        peaks.append(figures["memoryPeakWorkingSet"])
    return (benchlib.mib_per_s(size, benchlib.median(local)), benchlib.mib_per_s(size, benchlib.median(reference)),
            max(peaks))


def print_comparison(size, runs, ours, theirs, peak):
    benchlib.print_table("Local MD5 of a %d MiB file, median of %d runs (%s)" % (
        size // MIB, runs, benchlib.machine_text()),
        ["client", "MiB/s", "ratio", "peak MiB"],
        [["FileMd5 under Wine", "%.1f" % ours, "%.2f" % (ours / theirs), "%.1f" % (peak / MIB)],
         ["md5sum", "%.1f" % theirs, "1.00", ""]])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--size-mib", type=int, default=1024)
    options = parser.parse_args()

    build = benchlib.build_dir()
    benchlib.build(build)
    ca_dir = os.path.join(build, "test-ca")
    subprocess.run(["sh", os.path.join(benchlib.REPO, "scripts", "make-test-ca.sh"), ca_dir], check=True,
                   stdout=subprocess.DEVNULL)
    wine = benchlib.Wine(build)
    size = options.size_mib * MIB
    with tempfile.TemporaryDirectory(prefix="bench-hash-", dir=build) as work:
        path = os.path.join(work, "data.bin")
        benchlib.make_file(path, size)
        md5sum(path)
        try:
            wine.start(ca_dir)
            figures = compare(wine, path, size, options.runs)
        finally:
            wine.stop()
    print_comparison(size, options.runs, *figures)


if __name__ == "__main__":
    main()
