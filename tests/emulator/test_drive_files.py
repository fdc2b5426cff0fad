"""The Drive side's files: the search filter, paging, folders, metadata, multipart
uploads, conversion and download, and what the overview page and the request log
show of them."""

import hashlib
import json
import os
import urllib.parse

from .support import ALICE, FOLDER_TYPE, DriveTestCase

DOC_TYPE = "application/vnd.google-apps.document"


class DriveFileTests(DriveTestCase):

    def test_filter_table_against_a_small_tree(self):
        work = self.add_file("Work", mime=FOLDER_TYPE)
        add = self.add_file
        ids = {
            "Work": work,
            "report.pdf": add("report.pdf", work, "application/pdf"),
            "quinn's paper\\essay": add("quinn's paper\\essay", work, "text/plain"),
            "Hello World.txt": add("Hello World.txt", "root", "text/plain"),
            "HelloWorld.txt": add("HelloWorld.txt", "root", "text/plain"),
            "old.pdf": add("old.pdf", work, "application/pdf", trashed=True),
            "Inner": add("Inner", work, FOLDER_TYPE),
        }
        root = self.emulator.control("GET", "/drive/state?account=" + ALICE[0])["root"]
        cases = [
            ("'%s' in parents" % work, ["report.pdf", "quinn's paper\\essay", "old.pdf", "Inner"]),
            ("'%s' in parents and trashed = false" % work,
             ["report.pdf", "quinn's paper\\essay", "Inner"]),
            ("'root' in parents", ["Work", "Hello World.txt", "HelloWorld.txt"]),
            ("'%s' in parents" % root, ["Work", "Hello World.txt", "HelloWorld.txt"]),
            ("mimeType = '%s'" % FOLDER_TYPE, ["Work", "Inner"]),
            ("mimeType != '%s' and not trashed = true" % FOLDER_TYPE,
             ["report.pdf", "quinn's paper\\essay", "Hello World.txt", "HelloWorld.txt"]),
            (r"name = 'quinn\'s paper\\essay'", ["quinn's paper\\essay"]),
            ("name = 'report.PDF'", []),
            ("name contains 'hello'", ["Hello World.txt", "HelloWorld.txt"]),
            ("name contains 'World'", ["Hello World.txt"]),
            ("name contains 'pap' and '%s' in parents" % work, ["quinn's paper\\essay"]),
            ("mimeType contains 'pdf' and trashed = false", ["report.pdf"]),
            ("(name = 'old.pdf' or name = 'Inner') and trashed != true", ["Inner"]),
            ("name = 'Inner' or name = 'Work' and trashed = true", ["Inner"]),
            ("not (name = 'Work' or '%s' in parents)" % work,
             ["Hello World.txt", "HelloWorld.txt"]),
            ("  ", list(ids)),
        ]
        order = list(ids)
        for q, expected in cases:
            with self.subTest(q=q):
                got = self.api_json("GET", "/drive/v3/files?pageSize=1000&fields=files(name)&q="
                                    + urllib.parse.quote(q))
                self.assertEqual([f["name"] for f in got["files"]],
                                 sorted(expected, key=order.index))
        for q in ("name = ", "name = 'x", "name == 'x'", "size = '1'", "trashed = 'no'",
                  "'x' in name", "name = 'a' and", "(name = 'a'", "name contains true",
                  r"name = 'a\b'", "name = 'a' or or name = 'b'"):
            with self.subTest(bad=q):
                r = self.api("GET", "/drive/v3/files?q=" + urllib.parse.quote(q))
                self.assertEqual(self.drive_error(r), (400, "invalid"))

    def test_paging_follows_tokens_through_short_and_empty_pages(self):
        folder = self.add_file("Many", mime=FOLDER_TYPE)
        names = ["f%02d" % n for n in range(23)]
        self.emulator.control("POST", "/drive/files", [
            dict(account=ALICE[0], name=n, parent=folder) for n in names])
        self.add_file("elsewhere")
        q = urllib.parse.quote("'%s' in parents and trashed = false" % folder)

        def pages(size):
            seen, sizes, token = [], [], None
            while True:
                path = "/drive/v3/files?fields=nextPageToken,files(id,name)&pageSize=%d&q=%s" % (
                    size, q)
                if token:
                    path += "&pageToken=" + token
                page = self.api_json("GET", path)
                sizes.append(len(page["files"]))
                seen += [f["name"] for f in page["files"]]
                token = page.get("nextPageToken")
                if not token:
                    return seen, sizes
        self.assertEqual(pages(10), (names, [10, 10, 3]))
        self.emulator.control("POST", "/drive/config", {"listPageLimit": 4})
        self.emulator.add_fault(method="GET", path="pageToken", emptyPage=True)
        seen, sizes = pages(10)
        self.assertEqual(seen, names)
        self.assertEqual(sizes, [4, 0, 4, 4, 4, 4, 3])
        first = self.api_json("GET", "/drive/v3/files?pageSize=2&q=" + q)
        r = self.api("GET", "/drive/v3/files?pageSize=2&pageToken=" + first["nextPageToken"])
        self.assertEqual(self.drive_error(r), (400, "invalid"), "a token belongs to its query")
        for size in (0, 1001, "x"):
            self.assertEqual(self.api("GET", "/drive/v3/files?pageSize=%s" % size).status, 400)
        self.assertEqual(set(first), {"kind", "incompleteSearch", "nextPageToken", "files"})
        self.assertEqual(set(first["files"][0]), {"kind", "id", "name", "mimeType"})


    def test_folders_metadata_and_the_root_alias(self):
        root = self.api_json("GET", "/drive/v3/files/root?fields=id,name,mimeType")
        self.assertEqual(root["mimeType"], FOLDER_TYPE)
        made = self.api_json("POST", "/drive/v3/files?fields=id,name,parents,mimeType",
                             {"name": "Reports", "mimeType": FOLDER_TYPE})
        self.assertEqual(made["parents"], [root["id"]])
        twin = self.api_json("POST", "/drive/v3/files", {
            "name": "Reports", "mimeType": FOLDER_TYPE, "parents": ["root"]})
        self.assertNotEqual(twin["id"], made["id"], "names need not be unique")
        inner = self.api_json("POST", "/drive/v3/files?fields=*", {
            "name": "Q1", "mimeType": FOLDER_TYPE, "parents": [made["id"]]})
        self.assertEqual((inner["parents"], inner["trashed"], inner["kind"]),
                         ([made["id"]], False, "drive#file"))
        got = self.api_json("GET", "/drive/v3/files/%s?fields=name,parents" % inner["id"])
        self.assertEqual(got, {"name": "Q1", "parents": [made["id"]]})
        self.assertEqual(self.drive_error(self.api("GET", "/drive/v3/files/nothing")),
                         (404, "notFound"))
        r = self.api("POST", "/drive/v3/files", '{"name": "x", "parents": ["nothing"]}',
                     {"Content-Type": "application/json"})
        self.assertEqual(self.drive_error(r), (404, "notFound"))
        self.assertEqual(self.api("GET", "/drive/v3/files?fields=files(id").status, 400)

        parent = "root"
        for _ in range(100):
            parent = self.emulator.control("POST", "/drive/files", {
                "account": ALICE[0], "name": "d", "mimeType": FOLDER_TYPE,
                "parent": parent})["id"]
        r = self.api("POST", "/drive/v3/files", '{"name": "deep", "mimeType": "%s", '
                     '"parents": ["%s"]}' % (FOLDER_TYPE, parent),
                     {"Content-Type": "application/json"})
        self.assertEqual(self.drive_error(r), (403, "myDriveHierarchyDepthLimitExceeded"))

    def test_about_honours_fields_and_counts_usage(self):
        self.assertEqual(self.drive_error(self.api("GET", "/drive/v3/about")), (400, "required"))
        self.add_file("a", data=b"x" * 1000)
        about = self.api_json("GET", "/drive/v3/about?fields=*")
        self.assertEqual(set(about), {"kind", "user", "storageQuota", "importFormats",
                                      "maxImportSizes", "maxUploadSize"})
        self.assertEqual(about["storageQuota"]["usage"], "1000")
        self.assertIn(DOC_TYPE, about["importFormats"]["application/msword"])
        self.assertEqual(about["maxUploadSize"], "5497558138880")
        part = self.api_json("GET", "/drive/v3/about?fields=storageQuota(limit),maxImportSizes")
        self.assertEqual(set(part), {"storageQuota", "maxImportSizes"})
        self.assertEqual(set(part["storageQuota"]), {"limit"})

    def test_multipart_upload_download_and_conversion(self):
        folder = self.add_file("In", mime=FOLDER_TYPE)
        data = os.urandom(300000) + b"\r\n--not-the-boundary\r\n"
        r = self.multipart({"name": "scan.pdf", "parents": [folder]}, data, "application/pdf",
                           fields="id,name,mimeType,size,md5Checksum,parents")
        self.assertEqual(r.status, 200, r.body)
        meta = json.loads(r.body)
        self.assertEqual(meta, {"id": meta["id"], "name": "scan.pdf",
                                "mimeType": "application/pdf", "size": str(len(data)),
                                "md5Checksum": hashlib.md5(data).hexdigest(),
                                "parents": [folder]})
        got = self.api("GET", "/drive/v3/files/%s?alt=media" % meta["id"])
        self.assertEqual((got.status, got.headers["Content-Type"], got.body),
                         (200, "application/pdf", data))

        r = self.multipart({"name": "notes", "mimeType": DOC_TYPE}, b"plain words",
                           "text/plain", fields="id,mimeType,md5Checksum,size")
        converted = json.loads(r.body)
        self.assertEqual((r.status, converted["mimeType"]), (200, DOC_TYPE))
        self.assertNotIn("md5Checksum", converted)
        self.assertNotIn("size", converted)
        r = self.api("GET", "/drive/v3/files/%s?alt=media" % converted["id"])
        self.assertEqual(self.drive_error(r), (403, "fileNotDownloadable"))
        r = self.multipart({"name": "zip", "mimeType": DOC_TYPE}, b"PK", "application/zip")
        self.assertEqual(self.drive_error(r), (400, "badRequest"))
        state = self.emulator.control("GET", "/drive/state?account=" + ALICE[0])
        self.assertEqual([(f["name"], f["sourceType"]) for f in state["files"][1:]],
                         [("scan.pdf", None), ("notes", "text/plain")])

    def test_overview_page_and_request_log_show_the_drive_side(self):
        folder = self.add_file("Drive <folder>", mime=FOLDER_TYPE)
        self.add_file("inside & more.txt", folder, "text/plain", b"x" * 2048)
        self.emulator.control("POST", "/log/clear")
        self.api_json("GET", "/drive/v3/files?q=trashed%20%3D%20false")
        page = self.emulator.request("GET", "/").body.decode("utf-8")
        for text in (ALICE[0], "Drive &lt;folder&gt;", "inside &amp; more.txt", "2048 bytes"):
            self.assertIn(text, page)
        self.assertLess(page.index("Drive &lt;folder&gt;"), page.index("inside &amp;"))
        log = self.emulator.control("GET", "/log")
        self.assertEqual((log[0]["method"], log[0]["path"], log[0]["status"]),
                         ("GET", "/drive/v3/files?q=trashed%20%3D%20false", 200))
        self.assertEqual(log[0]["headers"]["Authorization"], "Bearer " + self.access)
