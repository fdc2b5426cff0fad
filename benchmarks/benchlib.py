"""What the benchmark scripts share: the build, the Wine session, the emulator, curl as the
reference client, test files and the table of figures.

The build directory is $PAPERLIFT_BUILD_DIR (default "build"), configured and built here
(target bench_programs); the Wine prefix is the build's own (BUILD/wineprefix), where the
benchmark account's settings are written into HKEY_CURRENT_USER.
"""

import base64
import contextlib
import hashlib
import http.client
import json
import os
import shlex
import shutil
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20
ACCOUNT = "bench@example.com"
PASSWORD = "bench-secret"
SIZES = {"1 MiB": MIB, "64 MiB": 64 * MIB, "1 GiB": 1024 * MIB}


def build_dir():
    path = os.environ.get("PAPERLIFT_BUILD_DIR", "build")
    return os.path.abspath(os.path.join(REPO, path))


def build(build):
    if not os.path.exists(os.path.join(build, "build.ninja")):
        subprocess.run(["cmake", "-S", REPO, "-B", build, "-G", "Ninja"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "bench_programs"], check=True, stdout=subprocess.DEVNULL)


def windows_path(path):
    """Wine shows the Linux root as drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# Windows programs start with the address space unrandomized, as under the test and demo
# scripts (see scripts/lib/fixed-layout.sh): else about one start in several thousand fails.
FIXED_LAYOUT = ["setarch", os.uname().machine, "--addr-no-randomize"]


class Wine:
    """A display, the build's prefix with a persistent wineserver, the test CA trusted."""

    def __init__(self, build):
        self.build = build
        self.xvfb = None
        self.env = dict(os.environ, WINEPREFIX=os.path.join(build, "wineprefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LANG="C.UTF-8")

    def start(self, ca_dir):
        if not self._display_works(self.env.get("DISPLAY")):
            n = 90
            while os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
                n += 1
            self.xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
            self.env["DISPLAY"] = ":%d" % n
            for _ in range(100):
                if self._display_works(self.env["DISPLAY"]):
                    break
                time.sleep(0.1)
            else:
                raise SystemExit("Xvfb did not start")
        # The prefix's creation and its long-lived services come from the project's own
        # script; started with no pipe of ours, they hold none open.
        subprocess.run(FIXED_LAYOUT + ["bash", "-c", 'source "$0/scripts/lib/wine-env.sh" && wine_use_prefix "$1"',
                                       REPO, self.env["WINEPREFIX"]],
                       env=self.env, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.run(os.path.join(self.build, "tests", "support", "trust-ca.exe"),
                 windows_path(os.path.join(ca_dir, "ca.der")), figures=False)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()

    @staticmethod
    def _display_works(display):
        if not display:
            return False
        return subprocess.run(["xdpyinfo"], env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def run(self, exe, *args, timeout=900, figures=True):
        """Runs a Windows program to its end; returns its figure line as a dict."""
        started = time.monotonic()
        done = subprocess.run(FIXED_LAYOUT + ["wine", exe] + list(args), env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)
        if done.returncode != 0:
            raise SystemExit("%s %s failed (%d): %s%s" % (os.path.basename(exe), " ".join(args), done.returncode,
                                                          done.stdout, done.stderr))
        line = parse_figures(done.stdout)
        if figures and not line:
            raise SystemExit("%s printed no figures after %.1f s: %r %r" % (
                os.path.basename(exe), time.monotonic() - started, done.stdout, done.stderr))
        return line

    def start_program(self, exe, *args):
        return subprocess.Popen(FIXED_LAYOUT + ["wine", exe] + list(args), env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def bench_exe(self, name):
        return os.path.join(self.build, "benchmarks", "bench_%s.exe" % name)


def parse_figures(output):
    lines = [l for l in output.splitlines() if "=" in l]
    if not lines:
        return {}
    figures = {}
    for field in shlex.split(lines[-1]):
        name, _, value = field.partition("=")
        try:
            figures[name] = float(value) if "." in value else int(value)
        except ValueError:
            figures[name] = value
    return figures


def control_request(control, method, path, body=None):
    """A JSON request to the emulator's control port."""
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(control + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=600) as reply:
        return json.loads(reply.read())


class Emulator:
    """The documents-service emulator on free ports, with a data directory of its own."""

    def __init__(self, ca_dir, work_dir, page_size=None):
        self.ca_dir = ca_dir
        self.data = os.path.join(work_dir, "emulator-data")
        self.port_file = os.path.join(work_dir, "emulator-ports.json")
        args = [sys.executable, os.path.join(REPO, "emulator", "docs_emulator.py"), "--data", self.data,
                "--cert", os.path.join(ca_dir, "server.pem"), "--key", os.path.join(ca_dir, "server.key"),
                "--port", "0", "--control-port", "0", "--port-file", self.port_file,
                "--account", ACCOUNT + ":" + PASSWORD]
        if page_size:
            args += ["--page-size", str(page_size)]
        self.log = open(os.path.join(work_dir, "emulator.log"), "w")
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 30
        while not os.path.exists(self.port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("the emulator did not start; see " + self.log.name)
            time.sleep(0.05)
        with open(self.port_file) as f:
            ports = json.load(f)
        self.host = "localhost:%d" % ports["port"]
        self.control = "http://127.0.0.1:%d" % ports["controlPort"]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)
        self.log.close()

    def request(self, method, path, body=None):
        return control_request(self.control, method, path, body)

    def reset(self):
        self.request("POST", "/reset", {})

    def documents(self):
        return self.request("GET", "/state?account=" + urllib.parse.quote(ACCOUNT))["documents"]

    def create_folder(self, title, parent=None):
        return self.request("POST", "/folders", {"account": ACCOUNT, "title": title, "parent": parent})["id"]


class Curl:
    """curl over the same HTTPS endpoint, certificate checked against the test CA."""

    def __init__(self, emulator):
        self.emulator = emulator
        self.base = "https://" + emulator.host
        self.cacert = os.path.join(emulator.ca_dir, "ca.pem")
        login = subprocess.run(["curl", "--silent", "--show-error", "--fail", "--cacert", self.cacert,
                                "--data-urlencode", "accountType=HOSTED_OR_GOOGLE", "--data-urlencode",
                                "Email=" + ACCOUNT, "--data-urlencode", "Passwd=" + PASSWORD, "--data-urlencode",
                                "service=writely", "--data-urlencode", "source=benchmark",
                                self.base + "/accounts/ClientLogin"],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True, check=True)
        self.token = [l[5:] for l in login.stdout.splitlines() if l.startswith("Auth=")][0]

    def _timed(self, args):
        return timed_curl(self.cacert, args)

    def auth_headers(self):
        return ["-H", "Authorization: GoogleLogin auth=" + self.token, "-H", "GData-Version: 3.0"]

    def upload(self, path, content_type, slug):
        # -T streams the file (--data-binary would read it into memory first); no
        # "Expect: 100-continue" round trip, which the other clients do not make either.
        return self._timed(self.auth_headers() + ["-H", "Content-Type: " + content_type, "-H", "Slug: " + slug,
                                                  "-H", "Expect:", "-X", "POST", "-T", path, "-o", os.devnull,
                                                  self.base + "/feeds/default/private/full?convert=false"])

    def download(self, document_id):
        return self._timed(self.auth_headers() + ["-o", os.devnull, self.base + "/download/" + document_id])


# Options of each transfer (those before a --next do not carry over to the next one).
CURL_TRANSFER = ["--silent", "--show-error", "--fail", "-w", "%{http_code} %{time_total}\\n"]


def timed_curl(cacert, args):
    """curl under os.wait4, which reports the peak memory of that one child. With several
    transfers (--next), seconds is the sum of their times and status the last one's; statuses
    lists them all."""
    process = subprocess.Popen(["curl"] + CURL_TRANSFER + ["--cacert", cacert] + args,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = process.stdout.read()
    err = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit("curl failed: " + err.decode(errors="replace"))
    transfers = [line.split()[-2:] for line in out.decode().splitlines() if line.strip()]
    return {"status": int(transfers[-1][0]), "statuses": [int(code) for code, _ in transfers],
            "seconds": sum(float(seconds) for _, seconds in transfers), "peakMemory": usage.ru_maxrss * 1024}


class DriveAccount:
    """The benchmark account's Drive side: a desktop client registered at the emulator, signed
    in with the consent given at once; access and refresh token."""

    CLIENT_ID, CLIENT_SECRET = "bench.apps.example.com", "bench-client-secret"

    def __init__(self, host, control, ca_dir):
        self.host, self.control, self.ca_dir = host, control, ca_dir
        self.request("POST", "/drive/clients", {"clientId": self.CLIENT_ID, "clientSecret": self.CLIENT_SECRET,
                                                "name": "Paperlift benchmark"})
        self.request("POST", "/drive/config", {"consent": "allow"})
        self.access_token, self.refresh_token = drive_sign_in(self.https(), self.CLIENT_ID, self.CLIENT_SECRET)

    def request(self, method, path, body=None):
        return control_request(self.control, method, path, body)

    def https(self):
        name, _, port = self.host.partition(":")
        context = ssl.create_default_context(cafile=os.path.join(self.ca_dir, "ca.pem"))
        return http.client.HTTPSConnection(name, int(port or 443), context=context)

    def files(self):
        return self.request("GET", "/drive/state?account=" + urllib.parse.quote(ACCOUNT))["files"]

    def check_stored(self, name, md5, size, client):
        """The newest file of that name must hold the file's bytes."""
        files = [f for f in self.files() if f["name"] == name]
        if not files or files[-1]["md5"] != md5 or int(files[-1]["size"]) != size:
            raise SystemExit("%s: the stored copy of %s differs from the file: %s" % (client, name, files[-1:]))

    def curl_upload(self, chunk_paths, size, name):
        """The resumable upload by curl: the session's start, then every chunk (a file each) as
        a PUT with its Content-Range, all of them over one connection. Both runs are timed."""
        cacert = os.path.join(self.ca_dir, "ca.pem")
        auth = ["-H", "Authorization: Bearer " + self.access_token]
        with tempfile.NamedTemporaryFile("r") as head:
            start = timed_curl(cacert, auth + [
                "-H", "Content-Type: application/json; charset=UTF-8", "-H", "X-Upload-Content-Length: %d" % size,
                "--data-binary", json.dumps({"name": name, "parents": ["root"]}), "-D", head.name,
                "-o", os.devnull, "https://%s/upload/drive/v3/files?uploadType=resumable" % self.host])
            session = [l.split(":", 1)[1].strip() for l in head.read().splitlines()
                       if l.lower().startswith("location:")][0]
        args, first = [], 0
        for n, path in enumerate(chunk_paths):
            length = os.path.getsize(path)
            if n:
                args += ["--next"] + CURL_TRANSFER
            args += ["--cacert", cacert, "-T", path, "-o", os.devnull, "-H", "Expect:",
                     "-H", "Content-Range: bytes %d-%d/%d" % (first, first + length - 1, size)] + auth + [session]
            first += length
        chunks = timed_curl(cacert, args)
        if chunks["statuses"] != [308] * (len(chunk_paths) - 1) + [200]:
            raise SystemExit("curl's resumable upload failed: %s" % chunks["statuses"])
        return {"seconds": start["seconds"] + chunks["seconds"],
                "peakMemory": max(start["peakMemory"], chunks["peakMemory"])}


def drive_sign_in(connection, client_id, client_secret):
    """The desktop sign-in against an emulator whose consent is "allow": the consent page's
    redirect read (never followed), the code exchanged with its verifier. Returns the access
    and the refresh token."""
    verifier = base64.urlsafe_b64encode(os.urandom(48)).rstrip(b"=").decode()
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
    redirect = "http://127.0.0.1:9/"
    query = urllib.parse.urlencode(dict(
        response_type="code", client_id=client_id, redirect_uri=redirect, state="s",
        scope="https://www.googleapis.com/auth/drive", code_challenge_method="S256", code_challenge=challenge))
    connection.request("GET", "/o/oauth2/v2/auth?" + query)
    reply = connection.getresponse()
    reply.read()
    code = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(reply.headers["Location"]).query))["code"]
    connection.request("POST", "/token", urllib.parse.urlencode(dict(
        grant_type="authorization_code", code=code, code_verifier=verifier, client_id=client_id,
        client_secret=client_secret, redirect_uri=redirect)),
        {"Content-Type": "application/x-www-form-urlencoded"})
    tokens = json.loads(connection.getresponse().read())
    connection.close()
    return tokens["access_token"], tokens["refresh_token"]


def make_file(path, size):
    """Random bytes (nothing on the way compresses them); returns their SHA-256."""
    digest = hashlib.sha256()
    block = 4 * MIB
    with open(path, "wb") as f:
        left = size
        while left:
            piece = os.urandom(min(block, left))
            digest.update(piece)
            f.write(piece)
            left -= len(piece)
    return digest.hexdigest()


def check_stored(emulator, title, sha256, size, client):
    """The emulator's newest document must be the file, byte for byte."""
    documents = [d for d in emulator.documents() if d["title"] == title]
    if not documents or documents[-1]["sha256"] != sha256 or documents[-1]["size"] != size:
        raise SystemExit("%s: the stored copy of %s differs from the file: %s" % (client, title, documents))
    return documents[-1]


@contextlib.contextmanager
def session(page_size=None):
    """Build, CA, Wine and emulator for one benchmark run; yields (wine, emulator, work dir)."""
    build_path = build_dir()
    build(build_path)
    ca_dir = os.path.join(build_path, "test-ca")
    subprocess.run(["sh", os.path.join(REPO, "scripts", "make-test-ca.sh"), ca_dir], check=True,
                   stdout=subprocess.DEVNULL)
    # On the build's disk: the emulator keeps every uploaded byte in its data directory.
    work = tempfile.mkdtemp(prefix="bench-", dir=build_path)
    wine = Wine(build_path)
    emulator = None
    try:
        wine.start(ca_dir)
        emulator = Emulator(ca_dir, work, page_size)
        wine.run(wine.bench_exe("configure_account"), emulator.host, ACCOUNT, PASSWORD, figures=False)
        yield wine, emulator, work
    finally:
        if emulator:
            emulator.stop()
        wine.stop()
        shutil.rmtree(work, ignore_errors=True)


def median(values):
    return statistics.median(values)


def mib_per_s(size, seconds):
    return size / MIB / seconds if seconds > 0 else float("inf")


def print_table(title, header, rows):
    widths = [max(len(str(c)) for c in column) for column in zip(header, *rows)]
    print()
    print(title)
    for row in [header, ["-" * w for w in widths]] + rows:
        print("  ".join(str(c).rjust(w) if i else str(c).ljust(w) for i, (c, w) in enumerate(zip(row, widths))))
    sys.stdout.flush()


def machine_text():
    cpu = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        memory = int(f.readline().split()[1]) * 1024
    wine = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    return "%d cores, %s, %.1f GiB memory, %s, Python %s" % (
        os.cpu_count(), cpu, memory / (1 << 30), wine, sys.version.split()[0])
