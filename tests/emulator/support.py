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

with open(os.path.join(REPO, "protocol", "documents_list", "service-constants.json"), encoding="utf-8") as _f:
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


# ----- the Drive side ------------------------------------------------------------

CLIENT = ("1234-desktop.apps.example.com", "not-so-secret")
DRIVE_SCOPE = "https://www.googleapis.com/auth/drive"
FOLDER_TYPE = "application/vnd.google-apps.folder"
MIB = 1 << 20
UNIT = 256 * 1024


def pkce_pair():
    verifier = base64.urlsafe_b64encode(os.urandom(48)).rstrip(b"=").decode()
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest())
    return verifier, challenge.rstrip(b"=").decode()


class LoopbackListener:
    """What a desktop client listens with: 127.0.0.1, a free port, one redirect."""

    def __init__(self):
        import http.server
        import threading
        listener = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                listener.query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(
                    self.path).query))
                page = b"<html><body>Signed in. You may close this window.</body></html>"
                self.send_response(200)
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        self.query = None
        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.redirect_uri = "http://127.0.0.1:%d/callback" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.handle_request, daemon=True)
        self.thread.start()

    def close(self):
        self.server.server_close()


class Browser:
    """A scripted browser: follows redirects from the emulator to wherever they lead."""

    def __init__(self, emulator):
        self.emulator = emulator

    def open(self, url, method="GET", body=None):
        """Follows redirects; the last (status, headers, body, url)."""
        for _ in range(10):
            u = urllib.parse.urlsplit(url)
            target = u.path + ("?" + u.query if u.query else "")
            if u.scheme == "https":
                conn = self.emulator.connection()
            else:
                conn = http.client.HTTPConnection(u.hostname, u.port, timeout=30)
            headers = {"Host": u.netloc}
            if body is not None:
                headers["Content-Type"] = "application/x-www-form-urlencoded"
            try:
                conn.request(method, target, body=body, headers=headers)
                r = conn.getresponse()
                data = r.read()
            finally:
                conn.close()
            if r.status not in (301, 302, 303):
                return r.status, r.headers, data, url
            url = urllib.parse.urljoin(url, r.headers["Location"])
            method, body = "GET", None
        raise AssertionError("too many redirects")


class DriveTestCase(EmulatorTestCase):
    """An emulator with a registered desktop client; self.access is Alice's access token
    from a sign-in with auto-consent."""

    def setUp(self):
        super().setUp()
        self.emulator.control("POST", "/drive/clients", {"clientId": CLIENT[0],
                                                         "clientSecret": CLIENT[1],
                                                         "name": "Paperlift"})
        self.emulator.control("POST", "/drive/config", {
            "consent": "allow", "consentAccount": None, "tokenLifetime": 3599,
            "sessionLifetime": 3600, "listPageLimit": None, "rotateRefreshTokens": False})
        self.tokens = self.sign_in()
        self.access = self.tokens["access_token"]

    def auth_url(self, redirect_uri, challenge, state="st4te", **extra):
        params = dict(response_type="code", client_id=CLIENT[0], redirect_uri=redirect_uri,
                      scope=DRIVE_SCOPE, state=state, code_challenge=challenge,
                      code_challenge_method="S256", **extra)
        return "https://%s/o/oauth2/v2/auth?%s" % (self.emulator.host,
                                                    urllib.parse.urlencode(params))

    def token_request(self, **fields):
        r = self.emulator.request("POST", "/token", urllib.parse.urlencode(fields),
                                  {"Content-Type": "application/x-www-form-urlencoded"})
        return r.status, json.loads(r.body)

    def sign_in(self, verifier_override=None):
        """The desktop sign-in as a client does it; the token endpoint's JSON answer."""
        verifier, challenge = pkce_pair()
        listener = LoopbackListener()
        try:
            status, _, _, _ = Browser(self.emulator).open(
                self.auth_url(listener.redirect_uri, challenge))
            listener.thread.join(5)
        finally:
            listener.close()
        self.assertEqual(status, 200)
        self.assertEqual(listener.query["state"], "st4te")
        status, reply = self.token_request(
            grant_type="authorization_code", code=listener.query["code"],
            code_verifier=verifier_override or verifier, client_id=CLIENT[0],
            client_secret=CLIENT[1], redirect_uri=listener.redirect_uri)
        if verifier_override is None:
            self.assertEqual(status, 200, reply)
        return reply if verifier_override is None else (status, reply)

    def api(self, method, path, body=None, headers=None, token=None, conn=None):
        h = {"Authorization": "Bearer " + (token or self.access)}
        h.update(headers or {})
        return self.emulator.request(method, path, body, h, conn=conn)

    def api_json(self, method, path, body=None, expect=200, **kw):
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
            kw.setdefault("headers", {})["Content-Type"] = "application/json; charset=UTF-8"
        r = self.api(method, path, body, **kw)
        self.assertEqual(r.status, expect, r.body)
        return json.loads(r.body) if r.body else None

    def drive_error(self, r):
        """(status, reason) of a JSON error reply, checking its shape."""
        e = json.loads(r.body)["error"]
        self.assertEqual(e["code"], r.status)
        self.assertTrue(e["message"])
        return r.status, e["errors"][0]["reason"]

    def add_file(self, name, parent="root", mime="application/octet-stream", data=b"", **kw):
        return self.emulator.control("POST", "/drive/files", dict(
            account=ALICE[0], name=name, parent=parent, mimeType=mime,
            contentBase64=base64.b64encode(data).decode(), **kw))["id"]

    def multipart(self, metadata, data, content_type, fields=None, file_id=None):
        """A multipart upload; with file_id, the new content of that file (PATCH)."""
        boundary = "paperlift-" + os.urandom(8).hex()
        body = (b"--%s\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n%s\r\n"
                b"--%s\r\nContent-Type: %s\r\n\r\n" % (
                    boundary.encode(), json.dumps(metadata).encode(), boundary.encode(),
                    content_type.encode())) + data + b"\r\n--%s--\r\n" % boundary.encode()
        path = "/upload/drive/v3/files%s?uploadType=multipart" % (
            "/" + file_id if file_id else "")
        if fields:
            path += "&fields=" + urllib.parse.quote(fields)
        return self.api("PATCH" if file_id else "POST", path, body,
                        {"Content-Type": "multipart/related; boundary=" + boundary})

    def start_session(self, metadata, total=None, content_type=None, file_id=None):
        """A resumable upload's session path; with file_id, one that gives that file new
        content (PATCH)."""
        headers = {"Content-Type": "application/json; charset=UTF-8"}
        if total is not None:
            headers["X-Upload-Content-Length"] = str(total)
        if content_type:
            headers["X-Upload-Content-Type"] = content_type
        r = self.api("PATCH" if file_id else "POST",
                     "/upload/drive/v3/files%s?uploadType=resumable"
                     "&fields=id,name,mimeType,size,md5Checksum,parents" % (
                         "/" + file_id if file_id else ""),
                     json.dumps(metadata), headers)
        self.assertEqual(r.status, 200, r.body)
        u = urllib.parse.urlsplit(r.headers["Location"])
        self.assertEqual((u.scheme, u.netloc), ("https", self.emulator.host))
        return u.path + "?" + u.query

    def put_chunk(self, session, data, first, total, conn=None):
        last = first + len(data) - 1
        content_range = "bytes %d-%d/%s" % (first, last, total) if data else \
            "bytes */%s" % total
        return self.api("PUT", session, data, {"Content-Range": content_range,
                                               "Content-Length": str(len(data))}, conn=conn)
