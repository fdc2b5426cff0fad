#!/usr/bin/env python3
"""The Drive service's resumable upload and the duplicate check's hashing, side by side.

Signs the benchmark account in at a private emulator (a desktop client of its own, consent
given at once), then for files of 64 MiB and 1 GiB (random bytes) uploads each into the top
folder over HTTPS with these clients, in turns, and prints the median of the runs:

  paperlift  bench_drive_upload.exe: the program's UploadResumable (the session's start, then
             8 MiB chunks as PUTs), its requests in 64 KiB pieces as the program sends them,
             and once more in the 1024-byte pieces of the documents service's requests
  wininet    bench_wininet_upload.exe --drive: the smallest asynchronous WinInet client making
             the same requests, with 64 KiB writes and with 1024-byte writes
  curl       the same resumable upload by curl: the start, then the 8 MiB chunks as PUTs with
             their Content-Range in one curl run

All three keep their connection alive across requests: Paperlift and the minimal client
leave it to the platform's pool (every reply read to its end), so the access token's or the
warm-up's connection carries the session's start and every chunk; curl makes one connection
for the start and one for all chunks. The emulator's log numbers the connections; how many
each upload came on (its warm-up or token request included) is printed.

Throughput is the file's size over the time from the session's start to the last chunk's
reply (the access token is at hand before). Memory is each process's peak working set (for
curl its peak resident size); Paperlift's part above the minimal client's is its own, since
the platform's memory counts in both programs alike. Every stored file's MD5 and size are
checked.

Then the duplicate check's local hashing (FileMd5) of the 1 GiB file against md5sum of the
same file (benchmarks/file_hashing.py). Prints figures; asserts nothing about them.

    PAPERLIFT_BUILD_DIR=build python3 benchmarks/drive_upload.py [--runs N] [--sizes 64,1024]
        [--hash-runs N]
"""

import argparse
import hashlib
import os

import benchlib
import file_hashing
from benchlib import MIB

CHUNK = 8 * MIB
PIECES = [("64 KiB", 64 * 1024), ("1 KiB", 1024)]


def split_into_chunks(path, folder):
    os.makedirs(folder)
    paths = []
    with open(path, "rb") as source:
        while True:
            block = source.read(CHUNK)
            if not block:
                return paths
            paths.append(os.path.join(folder, "chunk-%05d" % len(paths)))
            with open(paths[-1], "wb") as f:
                f.write(block)


def connections(emulator):
    """How many connections the requests since the last reset came on."""
    return len({r["connection"] for r in emulator.request("GET", "/log")})


