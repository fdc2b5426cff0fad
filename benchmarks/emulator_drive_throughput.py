#!/usr/bin/env python3
"""Measures the emulator's Drive side: a resumable upload by curl, and listing a big folder.

Starts the emulator on free ports with a throwaway data directory and a desktop client,
signs in (consent given at once), then
  - uploads a file of random bytes (1 GiB unless --size-mib says otherwise) in chunks of
    --chunk-mib (default 8) with one curl run that sends every chunk over one connection
    (--cacert, certificate checked), and prints MiB/s;
  - fills a folder with --files files (default 10,000) and lists it with pageSize 1000 over
    one keep-alive connection, printing the time of the whole listing.
Prints figures only; it asserts nothing except that the stored bytes are the bytes sent
and that the listing holds every file.

    python3 benchmarks/emulator_drive_throughput.py [--size-mib N] [--chunk-mib N] [--files N]

The CA is taken from $PAPERLIFT_TEST_CA_DIR when set, else made in the temporary
directory with scripts/make-test-ca.sh.
"""

import argparse
import hashlib
import http.client
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.parse

import benchlib

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20
CLIENT_ID, SECRET = "bench.apps.example.com", "bench-secret"
FOLDER = "application/vnd.google-apps.folder"


class Emulator:
    def __init__(self, tmp, ca):
        port_file = os.path.join(tmp, "port.json")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(REPO, "emulator", "docs_emulator.py"),
             "--data", os.path.join(tmp, "data"),
             "--cert", os.path.join(ca, "server.pem"), "--key", os.path.join(ca, "server.key"),
             "--port", "0", "--port-file", port_file, "--account", "bench@example.com:bench",
             "--drive-client", CLIENT_ID + ":" + SECRET], stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                sys.exit("the emulator did not start")
            time.sleep(0.05)
        with open(port_file) as f:
            ports = json.load(f)
        self.port, self.control_port = ports["port"], ports["controlPort"]
        self.context = ssl.create_default_context(cafile=os.path.join(ca, "ca.pem"))

    def https(self):
        return http.client.HTTPSConnection("localhost", self.port, context=self.context)

    def call(self, conn, method, path, body=None, headers=None):
        conn.request(method, path, body=body, headers=headers or {})
        r = conn.getresponse()
        return r, r.read()

    def control(self, method, path, obj=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.control_port)
        r, data = self.call(conn, method, path, json.dumps(obj) if obj is not None else None,
                            {"Content-Type": "application/json"})
        conn.close()
        if r.status != 200:
            sys.exit("control %s %s: %s" % (method, path, data))
        return json.loads(data)

    def sign_in(self):
        self.control("POST", "/drive/config", {"consent": "allow"})
        return benchlib.drive_sign_in(self.https(), CLIENT_ID, SECRET)[0]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(15)


def upload(emulator, token, tmp, ca, size_mib, chunk_mib):
    chunk = chunk_mib * MIB
    size = size_mib * MIB
    md5 = hashlib.md5()
    chunks = []
    for n in range(0, size, chunk):
        path = os.path.join(tmp, "chunk-%05d" % (n // chunk))
        block = os.urandom(min(chunk, size - n))
        md5.update(block)
        with open(path, "wb") as f:
            f.write(block)
        chunks.append((n, n + len(block) - 1, path))
    conn = emulator.https()
    r, _ = emulator.call(conn, "POST", "/upload/drive/v3/files?uploadType=resumable&fields="
                         "id,size,md5Checksum", b'{"name": "bench.bin"}', {
                             "Authorization": "Bearer " + token,
                             "Content-Type": "application/json; charset=UTF-8",
                             "X-Upload-Content-Length": str(size)})
    session = r.headers["Location"]
    conn.close()
    args = ["curl", "--silent", "--show-error", "--cacert", os.path.join(ca, "ca.pem")]
    for i, (first, last, path) in enumerate(chunks):
        if i:
            args.append("--next")
        args += ["--cacert", os.path.join(ca, "ca.pem"), "-T", path, "-o", "/dev/null",
                 "-w", "%{http_code}\\n", "-H", "Authorization: Bearer " + token,
                 "-H", "Content-Range: bytes %d-%d/%d" % (first, last, size), session]
    start = time.monotonic()
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout.split()
    seconds = time.monotonic() - start
    if out[:-1] != ["308"] * (len(chunks) - 1) or out[-1] != "200":
        sys.exit("the upload failed: %s" % out)
    stored = [f for f in emulator.control("GET", "/drive/state")["files"]
              if f["name"] == "bench.bin"]
    if not stored or stored[0]["md5"] != md5.hexdigest():
        sys.exit("stored bytes differ from the bytes sent")
    for _, _, path in chunks:
        os.unlink(path)
    print("resumable upload, %d MiB in %d MiB chunks: %8.1f MiB/s  (%.3f s)" % (
        size_mib, chunk_mib, size / MIB / seconds, seconds))


def listing(emulator, token, count):
    folder = emulator.control("POST", "/drive/files", {
        "account": "bench@example.com", "name": "Many", "mimeType": FOLDER})["id"]
    for n in range(0, count, 1000):
        emulator.control("POST", "/drive/files", [
            {"account": "bench@example.com", "name": "file-%05d.txt" % i, "parent": folder}
            for i in range(n, min(count, n + 1000))])
    q = urllib.parse.quote("'%s' in parents and trashed = false" % folder)
    conn = emulator.https()
    for run in range(1, 4):
        start = time.monotonic()
        seen, pages, token_ = 0, 0, None
        while True:
            path = ("/drive/v3/files?pageSize=1000&fields=nextPageToken,files(id,name,mimeType,"
                    "size,md5Checksum)&q=" + q)
            if token_:
                path += "&pageToken=" + token_
            r, data = emulator.call(conn, "GET", path, headers={"Authorization": "Bearer " + token})
            page = json.loads(data)
            seen += len(page["files"])
            pages += 1
            token_ = page.get("nextPageToken")
            if not token_:
                break
        seconds = time.monotonic() - start
        if seen != count:
            sys.exit("the listing held %d files, not %d" % (seen, count))
        print("listing %d files, pageSize 1000, run %d: %.3f s (%d pages)" % (
            count, run, seconds, pages))
    conn.close()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--size-mib", type=int, default=1024)
    p.add_argument("--chunk-mib", type=int, default=8)
    p.add_argument("--files", type=int, default=10000)
    args = p.parse_args()
    tmp = tempfile.mkdtemp(prefix="paperlift-drive-bench-")
    emulator = None
    try:
        ca = os.environ.get("PAPERLIFT_TEST_CA_DIR") or os.path.join(tmp, "ca")
        subprocess.run(["sh", os.path.join(REPO, "scripts", "make-test-ca.sh"), ca], check=True)
        emulator = Emulator(tmp, ca)
        token = emulator.sign_in()
        print("curl %s, %d CPUs" % (subprocess.run(["curl", "--version"], capture_output=True,
                                                  text=True).stdout.split()[1],
                                   len(os.sched_getaffinity(0))))
        upload(emulator, token, tmp, ca, args.size_mib, args.chunk_mib)
        listing(emulator, token, args.files)
    finally:
        if emulator is not None:
            emulator.stop()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
