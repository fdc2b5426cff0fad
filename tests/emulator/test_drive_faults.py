"""Faults on the Drive side: error replies in the API's JSON form, and the faults of
sign-in. (Cuts, lost replies, ended sessions and empty pages are shown with uploads
and paging.)"""

import hashlib
import json

from .support import CLIENT, FOLDER_TYPE, DriveTestCase

ABOUT = "/drive/v3/about?fields=user"
UNIT = 256 * 1024


class DriveFaultTests(DriveTestCase):

    def test_status_faults_answer_with_the_json_error_body(self):
        cases = [
            # fault, expected status and reason
            (dict(status=403, reason="userRateLimitExceeded"), 403, "userRateLimitExceeded"),
            (dict(status=403, reason="rateLimitExceeded"), 403, "rateLimitExceeded"),
            (dict(status=403), 403, "userRateLimitExceeded"),
            (dict(status=429), 429, "rateLimitExceeded"),
            (dict(status=500), 500, "backendError"),
            (dict(status=502), 502, "backendError"),
            (dict(status=503), 503, "backendError"),
            (dict(status=504), 504, "backendError"),
            (dict(status=403, reason="storageQuotaExceeded"), 403, "storageQuotaExceeded"),
            (dict(status=403, reason="uploadLimitExceeded"), 403, "uploadLimitExceeded"),
        ]
        for fault, status, reason in cases:
            with self.subTest(fault):
                self.emulator.add_fault(method="POST", path="^/upload/", **fault)
                r = self.multipart({"name": "a"}, b"x", "text/plain")
                self.assertEqual(self.drive_error(r), (status, reason))
                self.assertTrue(r.headers["Content-Type"].startswith("application/json"))
                self.assertIsNone(r.headers["GData-Version"])
        self.emulator.add_fault(method="POST", path="^/upload/", status=503, count=2)
        self.emulator.add_fault(path="^/drive/v3/about", status=502, errorsDocument=False)
        self.assertEqual(self.api("GET", ABOUT).status, 502)
        self.assertEqual(self.api("GET", ABOUT).status, 200)
        statuses = [self.multipart({"name": "b"}, b"x", "text/plain").status for _ in range(3)]
        self.assertEqual(statuses, [503, 503, 200])
        names = [f["name"] for f in self.emulator.control("GET", "/drive/state")["files"]]
        self.assertEqual(names, ["b"], "refused uploads store nothing")

    def test_an_expired_access_token_is_refused_until_refreshed(self):
        self.emulator.add_fault(method="GET", path="about", tokenExpired=True)
        self.assertEqual(self.drive_error(self.api("GET", ABOUT)), (401, "authError"))
        self.assertEqual(self.api("GET", ABOUT).status, 401, "it stays expired")
        status, reply = self.token_request(grant_type="refresh_token",
                                           refresh_token=self.tokens["refresh_token"],
                                           client_id=CLIENT[0], client_secret=CLIENT[1])
        self.assertEqual(status, 200)
        self.assertEqual(self.api("GET", ABOUT, token=reply["access_token"]).status, 200)

    def test_invalid_grant_on_refresh_ends_the_grant(self):
        refresh = dict(grant_type="refresh_token", refresh_token=self.tokens["refresh_token"],
                       client_id=CLIENT[0], client_secret=CLIENT[1])
        self.emulator.add_fault(method="POST", path="^/token$", invalidGrant=True)
        self.assertEqual(self.token_request(**refresh)[1]["error"], "invalid_grant")
        self.assertEqual(self.token_request(**refresh)[1]["error"], "invalid_grant")
        grants = [g["refresh"] for g in self.emulator.control("GET", "/drive/grants")]
        self.assertNotIn(self.tokens["refresh_token"], grants)
        self.assertEqual(self.api("GET", ABOUT).status, 401)
        log = self.emulator.control("GET", "/log")
        self.assertEqual([(e["method"], e["path"], e["status"]) for e in log[-3:]], [
            ("POST", "/token", 400), ("POST", "/token", 400), ("GET", ABOUT, 401)])
        self.assertEqual(json.loads(self.emulator.request("POST", "/token", "").body)["error"],
                         "unsupported_grant_type")

    def test_status_faults_name_their_reason_message_and_wait(self):
        cases = [
            # fault, reason, message, Retry-After
            (dict(status=403, reason="dailyLimitExceeded"), "dailyLimitExceeded",
             "Daily Limit Exceeded", None),
            (dict(status=403, reason="userRateLimitExceeded", message="User rate limit exceeded",
                  retryAfter=30), "userRateLimitExceeded", "User rate limit exceeded", "30"),
            (dict(status=429, retryAfter=0), "rateLimitExceeded", "Rate Limit Exceeded", "0"),
        ]
        for fault, reason, message, wait in cases:
            with self.subTest(fault):
                self.emulator.add_fault(path="^/drive/v3/about", **fault)
                r = self.api("GET", ABOUT)
                e = json.loads(r.body)["error"]
                self.assertEqual((e["message"], e["errors"][0], r.headers["Retry-After"]), (
                    message, {"domain": "usageLimits", "reason": reason, "message": message},
                    wait))

    def test_a_change_carried_out_and_then_answered_with_an_error(self):
        self.emulator.add_fault(method="POST", path="^/drive/v3/files", statusAfterServing=503,
                                retryAfter=7)
        self.emulator.add_fault(method="POST", path="uploadType=multipart", statusAfterServing=500)
        self.emulator.add_fault(method="PUT", path="upload_id", statusAfterServing=502,
                                reason="badGateway")
        r = self.api("POST", "/drive/v3/files", json.dumps({
            "name": "Made", "mimeType": FOLDER_TYPE}), {"Content-Type": "application/json"})
        self.assertEqual((self.drive_error(r), r.headers["Retry-After"]),
                         ((503, "backendError"), "7"))
        self.assertEqual(self.drive_error(self.multipart({"name": "m.txt"}, b"m", "text/plain")),
                         (500, "backendError"))
        session = self.start_session({"name": "r.bin"}, 1)
        self.assertEqual(self.drive_error(self.put_chunk(session, b"r", 0, 1)),
                         (502, "badGateway"))
        state = self.emulator.control("GET", "/drive/state")
        self.assertEqual([f["name"] for f in state["files"]], ["Made", "m.txt", "r.bin"])
        self.assertEqual(self.put_chunk(session, b"", 0, 1).status, 200, "the upload is done")

    def test_an_upload_stored_with_other_bytes_than_were_sent(self):
        data = b"the bytes sent" * 30000
        self.emulator.add_fault(method="PUT", path="upload_id", storeDifferentBytes=True)
        session = self.start_session({"name": "bad.bin"}, len(data))
        # A chunk that files nothing uses the fault up without an effect.
        self.assertEqual(self.put_chunk(session, data[:UNIT], 0, len(data)).status, 308)
        self.emulator.add_fault(method="PUT", path="upload_id", storeDifferentBytes=True)
        done = json.loads(self.put_chunk(session, data[UNIT:], UNIT,
                                         len(data)).body)["id"]
        stored = self.api_json("GET", "/drive/v3/files/%s?fields=size,md5Checksum" % done)
        self.assertEqual(stored["size"], str(len(data)))
        self.assertNotEqual(stored["md5Checksum"], hashlib.md5(data).hexdigest())
        content = self.api("GET", "/drive/v3/files/%s?alt=media" % done).body
        self.assertEqual(stored["md5Checksum"], hashlib.md5(content).hexdigest())
        self.assertEqual(content[1:], data[1:])
        self.emulator.add_fault(method="PUT", path="upload_id", storeDifferentBytes=True)
        again = self.put_chunk(session, b"", 0, len(data))
        self.assertEqual(json.loads(again.body)["id"], done, "the session keeps answering")
        self.assertEqual(self.api_json("GET", "/drive/v3/files/%s?fields=md5Checksum" % done),
                         {"md5Checksum": stored["md5Checksum"]})

    def test_a_reply_that_writes_the_md5_in_upper_case(self):
        data = b"cased"
        session = self.start_session({"name": "c.bin"}, len(data))
        done = json.loads(self.put_chunk(session, data, 0, len(data)).body)
        listed = self.api_json("GET", "/drive/v3/files/%s?fields=md5Checksum" % done["id"])
        self.emulator.add_fault(path="^/drive/v3/files/", upperCaseMd5=True)
        upper = self.api_json("GET", "/drive/v3/files/%s?fields=md5Checksum" % done["id"])
        self.assertEqual(listed["md5Checksum"], hashlib.md5(data).hexdigest())
        self.assertEqual(upper["md5Checksum"], hashlib.md5(data).hexdigest().upper())
