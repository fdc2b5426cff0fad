"""Runs the documents-service emulator for tests and talks to it over real HTTPS.

The CA comes from $PAPERLIFT_TEST_CA_DIR when that is set (created there by
scripts/make-test-ca.sh if it is missing), else from a temporary directory made
once per test run.
"""

import atexit
import base64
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
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EMULATOR = os.path.join(REPO, "emulator", "docs_emulator.py")
MAKE_CA = os.path.join(REPO, "scripts", "make-test-ca.sh")

with open(os.path.join(REPO, "protocol", "service-constants.json"), encoding="utf-8") as _f:
    CONSTANTS = json.load(_f)
ATOM = "{%s}" % CONSTANTS["atomNamespace"]
GD = "{%s}" % CONSTANTS["gdNamespace"]
PARENT_REL = CONSTANTS["parentRelation"]

ALICE = ("alice@example.com", "correct horse")
BOB = ("bob+docs@example.org", "pässwörd")

_ca_dir = None


def ca_dir():
    global _ca_dir
    if _ca_dir is None:
        wanted = os.environ.get("PAPERLIFT_TEST_CA_DIR")
        if not wanted:
            wanted = tempfile.mkdtemp(prefix="paperlift-test-ca-")
            atexit.register(shutil.rmtree, wanted, True)
        subprocess.run(["sh", MAKE_CA, wanted], check=True)
        _ca_dir = wanted
    return _ca_dir


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def form(**fields):
    """A ClientLogin body encoded the way the client does it (space as %20)."""
    return "&".join("%s=%s" % (k, urllib.parse.quote(v, safe="-._")) for k, v in fields.items())


def login_form(email, password):
    return form(accountType="HOSTED_OR_GOOGLE", service="writely", Email=email,
                Passwd=password, source=CONSTANTS["userAgent"])


def folder_entry(title):
    """A folder-creating body exactly as the client builds it."""
    xml = ('<entry xmlns="%s"><category scheme="%s" term="%s"/><title>%s</title></entry>' % (
        CONSTANTS["atomNamespace"], CONSTANTS["kindScheme"], CONSTANTS["folderTerm"],
        title.replace("&", "&amp;").replace("<", "&lt;")))
    return b"<?xml version='1.0' encoding='UTF-8'?>" + xml.encode("utf-8")


def entries(root):
    """The entries of a feed element as dicts of what the client reads from them."""
    out = []
    for e in root.findall(ATOM + "entry"):
        content = e.find(ATOM + "content")
        out.append({
            "id": e.findtext(ATOM + "id"),
            "title": e.findtext(ATOM + "title"),
            "resourceId": e.findtext(GD + "resourceId"),
            "parents": [l.get("href") for l in e.findall(ATOM + "link")
                        if l.get("rel") == PARENT_REL],
            "terms": [(c.get("scheme"), c.get("term")) for c in e.findall(ATOM + "category")],
            "contentType": content.get("type") if content is not None else None,
            "contentSrc": content.get("src") if content is not None else None,
        })
    return out


def next_link(root):
    hrefs = [l.get("href") for l in root.findall(ATOM + "link") if l.get("rel") == "next"]
    return hrefs[0] if hrefs else None


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers      # http.client.HTTPMessage
        self.body = body

    def xml(self):
        return ET.fromstring(self.body)

    def error(self):
        """(code, internalReason) of an errors document, checking its shape."""
        root = self.xml()
        assert root.tag == GD + "errors", root.tag
        error = root.find(GD + "error")
        return error.findtext(GD + "code"), error.findtext(GD + "internalReason")


