#!/usr/bin/env python3
"""The upload engine's throughput and memory against what the platform allows.

For files of 1 MiB, 64 MiB and 1 GiB (random bytes), uploads each to a private emulator
over HTTPS with three clients, in turns, and prints the median of the runs:

  engine   bench_engine_upload.exe: one job through StartJob to its WM_APP_JOBDONE (login,
           top level, duplicate check, upload without conversion), as the window runs it
  wininet  bench_wininet_upload.exe: the smallest asynchronous WinInet client making the
           same upload request with the same 1024-byte writes, and nothing else
  curl     curl posting the same file to the same path with the same header lines

and, to show what the 1024-byte writes cost, the WinInet client once more with 64 KiB writes.

Throughput is the file's size over the upload request's time (for the engine: from its
upload stage's start to the job's end; the whole job's time is shown beside it). Memory is
each process's peak working set (for curl its peak resident size). Every stored copy is
checked against the file's SHA-256. Prints figures; asserts nothing about them.

    PAPERLIFT_BUILD_DIR=build python3 benchmarks/engine_upload.py [--runs N] [--sizes 1,64,1024]
"""

import argparse
import os

import benchlib
from benchlib import MIB

CONTENT_TYPE = "application/pdf"


def one_round(wine, emulator, curl, path, size, sha256):
    title = os.path.basename(path)
    figures = {}
    emulator.reset()
    figures["curl"] = curl.upload(path, CONTENT_TYPE, title)
    benchlib.check_stored(emulator, title, sha256, size, "curl")
    emulator.reset()
    figures["wininet"] = wine.run(wine.bench_exe("wininet_upload"), emulator.host, curl.token, CONTENT_TYPE, title,
                                  benchlib.windows_path(path))
    benchlib.check_stored(emulator, title, sha256, size, "wininet")
    emulator.reset()
    figures["wininet64k"] = wine.run(wine.bench_exe("wininet_upload"), emulator.host, curl.token, CONTENT_TYPE, title,
                                     benchlib.windows_path(path), str(64 * 1024))
    benchlib.check_stored(emulator, title, sha256, size, "wininet with 64 KiB writes")
    emulator.reset()
    engine = wine.run(wine.bench_exe("engine_upload"), benchlib.windows_path(path))
    if engine["code"] != 2 or engine["stage"] != 4:
        raise SystemExit("the engine's job did not upload: %s" % engine)
    benchlib.check_stored(emulator, title, sha256, size, "engine")
    figures["engine"] = engine
    return figures


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--runs", type=int, default=0, help="runs per size (default 5, 3 and 1 by size)")
    p.add_argument("--sizes", default="1,64,1024", help="file sizes in MiB")
    args = p.parse_args()
    sizes = [int(s) * MIB for s in args.sizes.split(",")]

    print("Machine:", benchlib.machine_text())
    rows = []
    with benchlib.session() as (wine, emulator, work):
        curl = benchlib.Curl(emulator)
        for size in sizes:
            runs = args.runs or (5 if size <= MIB else 3 if size <= 64 * MIB else 1)
            path = os.path.join(work, "bench-%dMiB.pdf" % (size // MIB))
            sha256 = benchlib.make_file(path, size)
            rounds = [one_round(wine, emulator, curl, path, size, sha256) for _ in range(runs)]
            os.unlink(path)

            def med(client, key):
                return benchlib.median([r[client][key] for r in rounds])

            engine_s = med("engine", "uploadSeconds")
            wininet_s, curl_s = med("wininet", "seconds"), med("curl", "seconds")
            engine_mem, wininet_mem = med("engine", "PeakWorkingSet"), med("wininet", "PeakWorkingSet")
            curl_mem = med("curl", "peakMemory")
            rows.append([
                "%d MiB" % (size // MIB), runs,
                "%.1f" % benchlib.mib_per_s(size, engine_s), "%.2f" % med("engine", "seconds"),
                "%.1f" % benchlib.mib_per_s(size, wininet_s), "%.1f" % benchlib.mib_per_s(size, curl_s),
                "%.2f" % (wininet_s / engine_s), "%.2f" % (curl_s / engine_s),
                "%.1f" % benchlib.mib_per_s(size, med("wininet64k", "seconds")),
                "%.1f" % (engine_mem / MIB), "%.1f" % (wininet_mem / MIB), "%.1f" % (curl_mem / MIB),
                "%.2f" % (engine_mem / wininet_mem),
            ])
            print("%d MiB: engine %s | wininet %s | curl %s" % (size // MIB, rounds[-1]["engine"],
                                                              rounds[-1]["wininet"], rounds[-1]["curl"]), flush=True)
    benchlib.print_table(
        "Upload throughput (MiB/s) and peak memory (MiB), medians; ratios are engine over reference "
        "(throughput: above 1 is faster)",
        ["size", "runs", "engine", "job s", "wininet", "curl", "vs wininet", "vs curl", "wininet 64K",
         "engine MiB", "wininet MiB", "curl MiB", "mem vs wininet"],
        rows)


if __name__ == "__main__":
    main()
