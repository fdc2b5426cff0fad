"""Folder creation by posting an Atom entry of the folder category, and folders and
documents that another client changes."""

import os

from .support import ATOM, CONSTANTS, GD, EmulatorTestCase, entries, folder_entry

ATOM_TYPE = {"Content-Type": "application/atom+xml"}


class FolderCreationTests(EmulatorTestCase):

    def assert_created(self, r, title, parent):
        self.assertEqual(r.status, 201, r.body)
        root = r.xml()
        self.assertEqual(root.tag, ATOM + "entry")
        self.assertIn(b"<entry xmlns=", r.body)
        prefix = "https://" + self.emulator.host + CONSTANTS["folderIdPath"]
        entry_id = root.findtext(ATOM + "id")
        self.assertTrue(entry_id.startswith(prefix), entry_id)
        new_id = entry_id[len(prefix):]
        self.assertRegex(new_id, r"^[A-Za-z0-9]+$")
        self.assertEqual(root.findtext(ATOM + "title"), title)
        self.assertEqual(root.findtext(GD + "resourceId"), "folder:" + new_id)
        folder = [f for f in self.emulator.state()["folders"] if f["id"] == new_id]
        self.assertEqual(folder, [dict(folder[0], title=title, parents=[parent] if parent else [])])
        return new_id

    def test_folders_are_created_at_the_top_and_inside_folders(self):
        top = self.assert_created(self.create_folder("Projects"), "Projects", None)
        inner = self.assert_created(self.create_folder("2024 & <Q1> Ω", top), "2024 & <Q1> Ω", top)
        # The same title again is another folder, as the service allows.
        again = self.assert_created(self.create_folder("2024 & <Q1> Ω", top), "2024 & <Q1> Ω", top)
        self.assertNotEqual(inner, again)
        # "root" names the top level too.
        self.assert_created(self.post("/feeds/default/private/full/folder%3Aroot/contents",
                                      folder_entry("Also top"), ATOM_TYPE), "Also top", None)

    def test_bodies_that_are_not_a_folder_entry_get_400(self):
        ns, scheme, term = CONSTANTS["atomNamespace"], CONSTANTS["kindScheme"], CONSTANTS["folderTerm"]
        decl = "<?xml version='1.0' encoding='UTF-8'?>"
        bodies = {
            "empty": "",
            "not XML": "folder please",
            "not well-formed": decl + '<entry xmlns="%s"><title>x</entry>' % ns,
            "a feed": decl + '<feed xmlns="%s"><category scheme="%s" term="%s"/>'
                             '<title>x</title></feed>' % (ns, scheme, term),
            "no namespace": decl + '<entry><category scheme="%s" term="%s"/><title>x</title>'
                                   '</entry>' % (scheme, term),
            "no category": decl + '<entry xmlns="%s"><title>x</title></entry>' % ns,
            "document category": decl + '<entry xmlns="%s"><category scheme="%s" term="%s"/>'
                                        '<title>x</title></entry>' % (
                                            ns, scheme, term.replace("folder", "document")),
            "no title": decl + '<entry xmlns="%s"><category scheme="%s" term="%s"/></entry>' % (
                ns, scheme, term),
        }
        for name, body in bodies.items():
            with self.subTest(name):
                r = self.post("/feeds/default/private/full", body.encode(), ATOM_TYPE)
                self.assertEqual(r.status, 400)
                code, reason = r.error()
                self.assertTrue(reason)
        self.assertEqual(self.emulator.state()["folders"], [])

    def test_unknown_parent_folder_is_404(self):
        r = self.create_folder("Child", "nosuchfolder")
        self.assertEqual(r.status, 404)
        self.assertTrue(r.error()[0])
        self.assertEqual(self.emulator.state()["folders"], [])


class OtherClientTests(EmulatorTestCase):
    """Another client of the account renames, moves and deletes between two requests."""

    def titles(self, folder):
        path = "/feeds/default/private/full/folder%3A" + folder + "/contents"
        return [e["title"] for _, root in self.emulator.feed_pages(path, self.token)
                for e in entries(root)]

    def test_renames_moves_and_deletes_show_in_the_feeds(self):
        top = self.emulator.add_folder("Top")
        other = self.emulator.add_folder("Other")
        inner = self.emulator.add_folder("Inner", top)
        doc = self.emulator.add_document("r.txt", b"r", parent=inner)
        change = lambda **body: self.emulator.control("POST", "/items/change", body)  # noqa
        change(id=inner, title="Renamed", parent=other)
        change(id=doc, title="r_1.txt")
        self.assertEqual((self.titles(top), self.titles(other), self.titles(inner)),
                         ([], ["Renamed"], ["r_1.txt"]))
        for body, status in (({"id": other, "parent": inner}, 400),     # inside itself
                             ({"id": "gone", "title": "x"}, 404),
                             ({"id": doc, "parent": "gone"}, 404)):
            with self.subTest(body):
                self.emulator.control("POST", "/items/change", body, expect=status)
        change(id=inner, parent=None)
        self.assertEqual(self.titles("root"), ["Top", "Other", "Renamed"])

        self.assertEqual(self.emulator.control("POST", "/items/delete", {"id": inner}),
                         {"ids": [inner, doc]})
        self.assertEqual([f["title"] for f in self.emulator.state()["folders"]], ["Top", "Other"])
        self.assertEqual(self.emulator.state()["documents"], [])
        self.assertEqual(self.get("/feeds/default/private/full/file%3A" + doc).status, 404)
        self.assertEqual(os.listdir(os.path.join(self.emulator.data_dir, "blobs")), [])
        self.emulator.control("POST", "/items/delete", {"id": inner}, expect=404)
