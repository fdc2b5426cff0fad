"""Faults injected through the control port, each kind on the requests it is meant for."""

import http.client
import os
import ssl
import time
import urllib.parse
import xml.etree.ElementTree as ET

from .support import ATOM, EmulatorTestCase, entries, login_form, next_link

FOLDERS = "/feeds/default/private/full/-/folder"
BROKEN = (ConnectionError, http.client.HTTPException, ssl.SSLError)


class FaultTests(EmulatorTestCase):

    def setUp(self):
        super().setUp()
        self.data = os.urandom(100000)
        self.doc = self.emulator.add_document("a.bin", self.data)
        self.download = "/download/" + self.doc

    def raw_get(self, path):
        """(response, body or IncompleteRead) of a GET whose reply may be cut short."""
        conn = self.emulator.connection()
        try:
            conn.request("GET", path, headers={"Authorization": "GoogleLogin auth=" + self.token,
                                               "GData-Version": "3.0"})
            r = conn.getresponse()
            try:
                return r, r.read()
            except http.client.IncompleteRead as e:
                return r, e
        finally:
            conn.close()

    def test_an_outage_refuses_connections_silences_kept_ones_and_ends(self):
        kept = self.emulator.connection()
        kept.request("GET", "/")
        kept.getresponse().read()
        self.emulator.control("POST", "/outage", {"seconds": 1})
        with self.assertRaises(ConnectionRefusedError):
            self.emulator.connection().request("GET", "/")
        with self.assertRaises(BROKEN):
            kept.request("GET", "/")
            kept.getresponse()
        kept.close()
        time.sleep(1.5)
        conn = self.emulator.connection()
        conn.request("GET", "/")
        self.assertEqual(conn.getresponse().status, 200)
        conn.close()

    def test_status_faults_replace_the_answer_in_order_of_registration(self):
        self.emulator.add_fault(method="GET", path="/-/folder$", status=503, count=2,
                                code="ServiceUnavailable", reason="Try later")
        self.emulator.add_fault(method="*", path="/-/folder", status=500, errorsDocument=False)
        self.emulator.add_fault(method="POST", path="/-/folder", status=418)  # never a GET
        got = []
        for _ in range(4):
            r = self.get(FOLDERS)
            got.append(r.status)
            if r.status == 503:
                self.assertEqual(r.error(), ("ServiceUnavailable", "Try later"))
            if r.status == 500:
                self.assertTrue(r.headers["Content-Type"].startswith("text/html"))
                self.assertNotIn(b"<errors", r.body)
        self.assertEqual(got, [503, 503, 500, 200])
        self.assertEqual([f["status"] for f in self.emulator.control("GET", "/faults")], [418])
        self.emulator.control("POST", "/faults/clear")
        self.assertEqual(self.emulator.control("GET", "/faults"), [])

    def test_path_pattern_sees_the_query_and_login_can_fail_too(self):
        self.emulator.add_fault(path=r"convert=false", status=507)
        self.emulator.add_fault(path="ClientLogin", status=503, errorsDocument=False)
        self.assertEqual(self.upload(b"x", "text/plain", "a.txt.").status, 201)
        self.assertEqual(self.upload(b"x", "text/plain", "a.txt", convert=False).status, 507)
        r = self.emulator.request("POST", "/accounts/ClientLogin", login_form(*self.accounts[0]),
                                  {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(r.status, 503)
        self.assertEqual(len(self.emulator.state()["documents"]), 2)  # a.bin and one upload

    def test_a_request_carried_out_can_still_be_answered_with_an_error(self):
        self.emulator.add_fault(method="POST", path="/full", statusAfterServing=503,
                                code="ServiceUnavailable", retryAfter=20)
        r = self.upload(b"x", "text/plain", "kept.txt", convert=False)
        self.assertEqual((r.status, r.error(), r.headers["Retry-After"]),
                         (503, ("ServiceUnavailable", "Service Unavailable"), "20"))
        self.assertEqual([d["title"] for d in self.emulator.state()["documents"]],
                         ["a.bin", "kept.txt"])

    def test_delay_stalls_the_reply_without_blocking_other_requests(self):
        self.emulator.add_fault(path="/-/folder", delay=60)
        conn = self.emulator.connection(timeout=0.5)
        try:
            with self.assertRaises(TimeoutError):
                self.emulator.request("GET", FOLDERS, token=self.token, conn=conn)
        finally:
            conn.close()
        self.assertEqual(self.get(FOLDERS).status, 200)

    def test_close_after_body_bytes_drops_the_upload(self):
        self.emulator.add_fault(method="POST", path="/full", closeAfterBodyBytes=1000)
        self.emulator.control("POST", "/log/clear")
        with self.assertRaises(BROKEN):
            self.upload(os.urandom(4 << 20), "application/octet-stream", "big.bin", convert=False)
        log = self.emulator.control("GET", "/log")
        self.assertEqual([(e["method"], e["bodyLength"], e["status"]) for e in log],
                         [("POST", 1000, None)])
        self.assertEqual([d["title"] for d in self.emulator.state()["documents"]], ["a.bin"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.emulator.data_dir, "blobs"))),
                         [self.doc])

    def test_reply_framing_faults_on_a_download(self):
        n = len(self.data)
        cases = [
            # fault, Content-Length sent, bytes received, reply complete
            ({"closeAfterReplyBytes": 1000}, str(n), self.data[:1000], False),
            ({"noContentLength": True}, None, self.data, True),
            ({"contentLength": n + 5}, str(n + 5), self.data, False),
            ({"contentLength": 10}, "10", self.data[:10], True),
            ({"truncate": 50}, "50", self.data[:50], True),
        ]
        for fault, length, received, complete in cases:
            with self.subTest(fault):
                self.emulator.add_fault(path="^/download/", **fault)
                r, body = self.raw_get(self.download)
                self.assertEqual(r.status, 200)
                self.assertEqual(r.headers["Content-Length"], length)
                if complete:
                    self.assertEqual(body, received)
                else:
                    self.assertIsInstance(body, http.client.IncompleteRead)
                    self.assertEqual(body.partial, received)
                if fault.get("noContentLength") or fault.get("contentLength"):
                    self.assertEqual(r.headers["Connection"], "close")
                self.assertEqual(self.get(self.download).body, self.data, "fault is used up")

    def test_a_reply_to_a_request_that_asks_to_close_says_so(self):
        # A reply that does not say it closes invites the client to send another request on
        # the connection while this end closes it.
        self.emulator.add_fault(path="^/download/", status=503)
        for path, status in ((self.download, 503), (self.download, 200), (FOLDERS, 200)):
            with self.subTest(path=path, status=status):
                conn = self.emulator.connection()
                try:
                    r = self.emulator.request("GET", path, headers={"Connection": "close"},
                                              token=self.token, conn=conn)
                    self.assertEqual(r.status, status)
                    self.assertEqual(r.headers["Connection"], "close")
                finally:
                    conn.close()
        conn = self.emulator.connection()
        try:
            for _ in range(2):
                r = self.emulator.request("GET", self.download, token=self.token, conn=conn)
                self.assertEqual(r.status, 200)
                self.assertIsNone(r.headers["Connection"])
        finally:
            conn.close()

    def test_xml_faults_on_feeds(self):
        for n in range(3):
            self.emulator.add_folder("F%d" % n)
        normal = self.get(FOLDERS).body

        self.emulator.add_fault(path="/-/folder", malformedXml=True)
        r = self.get(FOLDERS)
        self.assertEqual(r.headers["Content-Length"], str(len(r.body)))
        self.assertRaises(ET.ParseError, r.xml)

        self.emulator.add_fault(path="/-/folder", wrongRoot=True)
        r = self.get(FOLDERS)
        self.assertIn(b"<atom:feed ", r.body)
        self.assertTrue(r.body.endswith(b"</atom:feed>"))
        self.assertEqual(r.xml().tag, ATOM + "feed")    # well-formed, same namespace

        self.emulator.add_fault(path="/-/folder", truncate=120)
        r = self.get(FOLDERS)
        self.assertEqual((r.headers["Content-Length"], r.body), ("120", normal[:120]))

        self.emulator.add_fault(method="POST", path="/full$", wrongRoot=True)
        r = self.create_folder("New")
        self.assertEqual(r.status, 201)
        self.assertIn(b"<atom:entry ", r.body)

    def test_next_link_faults(self):
        for n in range(3):
            self.emulator.add_folder("F%d" % n)
        honest = urllib.parse.urlsplit(next_link(self.get(FOLDERS).xml()))
        cases = [
            ({"nextLinkHost": "otherhost:1"}, ("https", "otherhost:1")),
            ({"nextLinkScheme": "http"}, ("http", self.emulator.host)),
            ({"nextLinkHost": "evil.example", "nextLinkScheme": "http"}, ("http", "evil.example")),
        ]
        for fault, (scheme, host) in cases:
            with self.subTest(fault):
                self.emulator.add_fault(path="/-/folder", **fault)
                link = urllib.parse.urlsplit(next_link(self.get(FOLDERS).xml()))
                self.assertEqual((link.scheme, link.netloc), (scheme, host))
                self.assertEqual((link.path, link.query), (honest.path, honest.query))

    def test_content_links_can_name_another_host(self):
        contents = "/feeds/default/private/full/folder%3Aroot/contents"
        self.emulator.add_fault(path="contents", contentSrcHost="elsewhere.example:8443")
        moved = [e for e in entries(self.get(contents).xml()) if e["contentSrc"]]
        self.assertEqual([e["contentSrc"] for e in moved], ["https://elsewhere.example:8443" + self.download])
        self.assertTrue(moved[0]["id"].startswith("https://" + self.emulator.host))  # nothing else moves
        honest = [e["contentSrc"] for e in entries(self.get(contents).xml()) if e["contentSrc"]]
        self.assertEqual(honest, ["https://" + self.emulator.host + self.download])

    def test_bad_fault_requests_are_refused(self):
        bad = [
            {"path": "x"},                                  # no effect
            {"path": "(", "status": 500},                   # not a regular expression
            {"status": "500"},
            {"status": 500, "count": 0},
            {"method": "PATCH", "status": 500},
            {"delay": -1},
            {"truncate": True},
            {"reason": "no status"},
            {"stauts": 500},
            {"status": 500, "statusAfterServing": 500},
            {"retryAfter": 5},
        ]
        for fields in bad:
            with self.subTest(fields):
                self.assertIn("error", self.emulator.control("POST", "/faults", fields, expect=400))
        self.assertEqual(self.emulator.control("GET", "/faults"), [])
