"""The all-folders feed and the folder contents feed: entry shapes and paging."""

from .support import ATOM, CONSTANTS, EmulatorTestCase, entries, next_link

FOLDERS = "/feeds/default/private/full/-/folder"


def contents(folder):
    return "/feeds/default/private/full/folder%3A" + folder + "/contents"


class FeedTests(EmulatorTestCase):
    page_size = 2

    def setUp(self):
        super().setUp()
        self.base = "https://" + self.emulator.host
        self.id_prefix = self.base + CONSTANTS["folderIdPath"]
        self.link_prefix = self.base + CONSTANTS["folderLinkPath"]

    def assert_paged(self, pages, expected_sizes):
        """Pages of the given sizes; a next link on every page but the last."""
        self.assertEqual([len(root.findall(ATOM + "entry")) for _, root in pages], expected_sizes)
        for n, (response, root) in enumerate(pages):
            self.assertEqual(response.status, 200)
            self.assertTrue(response.headers["Content-Type"].startswith("application/atom+xml"))
            self.assertEqual(next_link(root) is not None, n < len(pages) - 1)
            raw = response.body
            self.assertTrue(raw.startswith(b'<?xml version="1.0" encoding="UTF-8"?>'))
            # Tag names as written: Atom unprefixed, gd with its own prefix, nothing invented.
            self.assertIn(b'<feed xmlns="%s"' % CONSTANTS["atomNamespace"].encode(), raw)
            self.assertNotIn(b"ns0:", raw)
            if expected_sizes[n]:
                self.assertIn(b"<gd:resourceId>", raw)

    def test_folder_feed_lists_every_folder_over_pages(self):
        top = self.emulator.add_folder("Docs")
        twin = self.emulator.add_folder("Docs")            # equal sibling titles
        inner = self.emulator.add_folder("Work & <Play>", top)
        orphan = self.emulator.add_folder("Lost", "gone", allowMissingParent=True)
        deep = self.emulator.add_folder("Ünïcode", inner)
        self.emulator.add_document("not a folder.doc", b"x", parent=top)

        pages = self.emulator.feed_pages(FOLDERS, self.token)
        self.assert_paged(pages, [2, 2, 1])
        got = [e for _, root in pages for e in entries(root)]
        expected = [(top, "Docs", []), (twin, "Docs", []), (inner, "Work & <Play>", [top]),
                    (orphan, "Lost", ["gone"]), (deep, "Ünïcode", [inner])]
        self.assertEqual(len(got), len(expected))
        for e, (fid, title, parents) in zip(got, expected):
            with self.subTest(title):
                self.assertEqual(e["id"], self.id_prefix + fid)
                self.assertEqual(e["title"], title)
                self.assertEqual(e["parents"], [self.link_prefix + p for p in parents])
                self.assertEqual(e["resourceId"], "folder:" + fid)
                self.assertIn((CONSTANTS["kindScheme"], CONSTANTS["folderTerm"]), e["terms"])
                self.assertEqual(e["contentSrc"], self.link_prefix + fid + "/contents")

    def test_contents_feed_lists_documents_and_subfolders_directly_inside(self):
        folder = self.emulator.add_folder("Target")
        other = self.emulator.add_folder("Other")
        made = [
            ("a.doc", self.emulator.add_document("a.doc", b"1", "document", folder)),
            ("Sub", self.emulator.add_folder("Sub", folder)),
            ("b.pdf", self.emulator.add_document("b.pdf", b"22", "pdf", folder,
                                                 contentType="application/pdf")),
            ("c.bin", self.emulator.add_document("c.bin", b"333", "file", folder)),
            ("d.xls", self.emulator.add_document("d.xls", b"4444", "spreadsheet", folder)),
        ]
        self.emulator.add_document("elsewhere.doc", b"5", "file", other)
        self.emulator.add_document("top.doc", b"6", "file")

        pages = self.emulator.feed_pages(contents(folder), self.token)
        self.assert_paged(pages, [2, 2, 1])
        got = [e for _, root in pages for e in entries(root)]
        self.assertEqual([e["title"] for e in got], [t for t, _ in made])
        kinds = {"a.doc": "document", "Sub": "folder", "b.pdf": "pdf", "c.bin": "file",
                 "d.xls": "spreadsheet"}
        for e, (title, item_id) in zip(got, made):
            with self.subTest(title):
                kind = kinds[title]
                self.assertEqual(e["resourceId"], kind + ":" + item_id)
                self.assertEqual(e["id"], self.base + "/feeds/id/%s%%3A%s" % (kind, item_id))
                self.assertEqual(e["parents"], [self.link_prefix + folder])
                self.assertIn((CONSTANTS["kindScheme"],
                               "http://schemas.google.com/docs/2007#" + kind), e["terms"])
                self.assertTrue(e["contentSrc"].startswith(self.base + "/"))
        self.assertEqual(got[2]["contentType"], "application/pdf")

        # The top level holds exactly the items without a parent.
        top = [e for _, root in self.emulator.feed_pages(contents("root"), self.token)
               for e in entries(root)]
        self.assertEqual([e["title"] for e in top], ["Target", "Other", "top.doc"])
        self.assertTrue(all(e["parents"] == [] for e in top))

    def test_empty_feeds_are_one_page_without_next_link(self):
        for path in (FOLDERS, contents("root")):
            with self.subTest(path):
                pages = self.emulator.feed_pages(path, self.token)
                self.assert_paged(pages, [0])

    def test_page_size_follows_the_configuration(self):
        for n in range(5):
            self.emulator.add_folder("F%d" % n)
        for size, expected in ((1, [1] * 5), (5, [5]), (100, [5])):
            with self.subTest(size=size):
                self.emulator.control("POST", "/config", {"pageSize": size})
                self.assert_paged(self.emulator.feed_pages(FOLDERS, self.token), expected)

    def test_unknown_folder_is_404_with_an_errors_document(self):
        doc = self.emulator.add_document("a.doc", b"x")
        for folder in ("nosuchfolder", doc):
            with self.subTest(folder):
                r = self.get(contents(folder))
                self.assertEqual(r.status, 404)
                code, reason = r.error()
                self.assertTrue(code)

    def test_entries_link_to_their_page_in_a_browser(self):
        folder = self.emulator.add_folder("F")
        doc = self.emulator.add_document("d.doc", b"x", "document", folder)
        for path, expected in ((contents("root"), "/folderview?id=" + folder),
                               (contents(folder), "/document/d/%s/edit" % doc)):
            with self.subTest(path):
                entry = self.get(path).xml().find(ATOM + "entry")
                links = [(l.get("type"), l.get("href")) for l in entry.findall(ATOM + "link")
                         if l.get("rel") == "alternate"]
                self.assertEqual(links, [("text/html", self.base + expected)])
