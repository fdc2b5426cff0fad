#!/usr/bin/env python3
"""Measures how fast the documents-service emulator takes an upload over HTTPS.

Starts the emulator on free ports with a throwaway data directory, makes a file
of random bytes (256 MiB unless --size-mib says otherwise), uploads it with curl
(--cacert, certificate checked) a few times and prints MiB/s for each run, then
the same for downloading it back. Prints figures only; it asserts nothing
except that the stored bytes are the bytes sent.

    python3 benchmarks/emulator_upload_throughput.py [--size-mib N] [--runs N]

The CA is taken from $PAPERLIFT_TEST_CA_DIR when set, else made in the
temporary directory with scripts/make-test-ca.sh.
"""

import argparse
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20


def curl(args):
    out = subprocess.run(["curl", "--silent", "--show-error"] + args, check=True,
                         capture_output=True, text=True).stdout
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--size-mib", type=int, default=256)
    p.add_argument("--runs", type=int, default=3)
    args = p.parse_args()

    tmp = tempfile.mkdtemp(prefix="paperlift-upload-bench-")
    emulator = None
    try:
        ca = os.environ.get("PAPERLIFT_TEST_CA_DIR") or os.path.join(tmp, "ca")
        subprocess.run(["sh", os.path.join(REPO, "scripts", "make-test-ca.sh"), ca], check=True)
        port_file = os.path.join(tmp, "port.json")
        email, password = "bench@example.com", "bench"
        emulator = subprocess.Popen(
            [sys.executable, os.path.join(REPO, "emulator", "docs_emulator.py"),
             "--data", os.path.join(tmp, "data"),
             "--cert", os.path.join(ca, "server.pem"), "--key", os.path.join(ca, "server.key"),
             "--port", "0", "--port-file", port_file, "--account", email + ":" + password],
            stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file):
            if emulator.poll() is not None or time.monotonic() > deadline:
                sys.exit("the emulator did not start")
            time.sleep(0.05)
        with open(port_file) as f:
            ports = json.load(f)
        base = "https://localhost:%d" % ports["port"]
        tls = ["--cacert", os.path.join(ca, "ca.pem")]

        source = os.path.join(tmp, "upload.bin")
        sha = hashlib.sha256()
        with open(source, "wb") as f:
            for _ in range(args.size_mib):
                block = os.urandom(MIB)
                sha.update(block)
                f.write(block)
        size = args.size_mib * MIB

        reply = curl(tls + [base + "/accounts/ClientLogin", "--data",
                            "accountType=HOSTED_OR_GOOGLE&service=writely&Email=%s&Passwd=%s"
                            "&source=bench" % (urllib.parse.quote(email), password)])
        token = [l[5:] for l in reply.split("\n") if l.startswith("Auth=")][0]
        auth = ["-H", "Authorization: GoogleLogin auth=" + token, "-H", "GData-Version: 3.0"]

        print("curl %s, %d MiB, %d CPUs" % (
            curl(["--version"]).split()[1], args.size_mib, len(os.sched_getaffinity(0))))
        for run in range(1, args.runs + 1):
            out = curl(tls + auth + [
                "-X", "POST", "-T", source, "-H", "Content-Type: application/pdf",
                "-H", "Slug: bench.pdf", "-o", "/dev/null",
                "-w", "%{http_code} %{size_upload} %{time_total}",
                base + "/feeds/default/private/full?convert=false"])
            status, sent, seconds = out.split()
            if status != "201" or int(sent) != size:
                sys.exit("upload %d failed: %s" % (run, out))
            print("upload   run %d: %8.1f MiB/s  (%.3f s)" % (run, size / MIB / float(seconds),
                                                              float(seconds)))

        state = json.loads(curl(["http://127.0.0.1:%d/state" % ports["controlPort"]]))
        for doc in state["documents"]:
            if doc["sha256"] != sha.hexdigest():
                sys.exit("stored bytes differ from the bytes sent")

        doc_id = state["documents"][0]["id"]
        for run in range(1, args.runs + 1):
            out = curl(tls + auth + ["-o", "/dev/null", "-w", "%{http_code} %{size_download} "
                                     "%{time_total}", base + "/download/" + doc_id])
            status, got, seconds = out.split()
            if status != "200" or int(got) != size:
                sys.exit("download %d failed: %s" % (run, out))
            print("download run %d: %8.1f MiB/s  (%.3f s)" % (run, size / MIB / float(seconds),
                                                              float(seconds)))
    finally:
        if emulator is not None and emulator.poll() is None:
            emulator.send_signal(signal.SIGTERM)
            emulator.wait(15)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