class Emulator:
    def __init__(self, data_dir, accounts=(ALICE,), page_size=2, extra_args=()):
        self.data_dir = data_dir
        self.accounts = accounts
        self.page_size = page_size
        self.extra_args = list(extra_args)
        self.process = None
        self.ca = ca_dir()
        self.context = ssl.create_default_context(cafile=os.path.join(self.ca, "ca.pem"))
        self.context.check_hostname = True

    def start(self):
        port_file = self.data_dir + "-port.json"
        if os.path.exists(port_file):
            os.unlink(port_file)
        args = [sys.executable, EMULATOR, "--data", self.data_dir,
                "--cert", os.path.join(self.ca, "server.pem"),
                "--key", os.path.join(self.ca, "server.key"),
                "--port", "0", "--control-port", "0", "--port-file", port_file,
                "--page-size", str(self.page_size)]
        for email, password in self.accounts:
            args += ["--account", "%s:%s" % (email, password)]
        self.process = subprocess.Popen(args + self.extra_args, stdout=subprocess.PIPE,
                                        text=True)
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file):
            if self.process.poll() is not None:
                raise RuntimeError("emulator exited with %s" % self.process.returncode)
            if time.monotonic() > deadline:
                self.process.kill()
                raise RuntimeError("emulator did not start")
            time.sleep(0.02)
        with open(port_file, encoding="utf-8") as f:
            info = json.load(f)
        self.port, self.control_port = info["port"], info["controlPort"]
        self.banner = self.process.stdout.readline().strip()
        self.host = "localhost:%d" % self.port
        return self

    def stop(self):
        """Stops the emulator as a wrapper does (SIGTERM) and returns its exit status."""
        if self.process is None:
            return None
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            status = "hung"
        self.process.stdout.close()
        self.process = None
        return status

    # ----- the service port --------------------------------------------------

    def connection(self, timeout=30):
        return http.client.HTTPSConnection("localhost", self.port, context=self.context,
                                           timeout=timeout)

    def request(self, method, path, body=None, headers=None, token=None, conn=None):
        """One request; with token, the client's standard header lines are added."""
        h = {}
        if token is not None:
            h = {"Authorization": "GoogleLogin auth=" + token, "GData-Version": "3.0"}
        h.update(headers or {})
        own = conn is None
        conn = conn or self.connection()
        try:
            conn.request(method, path, body=body, headers=h)
            r = conn.getresponse()
            return Response(r.status, r.headers, r.read())
        finally:
            if own:
                conn.close()

    def login(self, email=ALICE[0], password=ALICE[1]):
        r = self.request("POST", "/accounts/ClientLogin", login_form(email, password),
                         {"Content-Type": "application/x-www-form-urlencoded"})
        assert r.status == 200, (r.status, r.body)
        return [line[5:] for line in r.body.decode().split("\n") if line.startswith("Auth=")][0]

    def feed_pages(self, path, token):
        """Every page of a feed, following its next links: [(Response, root element)]."""
        pages = []
        while path is not None:
            r = self.request("GET", path, token=token)
            root = r.xml()
            pages.append((r, root))
            path = None
            for link in root.findall(ATOM + "link"):
                if link.get("rel") == "next":
                    url = urllib.parse.urlsplit(link.get("href"))
                    assert (url.scheme, url.netloc) == ("https", self.host), link.get("href")
                    path = url.path + ("?" + url.query if url.query else "")
            assert len(pages) < 50, "next links do not end"
        return pages

    # ----- the control port --------------------------------------------------

    def control(self, method, path, obj=None, expect=200):
        conn = http.client.HTTPConnection("127.0.0.1", self.control_port, timeout=30)
        try:
            body = json.dumps(obj).encode() if obj is not None else None
            conn.request(method, path, body=body,
                         headers={"Content-Type": "application/json"} if body else {})
            r = conn.getresponse()
            data = json.loads(r.read().decode("utf-8"))
        finally:
            conn.close()
        assert r.status == expect, (method, path, r.status, data)
        return data

    def state(self, account=ALICE[0]):
        return self.control("GET", "/state?" + urllib.parse.urlencode({"account": account}))

    def add_folder(self, title, parent=None, **extra):
        return self.control("POST", "/folders", dict(account=ALICE[0], title=title,
                                                     parent=parent, **extra))["id"]

    def add_document(self, title, data=b"", kind="file", parent=None, **extra):
        return self.control("POST", "/documents", dict(
            account=ALICE[0], title=title, kind=kind, parent=parent,
            contentBase64=base64.b64encode(data).decode(), **extra))["id"]

    def add_fault(self, **fields):
        return self.control("POST", "/faults", fields)["id"]


class EmulatorTestCase(unittest.TestCase):
    """One emulator per test class, reset before each test; self.token is Alice's."""

    accounts = (ALICE,)
    page_size = 2

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="paperlift-emulator-test-")
        cls.emulator = Emulator(os.path.join(cls.tmp, "data"), cls.accounts, cls.page_size)
        cls.emulator.start()
        cls.token = cls.emulator.login()

    @classmethod
    def tearDownClass(cls):
        cls.emulator.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.emulator.control("POST", "/reset", {})
        self.emulator.control("POST", "/config", {"pageSize": self.page_size})

    def get(self, path, **kw):
        return self.emulator.request("GET", path, token=self.token, **kw)

    def post(self, path, body, headers, **kw):
        return self.emulator.request("POST", path, body, headers, token=self.token, **kw)

    def upload(self, data, content_type, slug, folder=None, convert=True, **kw):
        path = "/feeds/default/private/full"
        if folder:
            path += "/folder%3A" + folder + "/contents"
        if not convert:
            path += "?convert=false"
        headers = {"Content-Type": content_type}
        if slug is not None:
            headers["Slug"] = slug
        return self.post(path, data, headers, **kw)

    def create_folder(self, title, parent=None):
        path = "/feeds/default/private/full"
        if parent:
            path += "/folder%3A" + parent + "/contents"
        return self.post(path, folder_entry(title), {"Content-Type": "application/atom+xml"})
