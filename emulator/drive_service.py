"""The Drive side of the HTTPS port: desktop sign-in (authorization code with PKCE and a
loopback redirect), the token and revocation endpoints, and the files API with uploads.

DriveHandler is mixed into the service's request handler: drive_route() decides from
the request head what to do, exactly like the documents routes, and the request cycle
(log, fault, body, answer) is the handler's.
"""

import base64
import hashlib
import html
import json
import os
import urllib.parse
from email.parser import BytesParser

import drive_constants as C
import drive_fields
import drive_metadata
import drive_order
import drive_query
from drive_edits import DriveEdits
from drive_replies import error_reply, fixed, json_reply
from drive_store import DriveError, GrantError
from kinds import media_type
from reply import Reply

# ASSUMPTION: the sign-in paths (/o/oauth2/v2/auth, /token, /revoke) are those of the
# identity documentation and public client libraries.
AUTH_PATH = "/o/oauth2/v2/auth"
DECISION_PATH = AUTH_PATH + "/decision"
MAX_MULTIPART = 64 << 20
FILE_DEFAULT_FIELDS = {"kind": True, "id": True, "name": True, "mimeType": True}
LIST_DEFAULT_FIELDS = {"kind": True, "incompleteSearch": True, "nextPageToken": True,
                       "files": FILE_DEFAULT_FIELDS}
LOOPBACK_HOSTS = ("127.0.0.1", "[::1]", "localhost")


def is_drive_path(target):
    return (target.startswith(("/drive/v3/", "/upload/drive/v3/", "/o/oauth2/"))
            or target in ("/token", "/revoke"))


def grant_error_reply(e):
    return json_reply(e.status, {"error": e.code, "error_description": str(e)})


def page_reply(status, title, text):
    body = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head>"
            "<body><h1>%s</h1><p>%s</p></body></html>\n" % (
                html.escape(title), html.escape(title), html.escape(text)))
    return Reply(status, "text/html; charset=utf-8", body.encode("utf-8"))


def file_resource(f, host):
    """Everything the API tells about a file; int64 values are strings, as on the wire.

    host: where the client reached the service, for the link that opens the file."""
    r = {"kind": "drive#file", "id": f["id"], "name": f["name"], "mimeType": f["mimeType"],
         "trashed": f["trashed"], "explicitlyTrashed": f.get("explicitlyTrashed", f["trashed"]),
         "createdTime": f["createdTime"], "modifiedTime": f["modifiedTime"],
         "webViewLink": web_view_link(f, host)}
    if f["parents"]:
        r["parents"] = list(f["parents"])
    if f["size"] is not None:
        r["size"] = str(f["size"])
        r["quotaBytesUsed"] = str(f["size"])
    if f["md5"]:
        r["md5Checksum"] = f["md5"]
    for name in ("appProperties", "shortcutDetails"):
        if f.get(name):
            r[name] = dict(f[name])
    return r


def web_view_link(f, host):
    """ASSUMPTION: the form of webViewLink; the documentation says only that it opens the
    file in a browser. The emulator serves no such page."""
    if f["mimeType"] == C.FOLDER_TYPE:
        return "https://%s/drive/folders/%s" % (host, f["id"])
    return "https://%s/file/d/%s/view" % (host, f["id"])


def _form(body):
    try:
        pairs = urllib.parse.parse_qsl((body or b"").decode("utf-8"), keep_blank_values=True)
    except (UnicodeDecodeError, ValueError):
        return {}
    out = {}
    for name, value in pairs:
        out.setdefault(name, value)
    return out


def _loopback(uri):
    try:
        u = urllib.parse.urlsplit(uri)
        port = u.port
    except ValueError:
        return False
    host = u.netloc.rsplit(":", 1)[0] if u.netloc.count(":") else u.netloc
    return u.scheme == "http" and host in LOOPBACK_HOSTS and port is not None and not u.username


def redirect_to(uri, params):
    sep = "&" if urllib.parse.urlsplit(uri).query else "?"
    return Reply(302, "text/html; charset=utf-8", b"",
                 [("Location", uri + sep + urllib.parse.urlencode(params))])


