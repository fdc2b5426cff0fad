#!/usr/bin/env python3
"""Paperlift's local documents-service emulator.

    python3 emulator/docs_emulator.py --data DIR --cert server.pem --key server.key
        [--host 127.0.0.1] [--port N] [--control-port N] [--port-file FILE]
        [--account EMAIL:PASSWORD]... [--accounts-file FILE.json] [--page-size N]
        [--drive-client CLIENT_ID:SECRET]... [--verbose]

Serves ClientLogin and the documents feeds, the Drive API with its desktop
sign-in, and a Nextcloud-style WebDAV server with its browser sign-in, over HTTPS on --port (default 8443;
0 picks a free port) and a JSON control interface over plain HTTP on
127.0.0.1:--control-port (default 0, a free port). Once both listen it prints
one line with both addresses and, with --port-file, writes
{"port", "controlPort", "pid"} to that file. Runs until SIGTERM or SIGINT.
See emulator/README.md.
"""

import argparse
import json
import os
import signal
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from control import ControlServer  # noqa: E402
import drive_constants  # noqa: E402
from dav_store import DavStore  # noqa: E402
from drive_store import DriveStore  # noqa: E402
from faults import FaultTable  # noqa: E402
from requestlog import RequestLog  # noqa: E402
from service import ServiceServer  # noqa: E402
from store import Store, StoreError  # noqa: E402


# The Drive side's settings of a run (the control port's /drive/config).
DRIVE_SETTINGS = {
    "consent": "page",              # "page" (Allow and Deny), "allow" or "deny" at once
    "consentAccount": None,         # the account that signs in; None: the first one
    "tokenLifetime": drive_constants.ACCESS_TOKEN_LIFETIME,
    "sessionLifetime": drive_constants.SESSION_LIFETIME,
    "listPageLimit": None,          # at most this many files a page, whatever pageSize says
    "rotateRefreshTokens": False,   # every refresh answers with a new refresh token
    "listOrder": "creation",        # a listing without orderBy: "creation" or "newest" first
}


# The WebDAV side's settings of a run (the control port's /dav/config).
DAV_SETTINGS = {
    "consent": "allow",             # the browser's sign-in page: "allow" at once, or "page" (it waits)
    "consentAccount": None,         # the account that signs in; None: the first one
}


class Emulator:
    """What both ports share: the state, the request log, the faults, the settings."""

    def __init__(self, store, drive, dav, page_size, verbose):
        self.store = store
        self.drive = drive
        self.dav = dav
        self.drive_settings = dict(DRIVE_SETTINGS)
        self.dav_settings = dict(DAV_SETTINGS)
        self.log = RequestLog()
        self.faults = FaultTable()
        self.page_size = page_size
        self.idle_close_seconds = None  # a connection idle this long is closed; None: never
        self.offline_until = 0  # time.monotonic() until which the service is unreachable
        self.service_server = None
        self.verbose = verbose
        self.stop_event = threading.Event()
        # A reset starts a new generation: requests delayed by a fault of an earlier one
        # are dropped instead of answered, so they cannot change the state a test set up.
        self.generation = 0
        self.generation_changed = threading.Condition()

    def new_generation(self):
        with self.generation_changed:
            self.generation += 1
            self.generation_changed.notify_all()

    def sleep_within_generation(self, seconds):
        """Sleeps; False when a reset or the shutdown came first."""
        deadline = time.monotonic() + seconds
        with self.generation_changed:
            start = self.generation
            while self.generation == start and not self.stop_event.is_set():
                left = deadline - time.monotonic()
                if left <= 0:
                    return True
                self.generation_changed.wait(min(left, 0.25))
        return False


