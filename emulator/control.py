"""The control port: plain HTTP with JSON bodies, bound to the loopback address only.

    GET  /health                      {"ok": true}
    POST /reset                       {"accounts": false} -> {"ok": true}
    GET  /accounts                    [{"email", "password"}]
    POST /accounts                    {"email", "password"} -> {"ok": true}
    POST /tokens/revoke               {"ok": true}: every issued token stops working
    GET  /config                      {"pageSize", "idleCloseSeconds"}
    POST /config                      any of {"pageSize": N, "idleCloseSeconds": S or null}
                                      -> all of them
    POST /folders                     {"account", "title", "parent" | "parents", "id",
                                       "allowMissingParent"} -> {"id"}
    POST /documents                   {"account", "title", "kind", "parent" | "parents",
                                       "contentType", "contentBase64", "id",
                                       "allowMissingParent"} -> {"id"}
    POST /items/change                {"id", "title", "parent" | "parents"} -> {"ok": true}
    POST /items/delete                {"id"} -> {"ids": [removed]}
    GET  /state?account=EMAIL         {"folders": [...], "documents": [...]}
    GET  /log                         [{"method", "path", "headers", "bodyLength",
                                        "bodySha256", "status", "connection"}]
    POST /log/clear                   {"ok": true}
    GET  /faults                      [pending faults]
    POST /faults                      a fault, or a list of them -> {"id"} or {"ids"}
    POST /faults/clear                {"ok": true}

The Drive side:

    GET  /drive/config                {"consent", "consentAccount", "tokenLifetime",
                                       "sessionLifetime", "listPageLimit",
                                       "rotateRefreshTokens", "listOrder"}
    POST /drive/config                any of those -> all of them
    GET  /drive/clients               [{"clientId", "clientSecret", "name"}]
    POST /drive/clients               {"clientId", "clientSecret", "name"} -> {"ok": true}
    POST /drive/files                 {"account", "name", "mimeType", "parent",
                                       "contentBase64", "trashed", "shortcutTarget"}, or a list
                                      -> {"id"}/{"ids"}
    POST /drive/files/change          {"id", "name", "parent", "trashed"} -> {"ok": true}
    POST /drive/files/delete          {"id"} -> {"ids": [removed]}
    GET  /drive/state?account=EMAIL   {"files": [...], "sessions": [...]} (+ "root" with account)
    GET  /drive/grants                [{"clientId", "account", "scope", "refresh"}]
    POST /drive/tokens/expire         {"token": T} or {} (all) -> {"ok": true}
    POST /drive/sessions/expire       {"ok": true}

The WebDAV side:

    GET  /dav/config                  {"consent", "consentAccount"}
    POST /dav/config                  any of those -> all of them
    POST /dav/files                   {"account", "path", "contentBase64", "checksum"} -> {"ok": true}
    POST /dav/folders                 {"account", "path"} -> {"ok": true}
    POST /dav/delete                  {"account", "path"} -> {"ok": true}
    GET  /dav/state?account=EMAIL     {"folders": [paths], "files": [{"path", "size", "sha256",
                                       "checksum"}]}
    GET  /dav/appPasswords            [{"account", "password", "name"}]

Failures answer 400 (bad request), 404 (unknown path or account item) or 409 (id taken),
always with {"error": text}.
"""

import json
import socket
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import kinds
from dav_store import DavError
from drive_store import DriveError
from faults import FaultError
from store import StoreError, decode_base64

_STORE_STATUS = {"missing": 404, "conflict": 409, "invalid": 400}


