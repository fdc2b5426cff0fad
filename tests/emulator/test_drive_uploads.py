"""Resumable uploads of the Drive side: chunks, 308 and Range, the status query, cuts,
refused chunk sizes, sessions that end, and a final reply that gets lost."""

import hashlib
import http.client
import json
import os
import ssl

from .support import ALICE, UNIT, DriveTestCase

BROKEN = (ConnectionError, http.client.HTTPException, ssl.SSLError)


class ResumableTests(DriveTestCase):

    def files(self):
        return self.emulator.control("GET", "/drive/state?account=" + ALICE[0])["files"]

    def test_chunks_answer_308_with_range_and_the_last_one_the_metadata(self):
        data = os.urandom(3 * UNIT + 1234)
        total = len(data)
        session = self.start_session({"name": "big.bin", "parents": ["root"]}, total,
                                     "application/octet-stream")
        r = self.put_chunk(session, b"", 0, total)
        self.assertEqual((r.status, r.headers["Range"]), (308, None))
        conn = self.emulator.connection()
        try:
            for first, size, expected_range in ((0, 2 * UNIT, "bytes=0-%d" % (2 * UNIT - 1)),
                                                (UNIT, 2 * UNIT, "bytes=0-%d" % (3 * UNIT - 1))):
                r = self.put_chunk(session, data[first:first + size], first, total, conn)
                self.assertEqual((r.status, r.headers["Range"]), (308, expected_range))
            r = self.put_chunk(session, data[3 * UNIT:], 3 * UNIT, total, conn)
        finally:
            conn.close()
        self.assertEqual(r.status, 200, r.body)
        meta = json.loads(r.body)
        self.assertEqual((meta["name"], meta["size"], meta["md5Checksum"]),
                         ("big.bin", str(total), hashlib.md5(data).hexdigest()))
        got = self.api("GET", "/drive/v3/files/%s?alt=media" % meta["id"])
        self.assertEqual(got.body, data)
        # Once complete, the session answers the status query with the file again.
        again = self.put_chunk(session, b"", 0, total)
        self.assertEqual((again.status, json.loads(again.body)["id"]), (200, meta["id"]))
        self.assertEqual(len(self.files()), 1)

        empty = self.start_session({"name": "empty"}, 0)
        r = self.put_chunk(empty, b"", 0, 0)
        self.assertEqual((r.status, json.loads(r.body)["size"]), (200, "0"))

    def test_refused_chunks(self):
        data = os.urandom(2 * UNIT)
        session = self.start_session({"name": "x"}, len(data))
        cases = [
            (data[:UNIT - 1], 0),               # not a multiple of the unit, not the last
            (data[UNIT:], UNIT),                # starts after what has arrived
            (data[:UNIT], len(data)),           # beyond the announced end
        ]
        for chunk, first in cases:
            with self.subTest(first=first, size=len(chunk)):
                r = self.put_chunk(session, chunk, first, len(data))
                self.assertEqual(self.drive_error(r), (400, "badRequest"))
        r = self.put_chunk(session, data[:UNIT], 0, len(data) + 1)
        self.assertEqual(r.status, 400, "the total does not change")
        r = self.put_chunk(session, data, 0, len(data))
        self.assertEqual(r.status, 200, "the refusals kept nothing")
        self.assertEqual(self.files()[0]["md5"], hashlib.md5(data).hexdigest())

    def test_a_cut_keeps_whole_units_and_the_status_query_tells(self):
        data = os.urandom(4 * UNIT + 100)
        total = len(data)
        session = self.start_session({"name": "cut.bin"}, total)
        self.emulator.add_fault(method="PUT", path="upload_id", closeAfterBodyBytes=UNIT + 5000)
        with self.assertRaises(BROKEN):
            self.put_chunk(session, data[:4 * UNIT], 0, total)
        r = self.put_chunk(session, b"", 0, total)
        self.assertEqual((r.status, r.headers["Range"]), (308, "bytes=0-%d" % (UNIT - 1)))
        r = self.put_chunk(session, data[UNIT:], UNIT, total)
        self.assertEqual(r.status, 200)
        self.assertEqual(json.loads(r.body)["md5Checksum"], hashlib.md5(data).hexdigest())

    def test_lost_final_reply_leaves_one_file_the_status_query_finds(self):
        data = os.urandom(UNIT + 7)
        session = self.start_session({"name": "once.bin"}, len(data))
        self.emulator.add_fault(method="PUT", path="upload_id", noReply=True)
        with self.assertRaises(BROKEN):
            self.put_chunk(session, data, 0, len(data))
        self.assertEqual(len(self.files()), 1, "stored although the reply was lost")
        r = self.put_chunk(session, b"", 0, len(data))
        self.assertEqual((r.status, json.loads(r.body)["md5Checksum"]),
                         (200, hashlib.md5(data).hexdigest()))
        self.assertEqual(len(self.files()), 1)

    def test_ended_sessions_answer_404(self):
        data = os.urandom(UNIT)
        ways = [
            lambda: self.emulator.add_fault(method="PUT", sessionExpired=True),
            lambda: self.emulator.control("POST", "/drive/sessions/expire"),
        ]
        for n, end in enumerate(ways):
            with self.subTest(way=n):
                session = self.start_session({"name": "late"}, 2 * UNIT)
                self.assertEqual(self.put_chunk(session, data, 0, 2 * UNIT).status, 308)
                end()
                r = self.put_chunk(session, data, UNIT, 2 * UNIT)
                self.assertEqual(self.drive_error(r), (404, "notFound"))
                self.assertEqual(self.put_chunk(session, b"", 0, 2 * UNIT).status, 404)
        self.emulator.control("POST", "/drive/config", {"sessionLifetime": 0})
        session = self.start_session({"name": "late"}, UNIT)
        self.assertEqual(self.put_chunk(session, data, 0, UNIT).status, 404)
        self.assertEqual(os.listdir(os.path.join(self.emulator.data_dir, "drive", "uploads")), [])
        self.assertEqual(self.files(), [])

    def test_resumable_conversion_and_unknown_total(self):
        session = self.start_session({"name": "sheet", "mimeType":
                                      "application/vnd.google-apps.spreadsheet"},
                                     content_type="text/csv")
        r = self.put_chunk(session, b"a,b\n" * (UNIT // 4), 0, "*")
        self.assertEqual(r.status, 308)
        r = self.put_chunk(session, b"1,2\n", UNIT, UNIT + 4)
        meta = json.loads(r.body)
        self.assertEqual((r.status, meta["mimeType"]),
                         (200, "application/vnd.google-apps.spreadsheet"))
        self.assertNotIn("md5Checksum", meta)

    def test_a_session_gone_after_its_last_chunk_leaves_the_stored_file(self):
        data = os.urandom(UNIT + 3)
        session = self.start_session({"name": "gone.bin"}, len(data))
        self.emulator.add_fault(method="PUT", path="upload_id", sessionGoneAfterStoring=True)
        self.assertEqual(self.drive_error(self.put_chunk(session, data, 0, len(data))),
                         (404, "notFound"))
        self.assertEqual(self.put_chunk(session, b"", 0, len(data)).status, 404)
        state = self.emulator.control("GET", "/drive/state?account=" + ALICE[0])
        self.assertEqual(state["sessions"], [])
        self.assertEqual([(f["name"], f["md5"]) for f in state["files"]],
                         [("gone.bin", hashlib.md5(data).hexdigest())])


class NewContentTests(DriveTestCase):

    def test_new_content_keeps_the_id_and_the_old_content_as_a_revision(self):
        contents = [os.urandom(1000), b"second", os.urandom(UNIT + 5), b"fourth"]
        file_id = self.add_file("notes.txt", mime="text/plain", data=contents[0])
        fields = "&fields=id,name,size,md5Checksum,appProperties"
        replies = [
            self.api("PATCH", "/upload/drive/v3/files/%s?uploadType=media%s" % (file_id, fields),
                     contents[1], {"Content-Type": "text/plain"}),
            self.multipart({"name": "notes 3.txt", "appProperties": {"v": "3"}}, contents[2],
                           "text/plain", fields=fields[len("&fields="):], file_id=file_id),
        ]
        session = self.start_session({}, len(contents[3]), "text/plain", file_id=file_id)
        self.assertTrue(session.startswith("/upload/drive/v3/files/%s?" % file_id), session)
        replies.append(self.put_chunk(session, contents[3], 0, len(contents[3])))
        for n, r in enumerate(replies, 1):
            with self.subTest(update=n):
                self.assertEqual(r.status, 200, r.body)
                meta = json.loads(r.body)
                self.assertEqual((meta["id"], meta["size"], meta["md5Checksum"]),
                                 (file_id, str(len(contents[n])),
                                  hashlib.md5(contents[n]).hexdigest()))
        self.assertEqual({k: json.loads(replies[1].body)[k] for k in ("name", "appProperties")},
                         {"name": "notes 3.txt", "appProperties": {"v": "3"}})
        self.assertEqual(meta["name"], "notes 3.txt")
        got = self.api("GET", "/drive/v3/files/%s?alt=media" % file_id)
        self.assertEqual((got.headers["Content-Type"], got.body), ("text/plain", contents[3]))

        listed = self.api_json("GET", "/drive/v3/files/%s/revisions?fields=revisions("
                                      "id,size,md5Checksum,modifiedTime)" % file_id)["revisions"]
        self.assertEqual([(r["size"], r["md5Checksum"]) for r in listed],
                         [(str(len(c)), hashlib.md5(c).hexdigest()) for c in contents])
        self.assertEqual(len({r["id"] for r in listed}), 4)
        self.assertEqual([r["modifiedTime"] for r in listed],
                         sorted(r["modifiedTime"] for r in listed))
        plain = self.api_json("GET", "/drive/v3/files/%s/revisions" % file_id)
        self.assertEqual(set(plain), {"kind", "revisions"})
        self.assertEqual(set(plain["revisions"][0]), {"kind", "id", "mimeType", "modifiedTime"})
        state = self.emulator.control("GET", "/drive/state?account=" + ALICE[0])
        self.assertEqual([(f["id"], f["revisions"]) for f in state["files"]], [(file_id, 4)])

        folder = self.add_file("F", mime="application/vnd.google-apps.folder")
        self.assertEqual(self.api_json("GET", "/drive/v3/files/%s/revisions" % folder)[
            "revisions"], [])
        for target, error in ((folder, (400, "badRequest")), ("nothing", (404, "notFound"))):
            with self.subTest(target=target):
                r = self.api("PATCH", "/upload/drive/v3/files/%s?uploadType=media" % target,
                             b"x", {"Content-Type": "text/plain"})
                self.assertEqual(self.drive_error(r), error)
