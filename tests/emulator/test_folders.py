"""Folder creation by posting an Atom entry of the folder category."""

from .support import ATOM, CONSTANTS, GD, EmulatorTestCase, folder_entry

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
