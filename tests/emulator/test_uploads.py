"""Uploads, converted and unconverted, and the download of what was stored."""

import os
import urllib.parse

from .support import ATOM, GD, EmulatorTestCase, entries, sha256

RESUME_SLUG = "R%C3%A9sum%C3%A9.doc."       # the client's Slug for a converted "Résumé.doc"


class UploadTests(EmulatorTestCase):

    def test_title_and_kind_of_uploads(self):
        cases = [
            # convert, content type, Slug, expected title, expected kind
            (True, "application/msword", RESUME_SLUG, "Résumé.doc", "document"),
            (False, "application/msword", RESUME_SLUG, "Résumé.doc.", "file"),
            (False, "application/octet-stream", "R%C3%A9sum%C3%A9.doc", "Résumé.doc", "file"),
            (True, "text/plain", "notes.txt.", "notes.txt", "document"),
            (True, "application/rtf", "a%20b.rtf.", "a b.rtf", "document"),
            (True, "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
             "x.docx.", "x.docx", "document"),
            (True, "text/csv", "data.csv.", "data.csv", "spreadsheet"),
            (True, "application/x-vnd.oasis.opendocument.spreadsheet", "s.ods.", "s.ods",
             "spreadsheet"),
            (True, "application/vnd.ms-powerpoint", "talk.pps.", "talk.pps", "presentation"),
            (True, "application/pdf", "paper.pdf.", "paper.pdf", "pdf"),
            (False, "application/pdf", "paper.pdf", "paper.pdf", "pdf"),
            (False, "application/octet-stream", "scan.PDF", "scan.PDF", "pdf"),
            (True, "text/plain", "README", "README", "document"),
            (True, "text/plain", "a+b%2Bc.txt.", "a+b+c.txt", "document"),
        ]
        for n, (convert, ctype, slug, title, kind) in enumerate(cases):
            with self.subTest(slug=slug, convert=convert, type=ctype):
                data = os.urandom(n * 100)
                r = self.upload(data, ctype, slug, convert=convert)
                self.assertEqual(r.status, 201, r.body)
                entry = r.xml()
                self.assertEqual(entry.tag, ATOM + "entry")
                self.assertEqual(entry.findtext(ATOM + "title"), title)
                self.assertTrue(entry.findtext(GD + "resourceId").startswith(kind + ":"))
                doc = self.emulator.state()["documents"][-1]
                self.assertEqual((doc["title"], doc["kind"], doc["size"], doc["sha256"],
                                  doc["contentType"], doc["parents"]),
                                 (title, kind, len(data), sha256(data), ctype, []))

    def test_types_the_service_does_not_convert_get_415(self):
        for ctype in ("application/octet-stream", "image/jpeg", "application/zip"):
            with self.subTest(ctype):
                r = self.upload(b"\xff\xd8 not converted", ctype, "photo.jpg.")
                self.assertEqual(r.status, 415)
                code, reason = r.error()
                self.assertEqual(code, "UnsupportedMediaType")
                self.assertTrue(reason)
        self.assertEqual(self.emulator.state()["documents"], [])
        leftovers = [n for n in os.listdir(os.path.join(self.emulator.data_dir, "blobs"))]
        self.assertEqual(leftovers, [])

    def test_upload_into_a_folder_and_download_the_same_bytes(self):
        folder = self.emulator.add_folder("Target")
        data = os.urandom(3 * 1024 * 1024 + 17)
        r = self.upload(data, "application/octet-stream", "blob.bin", folder, convert=False)
        self.assertEqual(r.status, 201)

        listed = entries(self.emulator.feed_pages(
            "/feeds/default/private/full/folder%3A" + folder + "/contents", self.token)[0][1])
        self.assertEqual([(e["title"], e["contentType"]) for e in listed],
                         [("blob.bin", "application/octet-stream")])
        self.assertEqual(listed[0]["parents"],
                         ["https://%s/feeds/default/private/full/folder%%3A%s" % (
                             self.emulator.host, folder)])
        src = urllib.parse.urlsplit(listed[0]["contentSrc"])
        self.assertEqual((src.scheme, src.netloc), ("https", self.emulator.host))

        got = self.get(src.path)
        self.assertEqual(got.status, 200)
        self.assertEqual(got.headers["Content-Length"], str(len(data)))
        self.assertEqual(got.headers["Content-Type"], "application/octet-stream")
        self.assertEqual(sha256(got.body), sha256(data))
        self.assertEqual(self.emulator.state()["documents"][0]["sha256"], sha256(data))
        with open(os.path.join(self.emulator.data_dir, "blobs", listed[0]["resourceId"][5:]),
                  "rb") as f:
            self.assertEqual(sha256(f.read()), sha256(data))

    def test_empty_upload_is_an_empty_document(self):
        r = self.upload(None, "text/plain", "empty.txt.")
        self.assertEqual(r.status, 201)
        doc_id = r.xml().findtext(GD + "resourceId").split(":", 1)[1]
        got = self.get("/download/" + doc_id)
        self.assertEqual((got.status, got.headers["Content-Length"], got.body), (200, "0", b""))

    def test_upload_into_an_unknown_folder_is_404(self):
        r = self.upload(b"data", "text/plain", "a.txt.", "nosuchfolder")
        self.assertEqual(r.status, 404)
        self.assertEqual(self.emulator.state()["documents"], [])

    def test_chunked_upload_body(self):
        data = os.urandom(200000)
        conn = self.emulator.connection()
        try:
            conn.putrequest("POST", "/feeds/default/private/full?convert=false")
            for name, value in (("Authorization", "GoogleLogin auth=" + self.token),
                                ("GData-Version", "3.0"), ("Slug", "c.bin"),
                                ("Content-Type", "application/octet-stream"),
                                ("Transfer-Encoding", "chunked")):
                conn.putheader(name, value)
            conn.endheaders()
            for i in range(0, len(data), 65536):
                piece = data[i:i + 65536]
                conn.send(b"%x\r\n%s\r\n" % (len(piece), piece))
            conn.send(b"0\r\n\r\n")
            self.assertEqual(conn.getresponse().status, 201)
        finally:
            conn.close()
        self.assertEqual(self.emulator.state()["documents"][0]["sha256"], sha256(data))
