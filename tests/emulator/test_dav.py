"""The WebDAV side: a Nextcloud-style server's files with Basic authentication, its
properties (oc:fileid, oc:checksums of an upload's OC-Checksum), the browser sign-in of
Login Flow v2, the end of an app password, and the faults that WebDAV requests meet."""

import base64
import hashlib
import http.client
import json
import os
import urllib.parse
import xml.etree.ElementTree as ET

from .support import ALICE, BOB, EmulatorTestCase

DAV = "{DAV:}"
OC = "{http://owncloud.org/ns}"
FILES = "/remote.php/dav/files/" + urllib.parse.quote(ALICE[0], safe="") + "/"
PROPFIND = (b'<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:" xmlns:oc="http://owncloud.org/ns">'
            b'<d:prop><d:resourcetype/><d:getcontentlength/><d:getetag/><oc:checksums/><oc:fileid/></d:prop>'
            b'</d:propfind>')


def basic(login, password):
    return "Basic " + base64.b64encode(("%s:%s" % (login, password)).encode()).decode()


class DavTestCase(EmulatorTestCase):
    accounts = (ALICE, BOB)

    def dav(self, method, relative, body=None, headers=None, credentials=ALICE):
        h = {"Authorization": basic(*credentials)} if credentials else {}
        h.update(headers or {})
        return self.emulator.request(method, FILES + relative, body, h)

    def propfind(self, relative, depth="1", credentials=ALICE):
        """The reply, and for a 207 {href: {property: (status, element)}}."""
        r = self.dav("PROPFIND", relative, PROPFIND, {"Depth": depth}, credentials)
        members = {}
        if r.status == 207:
            for response in r.xml().findall(DAV + "response"):
                props = {}
                for propstat in response.findall(DAV + "propstat"):
                    status = int(propstat.findtext(DAV + "status").split()[1])
                    for prop in propstat.find(DAV + "prop"):
                        props[prop.tag] = (status, prop)
                members[response.findtext(DAV + "href")] = props
        return r, members

    def tree(self, account=ALICE[0]):
        return self.emulator.control("GET", "/dav/state?" + urllib.parse.urlencode({"account": account}))


class DavFileTests(DavTestCase):

    def test_folders_files_and_their_properties(self):
        self.assertEqual(self.dav("MKCOL", "A%20b/").status, 201)
        body = os.urandom(1000)
        sha1 = hashlib.sha1(body).hexdigest()
        r = self.dav("PUT", "A%20b/r%C3%A9sum%C3%A9%20%231.bin", body, {"OC-Checksum": "SHA1:" + sha1})
        self.assertEqual(r.status, 201)
        self.assertTrue(r.headers["ETag"].startswith('"'))
        self.assertEqual(self.dav("PUT", "A%20b/plain.txt", b"plain").status, 201)
        r, members = self.propfind("A%20b/")
        self.assertEqual(r.status, 207)
        folder, resume, plain = (FILES + "A%20b/", FILES + "A%20b/r%C3%A9sum%C3%A9%20%231.bin",
                                 FILES + "A%20b/plain.txt")
        self.assertEqual(set(members), {folder, resume, plain})
        self.assertIsNotNone(members[folder][DAV + "resourcetype"][1].find(DAV + "collection"))
        self.assertEqual(members[folder][DAV + "getcontentlength"][0], 404, "a folder has no length")
        self.assertEqual(members[folder][OC + "fileid"][0], 200)
        self.assertEqual(members[resume][DAV + "getcontentlength"][1].text, "1000")
        checksums = members[resume][OC + "checksums"]
        self.assertEqual((checksums[0], checksums[1].findtext(OC + "checksum")), (200, "SHA1:" + sha1))
        self.assertEqual(members[plain][OC + "checksums"][0], 404, "nothing named, nothing kept")
        _, alone = self.propfind("A%20b/plain.txt", depth="0")
        self.assertEqual(list(alone), [plain])
        self.assertEqual(self.dav("GET", "A%20b/r%C3%A9sum%C3%A9%20%231.bin").body, body)
        files = {f["path"]: f for f in self.tree()["files"]}
        self.assertEqual(files["A b/résumé #1.bin"]["checksum"], "SHA1:" + sha1)
        self.assertEqual(self.tree()["folders"], ["A b"])

    def test_the_statuses_of_a_webdav_server(self):
        self.assertEqual(self.dav("PUT", "file", b"x").status, 201)
        self.assertEqual(self.dav("MKCOL", "A/").status, 201)
        cases = [
            ("MKCOL", "A/", None, {}, 405),
            ("MKCOL", "missing/child/", None, {}, 409),
            ("PUT", "missing/f", b"x", {}, 409),
            ("PUT", "file", b"y", {}, 204),
            ("PUT", "file", b"z", {"If-None-Match": "*"}, 412),
            ("PUT", "A", b"z", {}, 405),
            ("PUT", "f2", b"z", {"OC-Checksum": "SHA1:not hex"}, 400),
            ("PROPFIND", "nothing/", PROPFIND, {"Depth": "1"}, 404),
            ("PROPFIND", "", PROPFIND, {"Depth": "infinity"}, 403),
            ("PROPFIND", "", PROPFIND, {}, 403),
            ("GET", "nothing", None, {}, 404),
            ("DELETE", "file", None, {}, 204),
            ("DELETE", "file", None, {}, 404),
            ("PUT", "%2e%2e/escape", b"x", {}, 400),
        ]
        for method, relative, body, headers, status in cases:
            with self.subTest(method=method, relative=relative, headers=headers):
                self.assertEqual(self.dav(method, relative, body, headers).status, status)
        self.assertEqual([f["path"] for f in self.tree()["files"]], [], "the 412 kept nothing, the 204 replaced")

    def test_basic_authentication_by_password_or_app_password(self):
        cases = [
            ("no credentials", None, 401),
            ("wrong password", (ALICE[0], "wrong"), 401),
            ("another account's folder", BOB, 403),
            ("the login in another case", (ALICE[0].upper(), ALICE[1]), 207),
        ]
        for what, credentials, status in cases:
            with self.subTest(what):
                r, _ = self.propfind("", credentials=credentials)
                self.assertEqual(r.status, status)
                if status == 401:
                    self.assertTrue(r.headers["WWW-Authenticate"].startswith("Basic "))
                    self.assertEqual(r.xml().tag, DAV + "error")


