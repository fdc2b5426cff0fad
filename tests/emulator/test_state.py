"""What the emulator keeps: the data directory across restarts, the request log,
reset, and the overview page."""

import http.client
import json
import os
import shutil
import ssl
import tempfile
import time
import unittest

from .support import (ALICE, BOB, Emulator, EmulatorTestCase, entries, folder_entry,
                      login_form, sha256)

FOLDERS = "/feeds/default/private/full/-/folder"


class RestartTests(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="paperlift-emulator-restart-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.data_dir = os.path.join(self.tmp, "data")

    def start(self, **kw):
        emulator = Emulator(self.data_dir, **kw).start()
        self.addCleanup(emulator.stop)
        return emulator

    def snapshot(self, emulator, token):
        folders = [e for _, root in emulator.feed_pages(FOLDERS, token) for e in entries(root)]
        top = [e for _, root in emulator.feed_pages(
            "/feeds/default/private/full/folder%3Aroot/contents", token) for e in entries(root)]
        # Ids and links carry the port, which changes with the restart.
        listed = json.dumps(folders + top).replace(emulator.host, "HOST")
        return listed, emulator.state()

    def test_a_restart_on_the_same_data_directory_keeps_everything(self):
        first = self.start(accounts=(ALICE,))
        self.assertEqual(first.banner, "Paperlift docs emulator: https://localhost:%d/ "
                                       "(control http://127.0.0.1:%d/)" % (first.port,
                                                                          first.control_port))
        token = first.login()
        headers = {"Authorization": "GoogleLogin auth=" + token, "GData-Version": "3.0"}
        r = first.request("POST", "/feeds/default/private/full", folder_entry("Kept"),
                          dict(headers, **{"Content-Type": "application/atom+xml"}))
        self.assertEqual(r.status, 201)
        data = os.urandom(300000)
        self.assertEqual(first.request("POST", "/feeds/default/private/full?convert=false", data,
                                       dict(headers, **{"Content-Type": "application/pdf",
                                                        "Slug": "kept.pdf"})).status, 201)
        first.add_document("control.doc", b"from control", "document")
        first.control("POST", "/accounts", {"email": BOB[0], "password": BOB[1]})
        before = self.snapshot(first, token)

        # A stalled request does not hold up the shutdown.
        first.add_fault(delay=120)
        conn = first.connection(timeout=0.5)
        with self.assertRaises(TimeoutError):
            first.request("GET", FOLDERS, token=token, conn=conn)
        conn.close()
        self.assertEqual(first.stop(), 0)

        accounts_file = os.path.join(self.tmp, "accounts.json")
        with open(accounts_file, "w", encoding="utf-8") as f:
            json.dump([{"email": "carol@example.com", "password": "c"}], f)
        second = self.start(accounts=(), extra_args=["--accounts-file", accounts_file])
        self.assertEqual(self.snapshot(second, token), before, "the old token still works")
        doc = [d for d in second.state()["documents"] if d["title"] == "kept.pdf"][0]
        got = second.request("GET", "/download/" + doc["id"], token=token)
        self.assertEqual((got.status, sha256(got.body)), (200, sha256(data)))
        for account in (ALICE, BOB, ("carol@example.com", "c")):
            with self.subTest(account[0]):
                second.login(*account)


class LogAndControlTests(EmulatorTestCase):

    def test_log_records_every_request_in_order_with_headers_and_body_hash(self):
        self.emulator.control("POST", "/log/clear")
        login = login_form(*ALICE).encode()
        self.emulator.request("POST", "/accounts/ClientLogin", login,
                              {"Content-Type": "application/x-www-form-urlencoded"})
        data = os.urandom(5000)
        self.upload(data, "application/pdf", "R%C3%A9sum%C3%A9.pdf", convert=False)
        self.get(FOLDERS + "?start-index=1")
        self.emulator.request("GET", FOLDERS)        # refused, but logged

        log = self.emulator.control("GET", "/log")
        self.assertEqual([(e["method"], e["path"], e["status"]) for e in log], [
            ("POST", "/accounts/ClientLogin", 200),
            ("POST", "/feeds/default/private/full?convert=false", 201),
            ("GET", FOLDERS + "?start-index=1", 200),
            ("GET", FOLDERS, 401),
        ])
        self.assertEqual([(e["bodyLength"], e["bodySha256"]) for e in log],
                         [(len(login), sha256(login)), (len(data), sha256(data)),
                          (0, sha256(b"")), (0, sha256(b""))])
        upload = log[1]["headers"]
        self.assertEqual(upload["Slug"], "R%C3%A9sum%C3%A9.pdf")
        self.assertEqual(upload["GData-Version"], "3.0")
        self.assertEqual(upload["Authorization"], "GoogleLogin auth=" + self.token)
        self.assertEqual(upload["Content-Length"], str(len(data)))
        self.assertEqual(upload["Host"], self.emulator.host)
        self.emulator.control("POST", "/log/clear")
        self.assertEqual(self.emulator.control("GET", "/log"), [])

    def test_log_tells_which_requests_shared_a_connection(self):
        self.emulator.control("POST", "/log/clear")
        kept = self.emulator.connection()
        try:
            for _ in range(2):
                self.emulator.request("GET", "/favicon.ico", conn=kept)
        finally:
            kept.close()
        self.emulator.request("GET", "/favicon.ico")
        connections = [e["connection"] for e in self.emulator.control("GET", "/log")]
        self.assertEqual(connections[0], connections[1])
        self.assertNotEqual(connections[2], connections[1])

    def test_an_idle_connection_is_closed_without_a_reply(self):
        self.addCleanup(self.emulator.control, "POST", "/config", {"idleCloseSeconds": None})
        for idle, kept in ((None, True), (0.3, False)):
            with self.subTest(idle=idle):
                self.assertEqual(self.emulator.control("POST", "/config", {
                    "idleCloseSeconds": idle}), {"pageSize": 2, "idleCloseSeconds": idle})
                self.emulator.control("POST", "/log/clear")
                conn = self.emulator.connection()
                try:
                    for _ in range(2):
                        self.emulator.request("GET", "/favicon.ico", conn=conn)
                    time.sleep(0.8)
                    if kept:
                        self.emulator.request("GET", "/favicon.ico", conn=conn)
                    else:
                        # Closed without a word: no reply (a 408, say) answers the request.
                        with self.assertRaises((ConnectionError, http.client.HTTPException,
                                                ssl.SSLError)):
                            self.emulator.request("GET", "/favicon.ico", conn=conn)
                finally:
                    conn.close()
                self.emulator.request("GET", "/favicon.ico")
                connections = [e["connection"] for e in self.emulator.control("GET", "/log")]
                if kept:
                    self.assertEqual(len(set(connections[:3])), 1)
                    self.assertEqual(len(connections), 4)
                else:
                    self.assertEqual(len(connections), 3, "the request after the close is not "
                                                          "in the log")
                    self.assertEqual(connections[0], connections[1])
                self.assertNotEqual(connections[-1], connections[-2])

    def test_reset_clears_content_and_keeps_accounts_unless_asked(self):
        self.emulator.add_folder("F")
        self.emulator.add_document("d.txt", b"d")
        self.emulator.add_fault(status=500)
        self.emulator.control("POST", "/reset", {})
        self.assertEqual(self.emulator.state(), {"folders": [], "documents": []})
        self.assertEqual(self.emulator.control("GET", "/faults"), [])
        self.assertEqual(os.listdir(os.path.join(self.emulator.data_dir, "blobs")), [])
        self.assertEqual(self.get(FOLDERS).status, 200, "the token survives a reset")

        def restore():
            self.emulator.control("POST", "/accounts", {"email": ALICE[0], "password": ALICE[1]})
            type(self).token = self.emulator.login()
        self.addCleanup(restore)
        self.emulator.control("POST", "/reset", {"accounts": True})
        self.assertEqual(self.get(FOLDERS).status, 401)
        r = self.emulator.request("POST", "/accounts/ClientLogin", login_form(*ALICE),
                                  {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(r.status, 403)

    def test_control_refuses_bad_requests(self):
        cases = [
            ("POST", "/folders", {"title": "no account"}, 400),
            ("POST", "/folders", {"account": "eve@example.com", "title": "x"}, 400),
            ("POST", "/folders", {"account": ALICE[0], "title": "x", "parent": "gone"}, 404),
            ("POST", "/folders", {"account": ALICE[0], "title": "x", "id": "a/b"}, 400),
            ("POST", "/documents", {"account": ALICE[0], "title": "x", "contentBase64": "%%"}, 400),
            ("POST", "/config", {"pageSize": 0}, 400),
            ("GET", "/nothing", None, 404),
        ]
        for method, path, body, status in cases:
            with self.subTest(path=path, body=body):
                self.assertIn("error", self.emulator.control(method, path, body, expect=status))
        fid = self.emulator.add_folder("explicit", id="fixed-id")
        self.assertEqual(fid, "fixed-id")
        self.emulator.control("POST", "/folders", {"account": ALICE[0], "title": "y",
                                                   "id": "fixed-id"}, expect=409)

    def test_overview_page_shows_the_tree_without_authorization(self):
        folder = self.emulator.add_folder("Reports <2024>")
        self.emulator.add_folder("Inner", folder)
        self.emulator.add_document("Q1 & Q2 <draft>.doc", b"x" * 2048, "document", folder)
        self.emulator.add_document("Lost.pdf", b"p", "pdf", "gone", allowMissingParent=True)
        r = self.emulator.request("GET", "/")
        self.assertEqual(r.status, 200)
        self.assertTrue(r.headers["Content-Type"].startswith("text/html"))
        page = r.body.decode("utf-8")
        for text in (ALICE[0], "Reports &lt;2024&gt;", "Inner", "Q1 &amp; Q2 &lt;draft&gt;.doc",
                     "document", "2048 bytes", "Lost.pdf"):
            self.assertIn(text, page)
        self.assertNotIn("<draft>", page)
        self.assertLess(page.index("Reports"), page.index("Inner"))
