"""The Drive side's files: the search filter, paging, folders, metadata, multipart
uploads, conversion and download, and what the overview page and the request log
show of them."""

import hashlib
import json
import os
import urllib.parse

from .support import ALICE, FOLDER_TYPE, DriveTestCase

DOC_TYPE = "application/vnd.google-apps.document"
SHORTCUT_TYPE = "application/vnd.google-apps.shortcut"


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

    def test_trash_move_rename_and_delete(self):
        a = self.add_file("A", mime=FOLDER_TYPE)
        b = self.add_file("B", mime=FOLDER_TYPE)
        inner = self.add_file("inner", a, FOLDER_TYPE)
        doc = self.add_file("doc.txt", inner, "text/plain", b"words")

        def tree():
            """name -> (parent's name, trashed, explicitlyTrashed)"""
            listed = self.api_json("GET", "/drive/v3/files?fields=files(id,name,parents,"
                                          "trashed,explicitlyTrashed)")["files"]
            names = {f["id"]: f["name"] for f in listed}
            return {f["name"]: (names.get(f["parents"][0], "/"), f["trashed"],
                                f["explicitlyTrashed"]) for f in listed}

        def patch(file_id, change, query=""):
            return self.api("PATCH", "/drive/v3/files/%s?fields=name,parents%s" % (file_id, query),
                            json.dumps(change), {"Content-Type": "application/json"})

        self.assertEqual(patch(a, {"trashed": True}).status, 200)
        self.assertEqual(tree(), {"A": ("/", True, True), "B": ("/", False, False),
                                  "inner": ("A", True, False), "doc.txt": ("inner", True, False)})
        patch(doc, {"trashed": True})
        patch(a, {"trashed": False})
        self.assertEqual(tree()["inner"], ("A", False, False))
        self.assertEqual(tree()["doc.txt"], ("inner", True, True), "trashed on its own stays")
        r = patch(inner, {"name": "moved"}, "&addParents=%s&removeParents=%s" % (b, a))
        self.assertEqual(json.loads(r.body), {"name": "moved", "parents": [b]})
        refused = [
            (b, {}, "&addParents=%s&removeParents=root" % inner, (400, "badRequest")),  # a cycle
            (doc, {}, "&addParents=%s" % a, (400, "badRequest")),           # a second parent
            (doc, {"parents": [a]}, "", (403, "fieldNotWritable")),
            ("root", {"name": "x"}, "", (403, "insufficientFilePermissions")),
            ("nothing", {"name": "x"}, "", (404, "notFound")),
        ]
        for file_id, change, query, error in refused:
            with self.subTest(change=change, query=query):
                self.assertEqual(self.drive_error(patch(file_id, change, query)), error)

        # Another client of the account renames, moves and restores.
        self.emulator.control("POST", "/drive/files/change", {
            "id": doc, "name": "r_1.txt", "parent": a, "trashed": False})
        self.emulator.control("POST", "/drive/files/change", {"id": "nothing"}, expect=404)
        self.assertEqual(tree(), {"A": ("/", False, False), "B": ("/", False, False),
                                  "moved": ("B", False, False), "r_1.txt": ("A", False, False)})
        self.assertEqual(self.api_json("GET", "/drive/v3/about?fields=storageQuota")[
            "storageQuota"]["usage"], "5")

        r = self.api("DELETE", "/drive/v3/files/" + b)
        self.assertEqual((r.status, r.body), (204, b""))
        self.assertEqual(sorted(tree()), ["A", "r_1.txt"])
        self.assertEqual(self.drive_error(self.api("DELETE", "/drive/v3/files/" + b)),
                         (404, "notFound"))
        self.assertEqual(self.emulator.control("POST", "/drive/files/delete", {"id": a}),
                         {"ids": [a, doc]})
        self.assertEqual(tree(), {})
        self.assertEqual(self.api_json("GET", "/drive/v3/about?fields=storageQuota")[
            "storageQuota"]["usage"], "0")
        self.assertEqual(os.listdir(os.path.join(self.emulator.data_dir, "drive", "blobs")), [])

    def test_generated_ids_name_new_files_once(self):
        got = self.api_json("GET", "/drive/v3/files/generateIds?count=3&space=drive")
        self.assertEqual((got["kind"], got["space"], len(set(got["ids"]))),
                         ("drive#generatedIds", "drive", 3))
        self.assertEqual(len(self.api_json("GET", "/drive/v3/files/generateIds")["ids"]), 10)
        folder_id, file_id, upload_id = got["ids"]
        folder = {"id": folder_id, "name": "F", "mimeType": FOLDER_TYPE}
        self.assertEqual(self.api_json("POST", "/drive/v3/files?fields=id", folder),
                         {"id": folder_id})
        r = self.multipart({"id": file_id, "name": "a.txt", "parents": [folder_id]}, b"a",
                           "text/plain", fields="id,parents")
        self.assertEqual(json.loads(r.body), {"id": file_id, "parents": [folder_id]})
        session = self.start_session({"id": upload_id, "name": "b.bin"}, 1)
        self.assertEqual(json.loads(self.put_chunk(session, b"b", 0, 1).body)["id"], upload_id)

        headers = {"Content-Type": "application/json"}
        again = [
            lambda: self.api("POST", "/drive/v3/files", json.dumps(folder), headers),
            lambda: self.multipart({"id": file_id, "name": "again"}, b"a", "text/plain"),
            lambda: self.api("POST", "/upload/drive/v3/files?uploadType=resumable",
                             json.dumps({"id": upload_id, "name": "again"}), headers),
        ]
        for n, create in enumerate(again):
            with self.subTest(way=n):
                self.assertEqual(self.drive_error(create()), (409, "fileIdInUse"))
        for query in ("count=0", "count=1001", "space=appDataFolder"):
            with self.subTest(query):
                r = self.api("GET", "/drive/v3/files/generateIds?" + query)
                self.assertEqual(self.drive_error(r), (400, "invalid"))
        r = self.api("POST", "/drive/v3/files", '{"id": "not an id", "name": "x"}', headers)
        self.assertEqual(self.drive_error(r), (400, "invalid"))
        state = self.emulator.control("GET", "/drive/state?account=" + ALICE[0])
        self.assertEqual([(f["id"], f["name"]) for f in state["files"]],
                         [(folder_id, "F"), (file_id, "a.txt"), (upload_id, "b.bin")])

    def test_order_by(self):
        self.add_file("b", data=b"bbb")
        self.add_file("C", data=b"c")
        self.add_file("a", data=b"aa")
        self.add_file("Z-folder", mime=FOLDER_TYPE)
        self.add_file("Y-folder", mime=FOLDER_TYPE)
        created = ["b", "C", "a", "Z-folder", "Y-folder"]
        cases = [
            ("", created),
            ("createdTime", created),
            ("createdTime desc", created[::-1]),
            ("name", ["a", "b", "C", "Y-folder", "Z-folder"]),
            ("name desc", ["Z-folder", "Y-folder", "C", "b", "a"]),
            ("folder,name", ["Y-folder", "Z-folder", "a", "b", "C"]),
            ("folder desc, createdTime desc", ["a", "C", "b", "Y-folder", "Z-folder"]),
            ("quotaBytesUsed desc", ["b", "a", "C", "Z-folder", "Y-folder"]),
            ("recency desc,name", ["a", "b", "C", "Y-folder", "Z-folder"]),
        ]
        listing = "/drive/v3/files?fields=nextPageToken,files(name)&orderBy="
        for order, expected in cases:
            with self.subTest(order):
                got = self.api_json("GET", listing + urllib.parse.quote(order))
                self.assertEqual([f["name"] for f in got["files"]], expected)
        first = self.api_json("GET", listing + "name&pageSize=3")
        second = self.api_json("GET", listing + "name&pageSize=3&pageToken=" +
                               first["nextPageToken"])
        self.assertEqual([f["name"] for f in first["files"] + second["files"]], cases[3][1])
        r = self.api("GET", listing + "createdTime&pageToken=" + first["nextPageToken"])
        self.assertEqual(self.drive_error(r), (400, "invalid"), "a token belongs to its order")
        for order in ("size", "name up"):
            with self.subTest(bad=order):
                r = self.api("GET", listing + urllib.parse.quote(order))
                self.assertEqual(self.drive_error(r), (400, "invalid"))

    def test_app_properties_are_kept_returned_and_searched(self):
        made = self.api_json("POST", "/drive/v3/files?fields=id,appProperties", {
            "name": "F", "mimeType": FOLDER_TYPE, "appProperties": {"kind": "mirror"}})
        self.assertEqual(made["appProperties"], {"kind": "mirror"})
        m = json.loads(self.multipart({"name": "m.txt", "appProperties": {
            "src": "C:/a/m.txt", "sha": "1"}}, b"m", "text/plain", fields="id").body)["id"]
        session = self.start_session({"name": "r.txt", "appProperties": {"src": "C:/a/r.txt"}}, 1)
        self.assertEqual(self.put_chunk(session, b"r", 0, 1).status, 200)
        self.add_file("plain")
        changed = self.api_json("PATCH", "/drive/v3/files/%s?fields=appProperties" % m,
                                {"appProperties": {"sha": "2", "src": None}})
        self.assertEqual(changed, {"appProperties": {"sha": "2"}})

        cases = [
            ("appProperties has { key='src' and value='C:/a/r.txt' }", ["r.txt"]),
            ("appProperties has {key='sha' and value='2'}", ["m.txt"]),
            ("appProperties has { key='src' and value='C:/a/m.txt' }", []),
            ("not appProperties has { key='kind' and value='mirror' } and trashed = false",
             ["m.txt", "r.txt", "plain"]),
        ]
        for q, expected in cases:
            with self.subTest(q):
                got = self.api_json("GET", "/drive/v3/files?q=" + urllib.parse.quote(q))
                self.assertEqual([f["name"] for f in got["files"]], expected)
        for q in ("appProperties has { key='a' }", "appProperties = 'a'",
                  "appProperties has { value='a' and key='b' }"):
            with self.subTest(bad=q):
                r = self.api("GET", "/drive/v3/files?q=" + urllib.parse.quote(q))
                self.assertEqual(self.drive_error(r), (400, "invalid"))
        self.assertNotIn("appProperties", self.api_json("GET", "/drive/v3/files/" + m))
        everything = self.api_json("GET", "/drive/v3/files/%s?fields=*" % made["id"])
        self.assertEqual(everything["appProperties"], {"kind": "mirror"})
        r = self.api("POST", "/drive/v3/files", '{"name": "x", "appProperties": {"n": 1}}',
                     {"Content-Type": "application/json"})
        self.assertEqual(self.drive_error(r), (400, "badRequest"))
        state = self.emulator.control("GET", "/drive/state?account=" + ALICE[0])
        self.assertEqual([f["appProperties"] for f in state["files"]],
                         [{"kind": "mirror"}, {"sha": "2"}, {"src": "C:/a/r.txt"}, {}])

    def test_shortcuts_and_view_links(self):
        target = self.add_file("Target", mime=FOLDER_TYPE)
        self.emulator.control("POST", "/drive/files", {"account": ALICE[0],
                                                       "shortcutTarget": target})
        made = self.api_json("POST", "/drive/v3/files?fields=name,mimeType,shortcutDetails", {
            "name": "Link", "mimeType": SHORTCUT_TYPE, "shortcutDetails": {"targetId": target}})
        details = {"targetId": target, "targetMimeType": FOLDER_TYPE}
        self.assertEqual(made, {"name": "Link", "mimeType": SHORTCUT_TYPE,
                                "shortcutDetails": details})
        q = urllib.parse.quote("mimeType = '%s'" % SHORTCUT_TYPE)
        listed = self.api_json("GET", "/drive/v3/files?fields=files(name,shortcutDetails)&q=" + q)
        self.assertEqual(listed["files"], [{"name": "Target", "shortcutDetails": details},
                                           {"name": "Link", "shortcutDetails": details}])
        headers = {"Content-Type": "application/json"}
        for body, error in (({"mimeType": SHORTCUT_TYPE}, (400, "badRequest")),
                            ({"mimeType": SHORTCUT_TYPE, "shortcutDetails": {
                                "targetId": "nothing"}}, (404, "notFound"))):
            with self.subTest(body):
                r = self.api("POST", "/drive/v3/files", json.dumps(body), headers)
                self.assertEqual(self.drive_error(r), error)
        self.emulator.control("POST", "/drive/files", {"account": ALICE[0],
                                                       "shortcutTarget": "nothing"}, expect=404)

        doc = self.add_file("doc.txt")
        base = "https://" + self.emulator.host
        for file_id, link in ((target, base + "/drive/folders/" + target),
                              (doc, base + "/file/d/%s/view" % doc)):
            got = self.api_json("GET", "/drive/v3/files/%s?fields=webViewLink" % file_id)
            self.assertEqual(got, {"webViewLink": link})

    def test_a_listing_without_order_follows_the_configured_order(self):
        for name in ("first", "second", "third"):
            self.add_file(name)
        listing = "/drive/v3/files?fields=files(name)"
        cases = [("creation", "", ["first", "second", "third"]),
                 ("newest", "", ["third", "second", "first"]),
                 ("newest", "&orderBy=createdTime", ["first", "second", "third"])]
        self.addCleanup(self.emulator.control, "POST", "/drive/config", {"listOrder": "creation"})
        for order, asked, expected in cases:
            with self.subTest(order + asked):
                self.emulator.control("POST", "/drive/config", {"listOrder": order})
                got = self.api_json("GET", listing + asked)
                self.assertEqual([f["name"] for f in got["files"]], expected)
        self.emulator.control("POST", "/drive/config", {"listOrder": "random"}, expect=400)

    def test_app_properties_within_the_documented_limits(self):
        cases = [({"k": "v" * 123}, 200), ({"k": "v" * 124}, 400),
                 ({"k\u00e9": "v" * 121}, 200), ({"k\u00e9": "v" * 122}, 400),
                 ({"p%d" % n: "v" for n in range(30)}, 200),
                 ({"p%d" % n: "v" for n in range(31)}, 400)]
        for properties, status in cases:
            with self.subTest(len(properties), size=max(len(k + v) for k, v in properties.items())):
                r = self.api("POST", "/drive/v3/files", json.dumps(
                    {"name": "p", "appProperties": properties}),
                    {"Content-Type": "application/json"})
                self.assertEqual(r.status, status, r.body)