class ControlError(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


def _field(obj, name, types, default=None, required=False):
    if name not in obj or obj[name] is None:
        if required:
            raise ControlError(400, "%s is required" % name)
        return default
    value = obj[name]
    # bool is an int to Python, but true is no page size.
    if not isinstance(value, types) or (isinstance(value, bool) and types is not bool):
        raise ControlError(400, "%s has the wrong type" % name)
    return value


def _parents(obj):
    if obj.get("parents") is not None:
        parents = _field(obj, "parents", list)
        if not all(isinstance(p, str) and p for p in parents):
            raise ControlError(400, "parents is a list of folder ids")
        return parents
    parent = _field(obj, "parent", str)
    return [parent] if parent else []


class ControlHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "PaperliftDocsEmulatorControl/1.0"
    sys_version = ""

    def version_string(self):
        return self.server_version

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def log_message(self, fmt, *args):
        if self.server.app.verbose:
            sys.stderr.write("control: %s\n" % (fmt % args))

    def do_GET(self):
        self._handle()

    do_POST = do_GET

    def _handle(self):
        target, _, query = self.path.partition("?")
        try:
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length) if length > 0 else b""
            body = json.loads(raw.decode("utf-8")) if raw.strip() else {}
            handler = self._routes().get((self.command, target))
            if handler is None:
                known = {path for _, path in self._routes()}
                raise ControlError(405 if target in known else 404,
                                   "no %s %s" % (self.command, target))
            result = handler(body, urllib.parse.parse_qs(query))
            self._reply(200, result)
        except ControlError as e:
            self._reply(e.status, {"error": str(e)})
        except (FaultError, ValueError) as e:
            self._reply(400, {"error": str(e)})
        except StoreError as e:
            self._reply(_STORE_STATUS[e.kind], {"error": str(e)})
        except DriveError as e:
            self._reply(e.status, {"error": str(e)})
        except DavError as e:
            self._reply(e.status, {"error": str(e)})

    def _reply(self, status, obj):
        data = (json.dumps(obj, ensure_ascii=False, indent=1) + "\n").encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def _routes(self):
        return {
            ("GET", "/health"): lambda b, q: {"ok": True},
            ("POST", "/reset"): self._reset,
            ("GET", "/accounts"): lambda b, q: self.server.app.store.accounts(),
            ("POST", "/accounts"): self._set_account,
            ("POST", "/tokens/revoke"): lambda b, q: self.server.app.store.revoke_tokens() or {"ok": True},
            ("GET", "/config"): lambda b, q: self._config_values(),
            ("POST", "/config"): self._config,
            ("POST", "/folders"): self._folder,
            ("POST", "/documents"): self._document,
            ("POST", "/items/change"): self._change_item,
            ("POST", "/items/delete"): self._delete_item,
            ("POST", "/outage"): self._outage,
            ("GET", "/state"): self._state,
            ("GET", "/log"): lambda b, q: self.server.app.log.entries(),
            ("POST", "/log/clear"): lambda b, q: self.server.app.log.clear() or {"ok": True},
            ("GET", "/faults"): lambda b, q: self.server.app.faults.pending(),
            ("POST", "/faults"): self._faults,
            ("POST", "/faults/clear"): lambda b, q: self.server.app.faults.clear() or {"ok": True},
            ("GET", "/drive/config"): lambda b, q: dict(self.server.app.drive_settings),
            ("POST", "/drive/config"): self._drive_config,
            ("GET", "/drive/clients"): lambda b, q: self.server.app.drive.clients(),
            ("POST", "/drive/clients"): self._drive_client,
            ("POST", "/drive/files"): self._drive_files,
            ("POST", "/drive/files/change"): self._change_drive_file,
            ("POST", "/drive/files/delete"): self._delete_drive_file,
            ("GET", "/drive/state"): self._drive_state,
            ("GET", "/drive/grants"): lambda b, q: self.server.app.drive.grants(),
            ("POST", "/drive/tokens/expire"): self._expire_tokens,
            ("POST", "/drive/sessions/expire"):
                lambda b, q: self.server.app.drive.expire_sessions() or {"ok": True},
            ("GET", "/dav/config"): lambda b, q: dict(self.server.app.dav_settings),
            ("POST", "/dav/config"): self._dav_config,
            ("POST", "/dav/files"): self._dav_file,
            ("POST", "/dav/folders"): self._dav_folder,
            ("POST", "/dav/delete"): self._dav_delete,
            ("GET", "/dav/state"): self._dav_state,
            ("GET", "/dav/appPasswords"): lambda b, q: self.server.app.dav.app_passwords(),
        }

    @staticmethod
    def _object(body):
        if not isinstance(body, dict):
            raise ControlError(400, "the body must be a JSON object")
        return body

    def _reset(self, body, query):
        body = self._object(body)
        app = self.server.app
        app.new_generation()
        accounts = bool(_field(body, "accounts", bool, False))
        app.store.reset(accounts=accounts)
        app.drive.reset(accounts=accounts)
        app.dav.reset(accounts=accounts)
        app.log.clear()
        app.faults.clear()
        return {"ok": True}

    def _outage(self, body, query):
        body = self._object(body)
        seconds = _field(body, "seconds", (int, float), required=True)
        if seconds <= 0:
            raise ControlError(400, "seconds must be positive")
        self.server.app.service_server.go_offline(seconds)
        return {"ok": True}

    def _set_account(self, body, query):
        body = self._object(body)
        self.server.app.store.set_account(_field(body, "email", str, required=True),
                                          _field(body, "password", str, required=True))
        return {"ok": True}

    def _config(self, body, query):
        body = self._object(body)
        size = _field(body, "pageSize", int)
        if size is not None:
            if size < 1:
                raise ControlError(400, "pageSize must be at least 1")
            self.server.app.page_size = size
        if "idleCloseSeconds" in body:
            idle = _field(body, "idleCloseSeconds", (int, float))
            if idle is not None and idle < 0:
                raise ControlError(400, "idleCloseSeconds must not be negative")
            self.server.app.idle_close_seconds = idle or None
        return self._config_values()

    def _config_values(self):
        app = self.server.app
        return {"pageSize": app.page_size, "idleCloseSeconds": app.idle_close_seconds}

    def _folder(self, body, query):
        body = self._object(body)
        folder = self.server.app.store.create_folder(
            _field(body, "account", str, required=True),
            _field(body, "title", str, required=True),
            _parents(body),
            folder_id=_field(body, "id", str),
            allow_missing_parent=_field(body, "allowMissingParent", bool, False))
        return {"id": folder["id"]}

    def _document(self, body, query):
        body = self._object(body)
        kind = _field(body, "kind", str, "file")
        if not kind or ":" in kind:
            raise ControlError(400, "kind must be a word such as " + ", ".join(kinds.DOCUMENT_KINDS))
        doc = self.server.app.store.add_document_bytes(
            _field(body, "account", str, required=True),
            _field(body, "title", str, required=True),
            kind,
            _parents(body),
            _field(body, "contentType", str,
                   kinds.DEFAULT_CONTENT_TYPES.get(kind, "application/octet-stream")),
            decode_base64(_field(body, "contentBase64", str, "")),
            doc_id=_field(body, "id", str),
            allow_missing_parent=_field(body, "allowMissingParent", bool, False))
        return {"id": doc["id"]}

    def _change_item(self, body, query):
        body = self._object(body)
        moved = "parents" in body or "parent" in body
        self.server.app.store.change_item(_field(body, "id", str, required=True),
                                          _field(body, "title", str),
                                          _parents(body) if moved else None)
        return {"ok": True}

    def _delete_item(self, body, query):
        item_id = _field(self._object(body), "id", str, required=True)
        return {"ids": self.server.app.store.delete_item(item_id)}

    def _state(self, body, query):
        store = self.server.app.store
        account = query.get("account", [None])[0]
        if account is not None and store.account_email(account) is None:
            raise ControlError(404, "unknown account %r" % account)
        folders, documents = [], []
        for item in store.items(account):
            common = {"id": item["id"], "title": item["title"], "parents": item["parents"],
                      "account": item["account"], "created": item["created"]}
            if item["type"] == "folder":
                folders.append(common)
            else:
                common.update({k: item[k] for k in ("kind", "size", "sha256", "contentType")})
                documents.append(common)
        return {"folders": folders, "documents": documents}

    def _drive_config(self, body, query):
        body = self._object(body)
        settings = self.server.app.drive_settings
        new = dict(settings)
        if "consent" in body:
            if body["consent"] not in ("page", "allow", "deny"):
                raise ControlError(400, "consent is page, allow or deny")
            new["consent"] = body["consent"]
        if "consentAccount" in body:
            account = _field(body, "consentAccount", str)
            if account is not None and self.server.app.store.account_email(account) is None:
                raise ControlError(404, "unknown account %r" % account)
            new["consentAccount"] = account
        if "rotateRefreshTokens" in body:
            new["rotateRefreshTokens"] = _field(body, "rotateRefreshTokens", bool, False)
        if "listOrder" in body:
            if body["listOrder"] not in ("creation", "newest"):
                raise ControlError(400, "listOrder is creation or newest")
            new["listOrder"] = body["listOrder"]
        for name in ("tokenLifetime", "sessionLifetime", "listPageLimit"):
            if name in body:
                value = _field(body, name, (int, float) if name != "listPageLimit" else int)
                if value is not None and value < (0 if name != "listPageLimit" else 1):
                    raise ControlError(400, "%s is too small" % name)
                if value is None and name != "listPageLimit":
                    raise ControlError(400, "%s is a number" % name)
                new[name] = value
        settings.update(new)
        return dict(settings)

    def _drive_client(self, body, query):
        body = self._object(body)
        self.server.app.drive.set_client(_field(body, "clientId", str, required=True),
                                         _field(body, "clientSecret", str, required=True),
                                         _field(body, "name", str))
        return {"ok": True}

    def _drive_file(self, obj):
        obj = self._object(obj)
        account = _field(obj, "account", str, required=True)
        if self.server.app.store.account_email(account) is None:
            raise ControlError(400, "unknown account %r" % account)
        drive = self.server.app.drive
        target = _field(obj, "shortcutTarget", str)
        if target is not None:
            return drive.add_shortcut(account, _field(obj, "name", str),
                                      _field(obj, "parent", str, "root"), target)["id"]
        f = drive.add_file_bytes(
            account, _field(obj, "name", str, required=True),
            _field(obj, "mimeType", str, "application/octet-stream"),
            _field(obj, "parent", str, "root"),
            decode_base64(_field(obj, "contentBase64", str, "")),
            trashed=_field(obj, "trashed", bool, False))
        return f["id"]

    def _found_drive_file(self, body):
        """(account, id) of the Drive file a change names, whoever's it is."""
        file_id = _field(body, "id", str, required=True)
        f = self.server.app.drive.find(file_id)
        if f is None:
            raise ControlError(404, "no Drive file %r" % file_id)
        return f["account"], file_id

    def _change_drive_file(self, body, query):
        body = self._object(body)
        account, file_id = self._found_drive_file(body)
        self.server.app.drive.change_file(account, file_id, _field(body, "name", str),
                                          _field(body, "parent", str),
                                          _field(body, "trashed", bool))
        return {"ok": True}

    def _delete_drive_file(self, body, query):
        return {"ids": self.server.app.drive.delete_file(*self._found_drive_file(
            self._object(body)))}

    def _drive_files(self, body, query):
        if isinstance(body, list):
            return {"ids": [self._drive_file(obj) for obj in body]}
        return {"id": self._drive_file(body)}

    def _drive_state(self, body, query):
        drive = self.server.app.drive
        account = query.get("account", [None])[0]
        if account is not None and self.server.app.store.account_email(account) is None:
            raise ControlError(404, "unknown account %r" % account)
        files = [dict({k: f[k] for k in ("id", "account", "name", "mimeType", "parents", "size",
                                         "md5", "trashed", "sourceType", "createdTime")},
                      appProperties=f.get("appProperties", {}),
                      revisions=len(drive.revisions(f)))
                 for f in drive.files(account)]
        sessions = [{k: s[k] for k in ("id", "account", "total", "received", "fileId")}
                    for s in drive.sessions()
                    if account is None or s["account"].lower() == account.lower()]
        state = {"files": files, "sessions": sessions}
        if account is not None:
            state["root"] = drive.root_id(account)
        return state

    def _expire_tokens(self, body, query):
        body = self._object(body)
        self.server.app.drive.expire_access(_field(body, "token", str))
        return {"ok": True}

    def _dav_config(self, body, query):
        body = self._object(body)
        settings = self.server.app.dav_settings
        if "consent" in body:
            if body["consent"] not in ("allow", "page"):
                raise ControlError(400, "consent is allow or page")
            settings["consent"] = body["consent"]
        if "consentAccount" in body:
            account = _field(body, "consentAccount", str)
            if account is not None and self.server.app.store.account_email(account) is None:
                raise ControlError(404, "unknown account %r" % account)
            settings["consentAccount"] = account
        return dict(settings)

    def _dav_target(self, body):
        """(account, segments) of a WebDAV path a control request names."""
        account = _field(body, "account", str, required=True)
        if self.server.app.store.account_email(account) is None:
            raise ControlError(400, "unknown account %r" % account)
        segments = [s for s in _field(body, "path", str, required=True).split("/") if s]
        if not segments:
            raise ControlError(400, "path names nothing below the account's folder")
        return account, segments

    def _dav_file(self, body, query):
        body = self._object(body)
        account, segments = self._dav_target(body)
        self.server.app.dav.add_file(account, segments, decode_base64(_field(body, "contentBase64", str, "")),
                                     _field(body, "checksum", str))
        return {"ok": True}

    def _dav_folder(self, body, query):
        self.server.app.dav.add_folder(*self._dav_target(self._object(body)))
        return {"ok": True}

    def _dav_delete(self, body, query):
        self.server.app.dav.delete(*self._dav_target(self._object(body)))
        return {"ok": True}

    def _dav_state(self, body, query):
        account = query.get("account", [None])[0]
        if account is None or self.server.app.store.account_email(account) is None:
            raise ControlError(404, "unknown account %r" % account)
        return self.server.app.dav.tree(account)

    def _faults(self, body, query):
        faults = self.server.app.faults
        if isinstance(body, list):
            return {"ids": faults.add(*body)}
        return {"id": faults.add(self._object(body))[0]}


class ControlServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, app):
        self.app = app
        super().__init__(("127.0.0.1", port), ControlHandler)
