"""ClientLogin and the authorization every other request needs."""

from .support import ALICE, BOB, CONSTANTS, EmulatorTestCase, form, login_form

FORM_TYPE = {"Content-Type": "application/x-www-form-urlencoded"}


class LoginTests(EmulatorTestCase):
    accounts = (ALICE, BOB)

    def login(self, body):
        return self.emulator.request("POST", "/accounts/ClientLogin", body, FORM_TYPE)

    def test_correct_login_gives_a_token_that_opens_the_feeds(self):
        # The client encodes a space as %20, '+' and '@' as %2B and %40 and other
        # letters as UTF-8 bytes; a form may also carry a space as '+'.
        bodies = {
            "client encoding": login_form(*BOB),
            "plus for space": login_form(*ALICE).replace("%20", "+"),
            "e-mail in other case": login_form(ALICE[0].upper(), ALICE[1]),
        }
        tokens = set()
        for name, body in bodies.items():
            with self.subTest(name):
                r = self.login(body)
                self.assertEqual(r.status, 200, r.body)
                self.assertTrue(r.headers["Content-Type"].startswith("text/plain"))
                lines = r.body.decode("ascii").split("\n")
                self.assertEqual([l.split("=", 1)[0] for l in lines], ["SID", "LSID", "Auth", ""])
                token = lines[2][len("Auth="):]
                self.assertRegex(token, r"^[A-Za-z0-9_-]{20,}$")
                tokens.add(token)
                feed = self.emulator.request("GET", "/feeds/default/private/full/-/folder",
                                             token=token)
                self.assertEqual(feed.status, 200)
        self.assertEqual(len(tokens), len(bodies), "every login issues a fresh token")

    def test_tokens_belong_to_their_account(self):
        bob = self.emulator.login(*BOB)
        self.emulator.add_folder("Alice's")
        feed = self.emulator.request("GET", "/feeds/default/private/full/-/folder", token=bob)
        self.assertNotIn(b"Alice", feed.body)

    def test_revoked_tokens_are_refused_and_a_new_login_works_again(self):
        folders = "/feeds/default/private/full/-/folder"
        self.assertEqual(self.emulator.control("POST", "/tokens/revoke"), {"ok": True})
        r = self.get(folders)
        self.assertEqual((r.status, r.error()[0]), (401, "TokenInvalid"))
        type(self).token = self.emulator.login()
        self.assertEqual(self.get(folders).status, 200)

    def test_refused_logins(self):
        fields = dict(accountType="HOSTED_OR_GOOGLE", service="writely", Email=ALICE[0],
                      Passwd=ALICE[1], source=CONSTANTS["userAgent"])
        cases = [
            ("wrong password", form(**dict(fields, Passwd="wrong")), 403,
             "Error=BadAuthentication\n"),
            ("empty password", form(**dict(fields, Passwd="")), 403, "Error=BadAuthentication\n"),
            ("unknown account", form(**dict(fields, Email="eve@example.com")), 403,
             "Error=BadAuthentication\n"),
            ("another service", form(**dict(fields, service="wise")), 400, "Error=BadRequest\n"),
            ("not UTF-8", form(**fields).replace("Passwd=", "Passwd=%FF"), 400,
             "Error=BadRequest\n"),
        ] + [
            ("missing " + name, form(**{k: v for k, v in fields.items() if k != name}), 400,
             "Error=BadRequest\n") for name in fields
        ]
        for name, body, status, reply in cases:
            with self.subTest(name):
                r = self.login(body)
                self.assertEqual((r.status, r.body.decode()), (status, reply))

    def test_requests_without_valid_authorization_get_401_with_an_errors_document(self):
        good = {"Authorization": "GoogleLogin auth=" + self.token, "GData-Version": "3.0"}
        header_cases = {
            "no headers": {},
            "no Authorization": {"GData-Version": "3.0"},
            "unknown token": dict(good, Authorization="GoogleLogin auth=notissued"),
            "other scheme": dict(good, Authorization="Bearer " + self.token),
            "no GData-Version": {"Authorization": good["Authorization"]},
            "GData-Version 2.0": dict(good, **{"GData-Version": "2.0"}),
        }
        doc = self.emulator.add_document("a.txt", b"abc")
        requests = [
            ("GET", "/feeds/default/private/full/-/folder", None, {}),
            ("GET", "/feeds/default/private/full/folder%3Aroot/contents", None, {}),
            ("GET", "/download/" + doc, None, {}),
            ("POST", "/feeds/default/private/full?convert=false", b"data",
             {"Content-Type": "text/plain", "Slug": "x.txt"}),
        ]
        for case, headers in header_cases.items():
            for method, path, body, extra in requests:
                with self.subTest(case, path=path):
                    r = self.emulator.request(method, path, body, dict(headers, **extra))
                    self.assertEqual(r.status, 401)
                    self.assertEqual(r.headers["Content-Type"],
                                     "application/vnd.google.gdata.error+xml")
                    code, reason = r.error()
                    self.assertTrue(code and reason)
        self.assertEqual(len(self.emulator.state()["documents"]), 1, "nothing was uploaded")