def parse_args(argv):
    p = argparse.ArgumentParser(description="Local documents-service emulator for Paperlift.")
    p.add_argument("--data", required=True, help="data directory (created if missing)")
    p.add_argument("--cert", required=True, help="server certificate, PEM")
    p.add_argument("--key", required=True, help="server private key, PEM")
    p.add_argument("--host", default="127.0.0.1", help="address of the HTTPS port")
    p.add_argument("--port", type=int, default=8443, help="HTTPS port; 0 picks a free one")
    p.add_argument("--control-port", type=int, default=0,
                   help="control port on 127.0.0.1; 0 (default) picks a free one")
    p.add_argument("--port-file", help="write {port, controlPort, pid} here once listening")
    p.add_argument("--account", action="append", default=[], metavar="EMAIL:PASSWORD")
    p.add_argument("--accounts-file", help='JSON list of {"email": ..., "password": ...}')
    p.add_argument("--drive-client", action="append", default=[], metavar="CLIENT_ID:SECRET",
                   help="a desktop sign-in client of the Drive side")
    p.add_argument("--page-size", type=int, default=100, help="entries per feed page")
    p.add_argument("--verbose", action="store_true", help="log every request to stderr")
    args = p.parse_args(argv)
    if args.page_size < 1:
        p.error("--page-size must be at least 1")
    for a in args.account:
        if ":" not in a or a.startswith(":"):
            p.error("--account takes EMAIL:PASSWORD, got %r" % a)
    for c in args.drive_client:
        if ":" not in c or c.startswith(":"):
            p.error("--drive-client takes CLIENT_ID:SECRET, got %r" % c)
    return args


def configured_accounts(args):
    accounts = []
    if args.accounts_file:
        with open(args.accounts_file, encoding="utf-8") as f:
            listed = json.load(f)
        if not isinstance(listed, list):
            raise ValueError("%s: expected a JSON list" % args.accounts_file)
        for a in listed:
            if not (isinstance(a, dict) and isinstance(a.get("email"), str)
                    and isinstance(a.get("password"), str)):
                raise ValueError("%s: each account needs email and password" % args.accounts_file)
            accounts.append((a["email"], a["password"]))
    for a in args.account:
        email, password = a.split(":", 1)
        accounts.append((email, password))
    return accounts


def write_port_file(path, info):
    tmp = "%s.tmp-%d" % (path, os.getpid())
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(info, f)
    os.replace(tmp, path)


def main(argv=None):
    args = parse_args(argv)
    try:
        store = Store(args.data)
        for email, password in configured_accounts(args):
            store.set_account(email, password)
        drive = DriveStore(args.data, store)
        dav = DavStore(args.data, store)
        for c in args.drive_client:
            drive.set_client(*c.split(":", 1))
    except (OSError, ValueError, StoreError) as e:
        print("docs emulator: %s" % e, file=sys.stderr)
        return 2

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    try:
        context.load_cert_chain(args.cert, args.key)
    except (OSError, ssl.SSLError) as e:
        print("docs emulator: cannot load certificate: %s" % e, file=sys.stderr)
        return 2

    app = Emulator(store, drive, dav, args.page_size, args.verbose)
    try:
        service = ServiceServer((args.host, args.port), app, context)
        control = ControlServer(args.control_port, app)
    except OSError as e:
        print("docs emulator: cannot listen: %s" % e, file=sys.stderr)
        return 2

    def stop(signum, frame):
        app.stop_event.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    app.service_server = service
    service.serve_in_background()
    threading.Thread(target=control.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()

    port = service.server_address[1]
    control_port = control.server_address[1]
    print("Paperlift docs emulator: https://localhost:%d/ (control http://127.0.0.1:%d/)"
          % (port, control_port), flush=True)
    if args.port_file:
        write_port_file(args.port_file, {"port": port, "controlPort": control_port,
                                         "pid": os.getpid()})

    while not app.stop_event.wait(0.5):
        pass

    with service.outage_lock:
        if app.offline_until == 0:
            service.shutdown()
        service.server_close()
    control.shutdown()
    control.server_close()
    if args.port_file:
        try:
            with open(args.port_file, encoding="utf-8") as f:
                if json.load(f).get("pid") == os.getpid():
                    os.unlink(args.port_file)
        except (OSError, ValueError):
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
