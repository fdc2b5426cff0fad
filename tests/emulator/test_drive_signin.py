"""The Drive side's desktop sign-in: authorization code with PKCE over a loopback
redirect, refresh, expiry and revocation."""

import html.parser
import json
import urllib.parse

from .support import (ALICE, BOB, CLIENT, Browser, DriveTestCase, LoopbackListener,
                      pkce_pair)


class FormReader(html.parser.HTMLParser):
    """The consent page's form: its action, hidden fields and buttons."""

    def __init__(self):
        super().__init__()
        self.action, self.fields, self.buttons = None, {}, []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.action = a["action"]
        elif tag == "input" and a.get("type") == "hidden":
            self.fields[a["name"]] = a["value"]
        elif tag == "button":
            self.buttons.append((a["name"], a["value"]))


class SignInTests(DriveTestCase):
    accounts = (ALICE, BOB)

    def test_signed_in_client_reaches_the_api_as_the_consenting_account(self):
        self.assertEqual((self.tokens["token_type"], self.tokens["expires_in"]), ("Bearer", 3599))
        self.assertTrue(self.tokens["refresh_token"])
        about = self.api_json("GET", "/drive/v3/about?fields=user(emailAddress)")
        self.assertEqual(about, {"user": {"emailAddress": ALICE[0]}})
        self.emulator.control("POST", "/drive/config", {"consentAccount": BOB[0]})
        bob = self.sign_in()["access_token"]
        about = self.api_json("GET", "/drive/v3/about?fields=user/emailAddress", token=bob)
        self.assertEqual(about["user"]["emailAddress"], BOB[0])

    def test_consent_page_names_client_and_account_and_its_buttons_decide(self):
        self.emulator.control("POST", "/drive/config", {"consent": "page"})
        for decision, expected in (("allow", "code"), ("deny", "error")):
            with self.subTest(decision):
                verifier, challenge = pkce_pair()
                listener = LoopbackListener()
                browser = Browser(self.emulator)
                try:
                    status, _, page, url = browser.open(self.auth_url(listener.redirect_uri,
                                                                      challenge))
                    self.assertEqual(status, 200)
                    text = page.decode("utf-8")
                    self.assertIn("Paperlift", text)
                    self.assertIn(ALICE[0], text)
                    form = FormReader()
                    form.feed(text)
                    self.assertEqual(form.buttons, [("decision", "allow"), ("decision", "deny")])
                    body = urllib.parse.urlencode(dict(form.fields, decision=decision))
                    status, _, _, _ = browser.open(urllib.parse.urljoin(url, form.action),
                                                   "POST", body)
                    listener.thread.join(5)
                finally:
                    listener.close()
                self.assertEqual(status, 200)
                self.assertEqual(listener.query["state"], "st4te")
                self.assertIn(expected, listener.query)
                if decision == "deny":
                    self.assertEqual(listener.query["error"], "access_denied")
                else:
                    status, _ = self.token_request(
                        grant_type="authorization_code", code=listener.query["code"],
                        code_verifier=verifier, client_id=CLIENT[0], client_secret=CLIENT[1],
                        redirect_uri=listener.redirect_uri)
                    self.assertEqual(status, 200)

    def test_refused_consent_redirects_with_access_denied(self):
        self.emulator.control("POST", "/drive/config", {"consent": "deny"})
        listener = LoopbackListener()
        try:
            Browser(self.emulator).open(self.auth_url(listener.redirect_uri, pkce_pair()[1]))
            listener.thread.join(5)
        finally:
            listener.close()
        self.assertEqual(listener.query, {"error": "access_denied", "state": "st4te"})

    def test_bad_authorization_requests(self):
        challenge = pkce_pair()[1]
        loopback = "http://127.0.0.1:5/"
        cases = [
            # request, status, where the refusal shows: a page, or the redirect's error
            (dict(client_id="unknown"), 401, "invalid_client"),
            (dict(redirect_uri="https://127.0.0.1:5/"), 400, "redirect_uri_mismatch"),
            (dict(redirect_uri="http://example.com:5/"), 400, "redirect_uri_mismatch"),
            (dict(redirect_uri="http://127.0.0.1/"), 400, "redirect_uri_mismatch"),
            (dict(code_challenge_method="plain"), 302, "invalid_request"),
            (dict(code_challenge=""), 302, "invalid_request"),
            (dict(response_type="token"), 302, "unsupported_response_type"),
        ]
        for change, status, error in cases:
            with self.subTest(change):
                url = self.auth_url(loopback, challenge)
                u = urllib.parse.urlsplit(url)
                params = dict(urllib.parse.parse_qsl(u.query), **change)
                r = self.emulator.request("GET", u.path + "?" + urllib.parse.urlencode(params))
                self.assertEqual(r.status, status)
                if status == 302:
                    query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(
                        r.headers["Location"]).query))
                    self.assertEqual(query, {"error": error, "state": "st4te"})
                else:
                    self.assertIn(error, r.body.decode())
        # Any loopback port is accepted.
        u = urllib.parse.urlsplit(self.auth_url("http://127.0.0.1:61234/x?a=b", challenge))
        r = self.emulator.request("GET", u.path + "?" + u.query)
        self.assertEqual(r.status, 302)
        self.assertTrue(r.headers["Location"].startswith("http://127.0.0.1:61234/x?a=b&"))

    def test_token_endpoint_checks_verifier_code_and_client(self):
        status, reply = self.sign_in(verifier_override="A" * 43)
        self.assertEqual((status, reply["error"]), (400, "invalid_grant"))
        cases = [
            (dict(grant_type="authorization_code", code="4/unknown", code_verifier="A" * 43,
                  client_id=CLIENT[0], client_secret=CLIENT[1], redirect_uri="http://127.0.0.1:1/"),
             400, "invalid_grant"),
            (dict(grant_type="refresh_token", refresh_token=self.tokens["refresh_token"],
                  client_id=CLIENT[0], client_secret="wrong"), 401, "invalid_client"),
            (dict(grant_type="password", client_id=CLIENT[0]), 400, "unsupported_grant_type"),
            (dict(grant_type="refresh_token", client_id=CLIENT[0]), 400, "invalid_request"),
        ]
        for fields, status, error in cases:
            with self.subTest(fields):
                self.assertEqual(self.token_request(**fields)[0], status)
                self.assertEqual(self.token_request(**fields)[1]["error"], error)

    def test_refresh_expiry_and_revocation(self):
        refresh = dict(grant_type="refresh_token", refresh_token=self.tokens["refresh_token"],
                       client_id=CLIENT[0], client_secret=CLIENT[1])
        self.emulator.control("POST", "/drive/tokens/expire", {})
        r = self.api("GET", "/drive/v3/about?fields=user")
        self.assertEqual(self.drive_error(r), (401, "authError"))
        self.assertIn("Bearer", r.headers["WWW-Authenticate"])
        self.emulator.control("POST", "/drive/config", {"tokenLifetime": 120})
        status, reply = self.token_request(**refresh)
        self.assertEqual((status, reply["expires_in"]), (200, 120))
        self.assertNotIn("refresh_token", reply)
        self.api_json("GET", "/drive/v3/about?fields=user", token=reply["access_token"])

        r = self.emulator.request("POST", "/revoke", "token=" + urllib.parse.quote(
            reply["access_token"]), {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual((r.status, json.loads(r.body)), (200, {}))
        self.assertEqual(self.api("GET", "/drive/v3/about?fields=user",
                                  token=reply["access_token"]).status, 401)
        self.assertEqual(self.token_request(**refresh), (400, {
            "error": "invalid_grant", "error_description": "Token has been expired or revoked."}))
        r = self.emulator.request("POST", "/revoke?token=gone")
        self.assertEqual(r.status, 400)
        self.assertEqual(self.api("GET", "/drive/v3/about?fields=user", token="").status, 401)

    def test_rotated_refresh_tokens_replace_the_one_used(self):
        self.emulator.control("POST", "/drive/config", {"rotateRefreshTokens": True})

        def refresh(token):
            return self.token_request(grant_type="refresh_token", refresh_token=token,
                                      client_id=CLIENT[0], client_secret=CLIENT[1])
        first = self.tokens["refresh_token"]
        status, reply = refresh(first)
        second = reply["refresh_token"]
        self.assertEqual(status, 200)
        self.assertNotEqual(second, first)
        self.assertEqual(refresh(first), (400, {
            "error": "invalid_grant", "error_description": "Token has been expired or revoked."}))
        grants = [g["refresh"] for g in self.emulator.control("GET", "/drive/grants")]
        self.assertIn(second, grants)
        self.assertNotIn(first, grants)
        for access in (self.access, reply["access_token"]):
            self.api_json("GET", "/drive/v3/about?fields=user", token=access)
        status, again = refresh(second)
        self.assertEqual(status, 200)
        self.assertNotIn(again["refresh_token"], (first, second))
        # The grant is one: revoking its newest token ends every access token it gave.
        self.emulator.request("POST", "/revoke?token=" + urllib.parse.quote(again["refresh_token"]))
        self.assertEqual(self.api("GET", "/drive/v3/about?fields=user").status, 401)
