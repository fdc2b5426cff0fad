"""What the Drive side keeps across a restart."""

import hashlib
import json
import os
import shutil
import tempfile

from .support import CLIENT, FOLDER_TYPE, UNIT, DriveTestCase, Emulator


class DriveRestartTests(DriveTestCase):
    """Starts emulators of its own, on one data directory, one after the other."""

    @classmethod
    def setUpClass(cls):
        pass

    @classmethod
    def tearDownClass(cls):
        pass

    def setUp(self):
        pass

    def test_a_restart_keeps_clients_tokens_tree_and_upload_sessions(self):
        tmp = tempfile.mkdtemp(prefix="paperlift-drive-restart-")
        self.addCleanup(shutil.rmtree, tmp, True)
        data_dir = os.path.join(tmp, "data")
        args = ["--drive-client", "%s:%s" % CLIENT]
        self.emulator = Emulator(data_dir, extra_args=args).start()
        self.addCleanup(lambda: self.emulator.stop())
        self.emulator.control("POST", "/drive/config", {"consent": "allow"})
        tokens = self.sign_in()
        self.access = tokens["access_token"]
        folder = self.api_json("POST", "/drive/v3/files", {"name": "Kept",
                                                            "mimeType": FOLDER_TYPE})["id"]
        data = os.urandom(2 * UNIT + 10)
        r = self.multipart({"name": "kept.bin", "parents": [folder]}, data[:1000],
                           "application/octet-stream", fields="id")
        kept_id = json.loads(r.body)["id"]
        session = self.start_session({"name": "half.bin", "parents": [folder]}, len(data))
        self.assertEqual(self.put_chunk(session, data[:UNIT], 0, len(data)).status, 308)
        listing = "/drive/v3/files?fields=files(id,name,parents,size,md5Checksum)"
        before = self.api_json("GET", listing)
        self.assertEqual(self.emulator.stop(), 0)

        self.emulator = Emulator(data_dir, extra_args=args).start()
        self.assertEqual(self.api_json("GET", listing), before, "the old access token works")
        self.assertEqual(self.api("GET", "/drive/v3/files/%s?alt=media" % kept_id).body,
                         data[:1000])
        r = self.put_chunk(session, b"", 0, len(data))
        self.assertEqual((r.status, r.headers["Range"]), (308, "bytes=0-%d" % (UNIT - 1)))
        r = self.put_chunk(session, data[UNIT:], UNIT, len(data))
        self.assertEqual(json.loads(r.body)["md5Checksum"], hashlib.md5(data).hexdigest())
        status, _ = self.token_request(grant_type="refresh_token",
                                       refresh_token=tokens["refresh_token"],
                                       client_id=CLIENT[0], client_secret=CLIENT[1])
        self.assertEqual(status, 200)

    def test_a_restart_keeps_changes_deletions_revisions_and_rotated_tokens(self):
        tmp = tempfile.mkdtemp(prefix="paperlift-drive-restart-")
        self.addCleanup(shutil.rmtree, tmp, True)
        data_dir = os.path.join(tmp, "data")
        args = ["--drive-client", "%s:%s" % CLIENT]
        self.emulator = Emulator(data_dir, extra_args=args).start()
        self.addCleanup(lambda: self.emulator.stop())
        self.emulator.control("POST", "/drive/config", {"consent": "allow",
                                                        "rotateRefreshTokens": True})
        tokens = self.sign_in()
        self.access = tokens["access_token"]
        a = self.add_file("A", mime=FOLDER_TYPE)
        b = self.add_file("B", mime=FOLDER_TYPE)
        doc = self.add_file("doc.txt", a, "text/plain", b"one")
        gone = self.add_file("gone.txt", b)
        self.api_json("PATCH", "/drive/v3/files/%s?addParents=%s&removeParents=%s" % (a, b, "root"),
                      {"trashed": True})
        self.api("PATCH", "/upload/drive/v3/files/%s?uploadType=media" % doc, b"two",
                 {"Content-Type": "text/plain"})
        self.api("DELETE", "/drive/v3/files/" + gone)
        refresh = dict(grant_type="refresh_token", client_id=CLIENT[0], client_secret=CLIENT[1])
        rotated = self.token_request(refresh_token=tokens["refresh_token"], **refresh)[1]
        docs_folder = self.emulator.add_folder("Docs")
        self.emulator.add_document("d.txt", b"d", parent=docs_folder)
        self.emulator.control("POST", "/items/change", {"id": docs_folder, "title": "Renamed"})
        self.emulator.add_document("x.txt", b"x")
        self.emulator.control("POST", "/items/delete", {"id": docs_folder})
        listing = "/drive/v3/files?orderBy=name&fields=files(id,name,parents,trashed,size)"
        before = (self.api_json("GET", listing),
                  self.api_json("GET", "/drive/v3/files/%s/revisions?fields=*" % doc),
                  self.emulator.state())
        self.assertEqual(self.emulator.stop(), 0)

        self.emulator = Emulator(data_dir, extra_args=args).start()
        self.assertEqual((self.api_json("GET", listing),
                          self.api_json("GET", "/drive/v3/files/%s/revisions?fields=*" % doc),
                          self.emulator.state()), before)
        self.assertEqual([(f["name"], f["trashed"]) for f in before[0]["files"]],
                         [("A", True), ("B", False), ("doc.txt", True)])
        self.assertEqual(len(before[1]["revisions"]), 2)
        self.assertEqual((before[2]["folders"], [d["title"] for d in before[2]["documents"]]),
                         ([], ["x.txt"]))
        self.assertEqual(self.api("GET", "/drive/v3/files/%s?alt=media" % doc).body, b"two")
        self.assertEqual(self.token_request(refresh_token=tokens["refresh_token"], **refresh)[0],
                         400)
        self.assertEqual(self.token_request(refresh_token=rotated["refresh_token"], **refresh)[0],
                         200)
