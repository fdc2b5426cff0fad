"""The private Apache of with-webdav.sh answers WebDAV the way a client will use it: folders
made one level at a time, files put and replaced, listings by PROPFIND, Basic authentication,
names of any script and punctuation. The statuses asserted here are Apache 2.4's own (mod_dav,
mod_dav_fs and mod_dir as Debian ships them)."""

import os
import re
import unittest
import urllib.parse

from tests.webdav.support import DavClient, server

SERVER = server()
SERVER_PATH = urllib.parse.urlsplit(SERVER["url"]).path
# mod_dav_fs's ETag, the same in getetag and in GET's header: the size and the modification
# time in microseconds, both in hex. It is weak (W/) while the file changed within the
# current second, then strong, so an If-Match with a just-made weak one never matches.
ETAG = re.compile(r'^(W/)?"[0-9a-f]+-[0-9a-f]+"$')


class ApacheWebDav(unittest.TestCase):
    def setUp(self):
        self.dav = DavClient(SERVER["url"], SERVER["user"], SERVER["password"])
        self.addCleanup(self.dav.close)
        # Every test works in a folder of its own on the one shared server.
        self.top = self._testMethodName + "/"
        self.assertEqual(self.dav.request("MKCOL", self.top).status, 201)

    def on_disk(self, relative):
        return os.path.join(SERVER["data"], self.top, relative)

    def stored(self, relative):
        with open(self.on_disk(relative), "rb") as f:
            return f.read()

    def test_folders_are_made_one_level_at_a_time(self):
        self.assertEqual(self.dav.request("PUT", self.top + "file", b"x").status, 201)
        cases = [
            ("new folder", "new/", 201),
            ("the same again", "new/", 405),
            ("parent missing", "missing/child/", 409),
            ("name of a file", "file", 405),
            ("below a file", "file/child/", 404),
            # mod_dir sends a folder's address without its slash to the one with it.
            ("existing folder without its slash", "new", 301),
        ]
        for what, name, status in cases:
            with self.subTest(what):
                self.assertEqual(self.dav.request("MKCOL", self.top + name).status, status)
        self.assertTrue(os.path.isdir(self.on_disk("new")))
        self.assertFalse(os.path.exists(self.on_disk("missing")))
        redirect = self.dav.request("MKCOL", self.top + "new")
        self.assertEqual(urllib.parse.urlsplit(redirect.headers["Location"]).path, self.dav.path(self.top + "new/"))

    def test_put_stores_replaces_and_keeps_a_taken_name_when_asked(self):
        first, second = os.urandom(3 << 20), b"shorter"
        self.assertEqual(self.dav.request("PUT", self.top + "a.bin", first).status, 201)
        self.assertEqual(self.stored("a.bin"), first)
        self.assertEqual(self.dav.request("PUT", self.top + "a.bin", second).status, 204)
        self.assertEqual(self.stored("a.bin"), second)
        self.assertEqual(self.dav.request("PUT", self.top + "a.bin", b"never", {"If-None-Match": "*"}).status, 412)
        self.assertEqual(self.stored("a.bin"), second)
        self.assertEqual(self.dav.request("PUT", self.top + "b.bin", b"new", {"If-None-Match": "*"}).status, 201)
        self.assertEqual(self.stored("b.bin"), b"new")

        self.assertEqual(self.dav.request("MKCOL", self.top + "folder/").status, 201)
        cases = [
            ("over a folder", "folder/", 409),
            ("over a folder, its slash left out", "folder", 301),
            ("into a missing folder", "missing/a.bin", 409),
            ("below a file", "a.bin/c.bin", 404),
        ]
        for what, name, status in cases:
            with self.subTest(what):
                self.assertEqual(self.dav.request("PUT", self.top + name, b"body").status, status)
        self.assertEqual(os.listdir(self.on_disk("folder")), [])
        self.assertFalse(os.path.exists(self.on_disk("missing")))

    def test_a_body_beyond_apaches_default_limit_of_1_gib_is_taken(self):
        # Without LimitRequestBody 0, 1 GiB passes and one byte more is refused with 413.
        self.assertEqual(self.dav.first_answer_to_put(self.top + "large.bin", (1 << 30) + 1), 100)

    def test_propfind_lists_a_folder_and_its_members(self):
        self.assertEqual(self.dav.request("MKCOL", self.top + "sub/").status, 201)
        self.assertEqual(self.dav.request("PUT", self.top + "f.txt", b"12345").status, 201)
        folder = self.dav.path(self.top)

        reply, members = self.dav.propfind(self.top, "0")
        self.assertEqual(reply.status, 207)
        self.assertEqual(list(members), [folder])
        self.assertTrue(members[folder].is_collection())
        # A folder has no length: that property comes back in a 404 propstat of its own.
        self.assertEqual(members[folder].props["getcontentlength"][0], 404)
        self.assertRegex(members[folder].found("getetag").text, ETAG)

        reply, members = self.dav.propfind(self.top, "1")
        self.assertEqual(reply.status, 207)
        self.assertEqual(set(members), {folder, folder + "sub/", folder + "f.txt"})
        self.assertTrue(members[folder + "sub/"].is_collection())
        file = members[folder + "f.txt"]
        self.assertFalse(file.is_collection())
        self.assertEqual(file.found("getcontentlength").text, "5")
        etag = file.found("getetag").text
        self.assertRegex(etag, ETAG)
        head = self.dav.request("HEAD", self.top + "f.txt")
        self.assertEqual(head.headers["ETag"].removeprefix("W/"), etag.removeprefix("W/"))
        self.assertEqual(self.dav.request("PUT", self.top + "f.txt", b"123456").status, 204)
        _, members = self.dav.propfind(self.top + "f.txt", "0")
        self.assertNotEqual(members[folder + "f.txt"].found("getetag").text, etag)

        # A whole tree is never listed at once (DavDepthInfinity off); no Depth means infinity.
        for depth in ("infinity", None):
            with self.subTest(depth=depth):
                headers = {"Depth": depth} if depth else {}
                self.assertEqual(self.dav.request("PROPFIND", self.top, headers=headers).status, 403)
        self.assertEqual(self.dav.propfind(self.top + "none/", "0")[0].status, 404)
        self.assertEqual(self.dav.propfind(self.top + "sub", "0")[0].status, 301)

    def test_a_wrong_password_is_refused_with_a_challenge(self):
        for what, password in [("wrong password", "not-" + SERVER["password"]), ("no password", "")]:
            with self.subTest(what):
                stranger = DavClient(SERVER["url"], SERVER["user"], password)
                self.addCleanup(stranger.close)
                reply, _ = stranger.propfind(self.top, "1")
                self.assertEqual(reply.status, 401)
                self.assertEqual(reply.headers["WWW-Authenticate"], 'Basic realm="Paperlift tests"')

    def test_names_are_stored_as_sent_and_listed_percent_encoded(self):
        # The name, and the last step of its href: Apache encodes each UTF-8 byte outside
        # letters, digits and !$&'()*+,-.:;=@_~ in lower-case hex, whatever the client sent.
        cases = [
            ("with space.txt", "with%20space.txt"),
            ("Grüße.txt", "Gr%c3%bc%c3%9fe.txt"),
            ("Отчёт.txt", "%d0%9e%d1%82%d1%87%d1%91%d1%82.txt"),
            ("報告.txt", "%e5%a0%b1%e5%91%8a.txt"),
            ("hash#1.txt", "hash%231.txt"),
            ("100%.txt", "100%25.txt"),
            ("it's.txt", "it's.txt"),
            ("a+b&c=d;e.txt", "a+b&c=d;e.txt"),
            ("folder with space/", "folder%20with%20space/"),
        ]
        for name, _ in cases:
            if name.endswith("/"):
                self.assertEqual(self.dav.request("MKCOL", self.top + name).status, 201, name)
            else:
                self.assertEqual(self.dav.request("PUT", self.top + name, name.encode()).status, 201, name)
        _, members = self.dav.propfind(self.top, "1")
        for name, href in cases:
            with self.subTest(name):
                self.assertIn(SERVER_PATH + self.top + href, members)
                self.assertEqual(urllib.parse.unquote(href), name)
                if name.endswith("/"):
                    self.assertTrue(os.path.isdir(self.on_disk(name)))
                else:
                    self.assertEqual(self.stored(name), name.encode())
        self.assertEqual(len(members), len(cases) + 1)

    def test_the_nextcloud_address_serves_the_same_folder(self):
        self.assertEqual(self.dav.request("PUT", self.top + "shared.txt", b"both").status, 201)
        nextcloud = DavClient(SERVER["nextcloud_url"], SERVER["user"], SERVER["password"])
        self.addCleanup(nextcloud.close)
        reply, members = nextcloud.propfind(self.top, "1")
        self.assertEqual(reply.status, 207)
        files = "/remote.php/dav/files/%s/" % SERVER["user"]
        self.assertEqual(set(members), {files + self.top, files + self.top + "shared.txt"})
        self.assertEqual(nextcloud.request("GET", self.top + "shared.txt").body, b"both")


if __name__ == "__main__":
    unittest.main()