def one_round(wine, emulator, drive, path, size, md5, chunks):
    name = os.path.basename(path)
    figures = {}
    emulator.reset()
    figures["curl"] = drive.curl_upload(chunks, size, name)
    figures["curl"]["connections"] = connections(emulator)
    drive.check_stored(name, md5, size, "curl")
    for label, piece in PIECES:
        emulator.reset()
        figures["wininet " + label] = wine.run(wine.bench_exe("wininet_upload"), "--drive", emulator.host,
                                               drive.access_token, benchlib.windows_path(path), str(piece))
        figures["wininet " + label]["connections"] = connections(emulator)
        drive.check_stored(name, md5, size, "wininet, %s writes" % label)
        emulator.reset()
        figures["paperlift " + label] = wine.run(wine.bench_exe("drive_upload"), emulator.host, drive.CLIENT_ID,
                                                 drive.CLIENT_SECRET, drive.refresh_token,
                                                 benchlib.windows_path(path), md5, str(piece))
        figures["paperlift " + label]["connections"] = connections(emulator)
        drive.check_stored(name, md5, size, "paperlift, %s pieces" % label)
    return figures


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--runs", type=int, default=0, help="runs per size (default 5 for 64 MiB and less, else 1)")
    p.add_argument("--sizes", default="64,1024", help="file sizes in MiB; the largest is hashed")
    p.add_argument("--hash-runs", type=int, default=3)
    args = p.parse_args()
    sizes = [int(s) * MIB for s in args.sizes.split(",")]

    print("Machine:", benchlib.machine_text(), flush=True)
    speed_rows, memory_rows, connection_rows, peaks = [], [], [], {}
    with benchlib.session() as (wine, emulator, work):
        # Tokens that outlast the run, for the clients that take an access token as it is.
        emulator.request("POST", "/drive/config", {"tokenLifetime": 86400})
        drive = benchlib.DriveAccount(emulator.host, emulator.control, emulator.ca_dir)
        for size in sizes:
            runs = args.runs or (5 if size <= 64 * MIB else 1)
            path = os.path.join(work, "drive-%dMiB.bin" % (size // MIB))
            benchlib.make_file(path, size)
            with open(path, "rb") as f:
                md5 = hashlib.file_digest(f, "md5").hexdigest()
            chunks = split_into_chunks(path, os.path.join(work, "chunks"))
            rounds = [one_round(wine, emulator, drive, path, size, md5, chunks) for _ in range(runs)]
            for chunk in chunks:
                os.unlink(chunk)
            os.rmdir(os.path.join(work, "chunks"))

            def speed(client):
                return benchlib.mib_per_s(size, benchlib.median([r[client]["seconds"] for r in rounds]))

            def peak(client, key="PeakWorkingSet"):
                return max(r[client][key] for r in rounds) / MIB

            ours = {label: speed("paperlift " + label) for label, _ in PIECES}
            theirs = {label: speed("wininet " + label) for label, _ in PIECES}
            curl = speed("curl")
            speed_rows.append(
                ["%d MiB" % (size // MIB), runs] +
                sum([["%.1f" % ours[l], "%.1f" % theirs[l], "%.2f" % (ours[l] / theirs[l])] for l, _ in PIECES], []) +
                ["%.1f" % curl, "%.2f" % (ours["64 KiB"] / curl), "%.2f" % (ours["64 KiB"] / ours["1 KiB"])])
            peaks[size] = (peak("paperlift 64 KiB"), peak("paperlift 64 KiB") - peak("wininet 64 KiB"))
            memory_rows.append(["%d MiB" % (size // MIB)] + ["%.1f" % peak("paperlift " + l) for l, _ in PIECES] +
                               ["%.1f" % peak("wininet " + l) for l, _ in PIECES] +
                               ["%.1f" % peaks[size][1], "%.1f" % peak("curl", "peakMemory")])
            clients = ["paperlift " + l for l, _ in PIECES] + ["wininet " + l for l, _ in PIECES] + ["curl"]
            connection_rows.append(["%d MiB" % (size // MIB), 1 + (size - 1) // CHUNK] +
                                   [max(r[c]["connections"] for r in rounds) for c in clients])
            print("%d MiB: %s" % (size // MIB, rounds[-1]), flush=True)
            if size == max(sizes):
                hashing = file_hashing.compare(wine, path, size, args.hash_runs)
            os.unlink(path)

    benchlib.print_table(
        "Drive resumable upload, 8 MiB chunks (MiB/s, medians); ratios are Paperlift over the reference",
        ["size", "runs", "Paperlift 64K", "WinInet 64K", "ratio", "Paperlift 1K", "WinInet 1K", "ratio",
         "curl", "Paperlift 64K / curl", "64K / 1K"],
        speed_rows)
    benchlib.print_table(
        "Peak memory (MiB): working set of the Windows programs, resident size of curl",
        ["size", "Paperlift 64K", "Paperlift 1K", "WinInet 64K", "WinInet 1K", "Paperlift - WinInet, 64K", "curl"],
        memory_rows)
    benchlib.print_table(
        "Connections per upload (the most of any run; the token request or warm-up included)",
        ["size", "chunks", "Paperlift 64K", "Paperlift 1K", "WinInet 64K", "WinInet 1K", "curl"], connection_rows)
    if len(peaks) > 1:
        large, small = peaks[max(sizes)], peaks[min(sizes)]
        print("From %d MiB to %d MiB Paperlift's peak grows by %.1f MiB (%.2f times), its part above the minimal "
              "client's by %.1f MiB" % (min(sizes) // MIB, max(sizes) // MIB, large[0] - small[0],
                                        large[0] / small[0], large[1] - small[1]))
    file_hashing.print_comparison(max(sizes), args.hash_runs, *hashing)


if __name__ == "__main__":
    main()