class DriveHandler(DriveEdits):
    """Request routing and answers of the Drive side (mixed into ServiceHandler)."""

    def drive_route(self, target, query):
        params = {k: v[-1] for k, v in urllib.parse.parse_qs(query, keep_blank_values=True).items()}
        method = self.command

        bind = self._drive_bound

        if target == AUTH_PATH and method == "GET":
            return bind(self._authorize_request, params), "discard"
        if target == DECISION_PATH and method == "POST":
            return bind(self._decision), "memory"
        if target == "/token" and method == "POST":
            return bind(self._token), "memory"
        if target == "/revoke" and method in ("POST", "GET"):
            return bind(self._revoke, params), "memory"

        account, refusal = self._bearer()
        if refusal is not None:
            return fixed(refusal)
        try:
            edit = self.drive_edit_route(target, params, account)
            if edit is not None:
                return edit
            if target == "/drive/v3/about" and method == "GET":
                return bind(self._about, account, params), "discard"
            if target == "/drive/v3/files" and method == "GET":
                return bind(self._list, account, params), "discard"
            if target == "/drive/v3/files" and method == "POST":
                return bind(self._create, account, params), "memory"
            if target.startswith("/drive/v3/files/") and method == "GET":
                file_id = urllib.parse.unquote(target[len("/drive/v3/files/"):])
                return bind(self._get, account, file_id, params), "discard"
            if target == "/upload/drive/v3/files":
                kind = params.get("uploadType")
                if method == "POST" and kind in ("multipart", "media"):
                    return bind(self._drive_upload, account, params, kind), "file"
                if method == "POST" and kind == "resumable":
                    return bind(self._start_session, account, params), "memory"
                if method == "PUT" and "upload_id" in params:
                    return self._chunk_route(account, params)
                return fixed(error_reply(400, "badRequest", "Unsupported upload request"))
        except DriveError as e:
            return fixed(error_reply(e.status, e.reason, str(e)))
        return fixed(error_reply(404, "notFound", "Not found: " + target))

    def _drive_bound(self, action, *args):
        """A route's action: calls action(body, receiver, *args), errors answered as JSON."""
        return lambda body, receiver: self._drive_call(action, body, receiver, *args)

    def _drive_call(self, action, body, receiver, *args):
        try:
            return action(body, receiver, *args)
        except DriveError as e:
            return error_reply(e.status, e.reason, str(e))
        except GrantError as e:
            return grant_error_reply(e)

    def drive_fault_reply(self, fault, status, phrase):
        if not fault.get("errorsDocument", True):
            return page_reply(status, "%d %s" % (status, phrase), "The service failed.")
        return error_reply(status, fault.get("reason") or C.reason_for_status(status),
                           fault.get("message"))

    @property
    def _drive(self):
        return self.server.app.drive

    @property
    def _settings(self):
        return self.server.app.drive_settings

    # ----- sign-in -----------------------------------------------------------

    def _consent_account(self):
        wanted = self._settings["consentAccount"]
        accounts = [a["email"] for a in self.server.app.store.accounts()]
        if wanted is not None:
            return self.server.app.store.account_email(wanted)
        return accounts[0] if accounts else None

    def _check_auth_request(self, params):
        """(client, account, None) for a sound request, else (None, None, reply)."""
        client = self._drive.client(params.get("client_id", ""))
        if client is None:
            return None, None, page_reply(401, "Error 401: invalid_client",
                                          "The OAuth client was not found.")
        uri = params.get("redirect_uri", "")
        if not _loopback(uri):
            return None, None, page_reply(400, "Error 400: redirect_uri_mismatch",
                                          "Desktop clients redirect to http://127.0.0.1:PORT/.")
        state = {"state": params["state"]} if "state" in params else {}
        if params.get("response_type") != "code":
            return None, None, redirect_to(uri, dict(error="unsupported_response_type", **state))
        challenge = params.get("code_challenge", "")
        if params.get("code_challenge_method") != "S256" or len(challenge) != 43 \
                or not params.get("scope"):
            return None, None, redirect_to(uri, dict(error="invalid_request", **state))
        account = self._consent_account()
        if account is None:
            return None, None, page_reply(400, "No account", "The emulator has no account.")
        return client, account, None

    def _answer(self, params, account, allowed):
        state = {"state": params["state"]} if "state" in params else {}
        if not allowed:
            return redirect_to(params["redirect_uri"], dict(error="access_denied", **state))
        code = self._drive.new_code(params["client_id"], params["redirect_uri"],
                                    params["code_challenge"], params["scope"], account)
        return redirect_to(params["redirect_uri"],
                           dict(state, code=code, scope=params["scope"]))

    def _authorize_request(self, body, receiver, params):
        client, account, refusal = self._check_auth_request(params)
        if refusal is not None:
            return refusal
        mode = self._settings["consent"]
        if mode != "page":
            return self._answer(params, account, mode == "allow")
        hidden = "".join('<input type="hidden" name="%s" value="%s">' % (
            html.escape(k), html.escape(v)) for k, v in sorted(params.items()))
        page = ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Sign in</title></head>'
                '<body><h1>%s wants to access your account</h1><p>Signed in as <b>%s</b>.</p>'
                '<p>It asks for: %s</p><form method="post" action="%s">%s'
                '<button name="decision" value="allow">Allow</button> '
                '<button name="decision" value="deny">Deny</button></form></body></html>\n') % (
            html.escape(client["name"]), html.escape(account), html.escape(params["scope"]),
            DECISION_PATH, hidden)
        return Reply(200, "text/html; charset=utf-8", page.encode("utf-8"))

    def _decision(self, body, receiver):
        params = _form(body)
        decision = params.pop("decision", None)
        client, account, refusal = self._check_auth_request(params)
        if refusal is not None:
            return refusal
        if decision not in ("allow", "deny"):
            return page_reply(400, "Error 400: invalid_request", "Allow or Deny.")
        return self._answer(params, account, decision == "allow")

    def _token(self, body, receiver):
        form = _form(body)
        lifetime = self._settings["tokenLifetime"]
        grant = form.get("grant_type")
        if self._fault.get("invalidGrant"):
            if grant == "refresh_token":
                self._drive.revoke(form.get("refresh_token", ""))
            raise GrantError("invalid_grant", "Token has been expired or revoked.")
        if grant == "authorization_code":
            missing = [k for k in ("code", "code_verifier", "client_id", "redirect_uri")
                       if not form.get(k)]
            if missing:
                raise GrantError("invalid_request", "Missing " + ", ".join(missing))
            access, refresh, scope = self._drive.redeem_code(
                form["code"], form["client_id"], form.get("client_secret"),
                form["redirect_uri"], form["code_verifier"], lifetime)
            return json_reply(200, {"access_token": access, "expires_in": lifetime,
                                    "refresh_token": refresh, "scope": scope,
                                    "token_type": "Bearer"})
        if grant == "refresh_token":
            if not form.get("refresh_token") or not form.get("client_id"):
                raise GrantError("invalid_request", "Missing refresh_token or client_id")
            access, scope, new_refresh = self._drive.refresh(
                form["refresh_token"], form["client_id"], form.get("client_secret"), lifetime,
                rotate=self._settings["rotateRefreshTokens"])
            reply = {"access_token": access, "expires_in": lifetime, "scope": scope,
                     "token_type": "Bearer"}
            if new_refresh is not None:
                reply["refresh_token"] = new_refresh
            return json_reply(200, reply)
        raise GrantError("unsupported_grant_type", "Invalid grant_type: %s" % (grant or ""))

    def _revoke(self, body, receiver, params):
        token = _form(body).get("token") or params.get("token", "")
        # ASSUMPTION: an unknown token is refused with 400 invalid_token, as public reports
        # show it (RFC 7009 would answer 200).
        if not self._drive.revoke(token):
            raise GrantError("invalid_token", "Token expired or revoked")
        return json_reply(200, {})

    def _bearer(self):
        scheme, _, token = (self.headers.get("Authorization") or "").strip().partition(" ")
        if scheme.lower() != "bearer" or not token.strip():
            return None, error_reply(401, "required", "Request is missing required "
                                     "authentication credential.")
        token = token.strip()
        if self._fault.get("tokenExpired"):
            self._drive.expire_access(token)
        account, why = self._drive.account_for_access(token)
        if account is None:
            return None, error_reply(401, "authError")
        return account, None

    # ----- the API -----------------------------------------------------------

    def _selection(self, params, default):
        if "fields" not in params:
            return default
        try:
            return drive_fields.parse(params["fields"])
        except drive_fields.FieldsError as e:
            raise DriveError(400, "invalidParameter", str(e))

    def _about(self, body, receiver, account, params):
        if not params.get("fields"):
            raise DriveError(400, "required", "The 'fields' parameter is required for this "
                                              "method.")
        used = str(self._drive.usage(account))
        about = {
            "kind": "drive#about",
            "user": {"kind": "drive#user", "displayName": account.split("@")[0],
                     "emailAddress": account, "me": True,
                     "permissionId": hashlib.sha1(account.lower().encode()).hexdigest()[:20]},
            "storageQuota": {"limit": str(C.STORAGE_LIMIT), "usage": used, "usageInDrive": used,
                             "usageInDriveTrash": "0"},
            "importFormats": C.IMPORT_FORMATS,
            "maxImportSizes": {k: str(v) for k, v in C.MAX_IMPORT_SIZES.items()},
            "maxUploadSize": str(C.MAX_UPLOAD_SIZE),
        }
        return json_reply(200, drive_fields.select(about, self._selection(params, None)))

    def _list(self, body, receiver, account, params):
        selection = self._selection(params, LIST_DEFAULT_FIELDS)
        q = params.get("q", "")
        try:
            size = int(params.get("pageSize", C.PAGE_SIZE_DEFAULT))
        except ValueError:
            size = 0
        if not 1 <= size <= C.PAGE_SIZE_MAX:
            raise DriveError(400, "invalid", "Invalid value for pageSize: values must be "
                                             "within the range [1, %d]" % C.PAGE_SIZE_MAX)
        try:
            order = drive_order.parse(params.get("orderBy"))
        except drive_order.OrderError as e:
            raise DriveError(400, "invalid", "Invalid Value: orderBy (%s)" % e)
        if not params.get("orderBy") and self._settings["listOrder"] == "newest":
            order = [("createdTime", True)]
        # A page token belongs to its filter and its order.
        tag = hashlib.sha1((q + "\n" + params.get("orderBy", "")).encode("utf-8")).hexdigest()[:12]
        start = 0
        if params.get("pageToken"):
            try:
                start, token_tag = json.loads(base64.urlsafe_b64decode(params["pageToken"]))
                if token_tag != tag or not isinstance(start, int) or start < 0:
                    raise ValueError
            except ValueError:
                raise DriveError(400, "invalid", "Invalid Value: pageToken")
        limit = self._settings["listPageLimit"]
        count = 0 if self._fault.get("emptyPage") else min(size, limit or size)
        try:
            found, after, more = self._drive.listing(account, q, start, count, order)
        except drive_query.QueryError as e:
            raise DriveError(400, "invalid", "Invalid Value: q (%s)" % e)
        reply = {"kind": "drive#fileList", "incompleteSearch": False,
                 "files": [file_resource(f, self._host()) for f in found]}
        if more or count == 0:
            token = json.dumps([after, tag]).encode()
            reply["nextPageToken"] = base64.urlsafe_b64encode(token).decode()
        return json_reply(200, drive_fields.select(reply, selection))

    def _get(self, body, receiver, account, file_id, params):
        f = self._drive.get(account, file_id)
        if f is None:
            raise DriveError(404, "notFound", "File not found: %s." % file_id)
        if params.get("alt") != "media":
            return json_reply(200, drive_fields.select(
                file_resource(f, self._host()), self._selection(params, FILE_DEFAULT_FIELDS)))
        if f["mimeType"].startswith(C.APPS_PREFIX):
            raise DriveError(403, "fileNotDownloadable")
        path = self._drive.blob_path(f["id"])
        return Reply(200, f["mimeType"], path=path, size=os.path.getsize(path))

    def _metadata(self, account, body):
        """The new file's metadata from a JSON body: (name, mimeType, parent id, the whole
        metadata object)."""
        meta = drive_metadata.parse(body)
        parents = meta.get("parents") or []
        if not isinstance(parents, list) or len(parents) > 1 \
                or not all(isinstance(p, str) for p in parents):
            raise DriveError(400, "badRequest", "A file has one parent.")
        name = meta.get("name", "Untitled")
        mime = meta.get("mimeType")
        if not isinstance(name, str) or not (mime is None or isinstance(mime, str)):
            raise DriveError(400, "badRequest", "name and mimeType are strings.")
        parent = self._drive.folder(account, parents[0] if parents else "root")
        return name, mime, parent, meta

    def _stored_type(self, mime, source):
        """(stored mimeType, source type of a conversion or None)."""
        source = media_type(source) or "application/octet-stream"
        if mime and mime.startswith(C.APPS_PREFIX):
            if mime not in C.IMPORT_FORMATS.get(source, []):
                raise DriveError(400, "badRequest", "Cannot convert %s into %s." % (source, mime))
            return mime, source
        return mime or source, None

    def _drive_created(self, f, params, fields=None):
        selection = self._selection(params, None) if "fields" in params else \
            (drive_fields.parse(fields) if fields else FILE_DEFAULT_FIELDS)
        return json_reply(200, drive_fields.select(file_resource(f, self._host()), selection))

    def _create(self, body, receiver, account, params):
        if body is None:
            raise DriveError(413, "badRequest", "Metadata too large.")
        name, mime, parent, meta = self._metadata(account, body)
        file_id, extra = drive_metadata.new_file_parts(meta)
        if mime == C.SHORTCUT_TYPE:
            return self._drive_created(self._drive.add_shortcut(
                account, meta.get("name"), parent, drive_metadata.shortcut_target(meta),
                file_id, extra), params)
        return self._drive_created(self._drive.add_file_bytes(account, name, mime or
                                                        "application/octet-stream",
                                                        parent, b"", file_id=file_id,
                                                        extra=extra), params)

    def _received_upload(self, receiver, kind):
        """(metadata body or None, content type, content) of a media or multipart body."""
        if kind == "media":
            with open(receiver.path, "rb") as f:
                return None, self.headers.get("Content-Type"), f.read()
        if receiver.size > MAX_MULTIPART:
            raise DriveError(413, "badRequest", "Use a resumable upload for large files.")
        with open(receiver.path, "rb") as f:
            raw = f.read()
        head = ("Content-Type: %s\r\n\r\n" % self.headers.get("Content-Type", "")).encode(
            "latin-1", "replace")
        parts = BytesParser().parsebytes(head + raw).get_payload()
        if not isinstance(parts, list) or len(parts) != 2:
            raise DriveError(400, "badContent", "A multipart upload has metadata and media.")
        return (parts[0].get_payload(decode=True), parts[1].get("Content-Type"),
                parts[1].get_payload(decode=True) or b"")

    def _drive_upload(self, body, receiver, account, params, kind):
        meta_body, source, content = self._received_upload(receiver, kind)
        if meta_body is None:
            name, mime, parent, meta = "Untitled", None, self._drive.folder(account, "root"), {}
        else:
            name, mime, parent, meta = self._metadata(account, meta_body)
        file_id, extra = drive_metadata.new_file_parts(meta)
        stored, converted_from = self._stored_type(mime, source)
        out, path = self._drive.new_blob_file()
        with out:
            out.write(content)
        f = self._drive.add_file(
            account, name, stored, parent, path,
            None if converted_from else len(content),
            None if converted_from else hashlib.md5(content).hexdigest(),
            source_type=converted_from, file_id=file_id, extra=extra)
        if self._fault.get("storeDifferentBytes") and not converted_from:
            self._drive.damage_content(f["id"])
            f = self._drive.get(account, f["id"])
        return self._drive_created(f, params)

    def _start_session(self, body, receiver, account, params):
        if body is None:
            raise DriveError(413, "badRequest", "Metadata too large.")
        self._selection(params, None)       # the final reply uses these fields
        name, mime, parent, meta = self._metadata(account, body)
        file_id, extra = drive_metadata.new_file_parts(meta)
        if file_id is not None and self._drive.find(file_id) is not None:
            raise DriveError(409, "fileIdInUse")
        stored, converted_from = self._stored_type(
            mime, self.headers.get("X-Upload-Content-Type") or
            (mime if mime and not mime.startswith(C.APPS_PREFIX) else None))
        return self._new_session(account, {"name": name, "mimeType": stored, "parent": parent,
                                           "sourceType": converted_from, "id": file_id,
                                           "extra": extra},
                                 params, "/upload/drive/v3/files")

    def _new_session(self, account, meta, params, path):
        """Starts an upload session (see DriveStore.new_session for meta); 200 with the
        session's address: path and the session's query."""
        total = self.headers.get("X-Upload-Content-Length")
        try:
            total = int(total) if total is not None else None
            if total is not None and total < 0:
                raise ValueError
        except ValueError:
            raise DriveError(400, "badRequest", "Bad X-Upload-Content-Length.")
        sid = self._drive.new_session(account, meta, total, params.get("fields"),
                                      self._settings["sessionLifetime"])
        location = "https://%s%s?uploadType=resumable&upload_id=%s" % (self._host(), path, sid)
        return Reply(200, "text/plain; charset=utf-8", b"", [("Location", location)])

    # ----- chunks of a resumable upload --------------------------------------

    def _chunk_route(self, account, params):
        sid = params["upload_id"]
        if self._fault.get("sessionExpired"):
            self._drive.end_session(sid)
        session = self._drive.session(account, sid)
        if session is None:
            return fixed(error_reply(404, "notFound", "No such upload session."))
        if session["fileId"] is not None:
            return (lambda body, receiver: self._drive_call(
                self._chunk_answer, body, None, account, sid, params)), "discard"
        try:
            first, last, total = self._content_range()
            length = int(self.headers.get("Content-Length") or "0")
        except ValueError as e:
            return fixed(error_reply(400, "badRequest", str(e)))
        if total is not None and session["total"] is not None and total != session["total"]:
            return fixed(error_reply(400, "badRequest", "The total size changed."))
        if total is None:
            total = session["total"]
        if first is None:
            if length:
                return fixed(error_reply(400, "badRequest", "A status query has no body."))
            if total is not None and session["total"] is None:
                self._drive.set_session_total(sid, total)
            return (lambda body, receiver: self._drive_call(
                self._chunk_answer, body, None, account, sid, params)), "discard"
        if length != last - first + 1 or (total is not None and last >= total):
            return fixed(error_reply(400, "badRequest", "Content-Range does not match the body."))
        if first > session["received"]:
            return fixed(error_reply(400, "badRequest", "The chunk starts after byte %d."
                                     % session["received"]))
        final = total is not None and last + 1 == total
        if not final and length % C.CHUNK_UNIT:
            return fixed(error_reply(400, "badRequest", "Every chunk but the last is a "
                                     "multiple of %d bytes." % C.CHUNK_UNIT))
        if total is not None and session["total"] is None:
            self._drive.set_session_total(sid, total)
        return (lambda body, receiver: self._drive_call(
            self._chunk_answer, body, receiver, account, sid, params)), \
            self._drive.receive_chunk(sid, first)

    def _content_range(self):
        """(first, last, total) of "bytes F-L/T", "bytes F-L/*" or "bytes */T" (first None)."""
        value = (self.headers.get("Content-Range") or "").strip()
        if not value.startswith("bytes "):
            raise ValueError("Content-Range is missing or not in bytes.")
        span, _, total = value[len("bytes "):].strip().partition("/")
        total = None if total == "*" else int(total)
        if span == "*":
            return None, None, total
        first, _, last = span.partition("-")
        first, last = int(first), int(last)
        if first < 0 or last < first or (total is not None and total < 0):
            raise ValueError("Bad Content-Range %r." % value)
        return first, last, total

    def _chunk_answer(self, body, receiver, account, sid, params):
        """308 with what has arrived, or the new file once the upload is complete."""
        before = self._drive.session(account, sid)
        filed_before = before is not None and before["fileId"] is not None
        if receiver is not None:
            receiver.commit()
        if self._fault.get("sessionGoneAfterStoring"):
            self._drive.end_session(sid)
        session = self._drive.session(account, sid)
        if session is None:
            raise DriveError(404, "notFound", "No such upload session.")
        if session["fileId"] is None and session["total"] == session["received"]:
            self._drive.complete_session(sid)
            session = self._drive.session(account, sid)
        if session["fileId"] is not None:
            if not filed_before and self._fault.get("storeDifferentBytes"):
                self._drive.damage_content(session["fileId"])
            return self._drive_created(self._drive.get(account, session["fileId"]), params,
                                 session["fields"])
        headers = [("Range", "bytes=0-%d" % (session["received"] - 1))] \
            if session["received"] else []
        return Reply(308, "text/plain; charset=utf-8", b"", headers)