class DavSignInTests(DavTestCase):

    def start_flow(self):
        r = self.emulator.request("POST", "/index.php/login/v2", b"", {"User-Agent": "Paperlift test"})
        self.assertEqual(r.status, 200)
        flow = json.loads(r.body)
        for url in (flow["poll"]["endpoint"], flow["login"]):
            self.assertEqual(urllib.parse.urlsplit(url).netloc, self.emulator.host)
        return flow

    def poll(self, flow):
        path = urllib.parse.urlsplit(flow["poll"]["endpoint"]).path
        return self.emulator.request("POST", path, "token=" + urllib.parse.quote(flow["poll"]["token"]),
                                     {"Content-Type": "application/x-www-form-urlencoded"})

    def open_login_page(self, flow):
        return self.emulator.request("GET", urllib.parse.urlsplit(flow["login"]).path)

    def test_a_flow_gives_one_app_password_once_and_it_can_be_ended(self):
        self.emulator.control("POST", "/dav/config", {"consent": "page"})
        flow = self.start_flow()
        self.assertEqual(self.open_login_page(flow).status, 200)
        self.assertEqual(self.poll(flow).status, 404, "not allowed yet")
        self.emulator.control("POST", "/dav/config", {"consent": "allow"})
        self.assertEqual(self.open_login_page(flow).status, 200)
        r = self.poll(flow)
        self.assertEqual(r.status, 200)
        answer = json.loads(r.body)
        self.assertEqual((answer["loginName"], answer["server"]), (ALICE[0], "https://" + self.emulator.host))
        self.assertEqual(self.poll(flow).status, 404, "the answer comes once")
        passwords = self.emulator.control("GET", "/dav/appPasswords")
        self.assertEqual([(p["account"], p["name"]) for p in passwords], [(ALICE[0], "Paperlift test")])
        app = (ALICE[0], answer["appPassword"])
        self.assertEqual(self.propfind("", credentials=app)[0].status, 207)

        # Only an app password ends itself, and only with the OCS header.
        end = "/ocs/v2.php/core/apppassword"
        self.assertEqual(self.emulator.request("DELETE", end, None, {"Authorization": basic(*ALICE),
                                                                     "OCS-APIREQUEST": "true"}).status, 403)
        self.assertEqual(self.emulator.request("DELETE", end, None, {"Authorization": basic(*app)}).status, 400)
        r = self.emulator.request("DELETE", end, None, {"Authorization": basic(*app), "OCS-APIREQUEST": "true"})
        self.assertEqual(r.status, 200)
        self.assertEqual(r.xml().findtext("meta/status"), "ok")
        self.assertEqual(self.propfind("", credentials=app)[0].status, 401)
        self.assertEqual(self.emulator.control("GET", "/dav/appPasswords"), [])

    def test_unknown_flows_and_tokens(self):
        self.assertEqual(self.emulator.request("GET", "/login/v2/flow/nothing").status, 404)
        self.assertEqual(self.poll({"poll": {"token": "nothing", "endpoint": "https://x/login/v2/poll"}}).status, 404)


class DavFaultTests(DavTestCase):

    def test_faults_on_webdav_methods_answer_with_the_servers_error_body(self):
        self.emulator.add_fault(method="MKCOL", status=503, count=2)
        self.emulator.add_fault(method="PUT", status=507, message="Insufficient space in /alice")
        self.assertEqual([self.dav("MKCOL", "A/").status for _ in range(3)], [503, 503, 201])
        r = self.dav("PUT", "A/f", b"x")
        self.assertEqual(r.status, 507)
        self.assertEqual(r.xml().findtext("{http://sabredav.org/ns}message"), "Insufficient space in /alice")
        self.assertIsNone(r.headers["GData-Version"])
        self.assertEqual(self.tree()["files"], [])

    def test_a_cut_put_stores_nothing(self):
        self.emulator.add_fault(method="PUT", closeAfterBodyBytes=5000)
        with self.assertRaises((http.client.HTTPException, OSError)):
            self.dav("PUT", "cut.bin", os.urandom(100000))
        self.assertEqual(self.tree()["files"], [])
        self.assertEqual(self.dav("PUT", "cut.bin", b"whole").status, 201)

    def test_a_folder_made_before_its_error_is_there(self):
        self.emulator.add_fault(method="MKCOL", statusAfterServing=503)
        self.assertEqual(self.dav("MKCOL", "A/").status, 503)
        self.assertEqual(self.dav("MKCOL", "A/").status, 405)
