"""Persistent state of the Drive side: sign-in clients and grants, tokens, each account's
file tree, resumable upload sessions.

Accounts are the emulator's accounts (store.Store); the Drive side keeps its own
state beside theirs in the data directory:

    drive/journal.jsonl   one JSON line per change, replayed and compacted at start-up
    drive/blobs/<id>      the bytes of each file
    drive/uploads/<id>    the bytes an upload session has received so far

A journal instead of one state file keeps a change cheap however large the tree
is. Authorization codes live only in memory (they last minutes).
"""

import base64
import hashlib
import itertools
import json
import os
import queue
import secrets
import shutil
import string
import tempfile
import threading
import time

import drive_constants as C
import drive_order
import drive_query
from drive_changes import TreeChanges
from drive_common import DriveError, GrantError, time_text  # noqa: F401 (also for importers)

JOURNAL = "journal.jsonl"
_VERIFIER_CHARS = set(string.ascii_letters + string.digits + "-._~")


def new_file_id():
    return "1" + secrets.token_urlsafe(24)


def pkce_challenge(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


class DriveStore(TreeChanges):
    def __init__(self, data_dir, accounts):
        self.accounts = accounts            # store.Store: who may sign in
        self.dir = os.path.join(os.path.abspath(data_dir), "drive")
        self.blob_dir = os.path.join(self.dir, "blobs")
        self.upload_dir = os.path.join(self.dir, "uploads")
        os.makedirs(self.blob_dir, exist_ok=True)
        os.makedirs(self.upload_dir, exist_ok=True)
        self.lock = threading.RLock()
        self._clear(everything=True)
        self._codes = {}
        self._load()

    def _clear(self, everything):
        if everything:
            self._clients = {}
            self._grants = {}       # refresh token -> {"refresh", "clientId", "account", "scope"}
            self._access = {}       # access token -> {"token", "refresh", "account", "expires"}
            self._roots = {}        # lower-case account -> root folder id
        self._files = {}            # id -> file record
        self._of_account = {}       # lower-case account -> [ids] in creation order
        self._children = {}         # folder id -> [ids] in creation order
        self._seq = {}              # id -> its place in creation order
        self._created = itertools.count()
        self._usage = {}            # lower-case account -> bytes stored
        self._sessions = {}         # upload id -> session record
        self._hashes = {}           # upload id -> md5 state of what arrived (not persisted)

    # ----- persistence -------------------------------------------------------

    def _apply(self, kind, obj):
        if kind == "client":
            self._clients[obj["clientId"]] = obj
        elif kind == "root":
            self._roots[obj["account"]] = obj["id"]
        elif kind == "file":
            self._index(obj)
        elif kind == "change":
            self._apply_change(obj)
        elif kind == "remove":
            self._apply_remove(obj["ids"])
        elif kind == "grant":
            self._grants[obj["refresh"]] = obj
        elif kind == "rotate":
            grant = self._grants.pop(obj["old"])
            self._grants[obj["new"]] = dict(grant, refresh=obj["new"])
            for a in self._access.values():
                if a["refresh"] == obj["old"]:
                    a["refresh"] = obj["new"]
        elif kind == "ungrant":
            self._grants.pop(obj["refresh"], None)
            for token in [t for t, a in self._access.items() if a["refresh"] == obj["refresh"]]:
                del self._access[token]
        elif kind == "access":
            self._access[obj["token"]] = obj
        elif kind == "session":
            self._sessions[obj["id"]] = obj
        elif kind == "endsession":
            self._sessions.pop(obj["id"], None)
            self._hashes.pop(obj["id"], None)
        elif kind == "reset":
            self._clear(everything=obj["accounts"])

    def _index(self, f):
        self._files[f["id"]] = f
        self._seq[f["id"]] = next(self._created)
        key = f["account"].lower()
        self._of_account.setdefault(key, []).append(f["id"])
        for p in f["parents"]:
            self._children.setdefault(p, []).append(f["id"])
        self._usage[key] = self._usage.get(key, 0) + (f["size"] or 0)

    def _records(self):
        yield from (("client", c) for c in self._clients.values())
        yield from (("root", {"account": a, "id": i}) for a, i in self._roots.items())
        for ids in self._of_account.values():
            yield from (("file", self._files[i]) for i in ids)
        yield from (("grant", g) for g in self._grants.values())
        now = time.time()
        yield from (("access", a) for a in self._access.values() if a["expires"] > now)
        yield from (("session", s) for s in self._sessions.values())

    def _load(self):
        path = os.path.join(self.dir, JOURNAL)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                for line in f:
                    if line.strip():
                        kind, obj = json.loads(line)
                        self._apply(kind, obj)
        fd, tmp = tempfile.mkstemp(prefix=".journal-", dir=self.dir)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            for kind, obj in self._records():
                f.write(json.dumps([kind, obj], ensure_ascii=False) + "\n")
        os.replace(tmp, path)
        self._journal = open(path, "a", encoding="utf-8")
        for name in os.listdir(self.upload_dir):
            if name not in self._sessions:
                os.unlink(os.path.join(self.upload_dir, name))
        for name in os.listdir(self.blob_dir):
            if name.startswith(".new-"):
                os.unlink(os.path.join(self.blob_dir, name))

    def _record(self, kind, obj):
        """Applies one change and appends it to the journal (the caller holds the lock)."""
        self._apply(kind, obj)
        self._journal.write(json.dumps([kind, obj], ensure_ascii=False) + "\n")
        self._journal.flush()

    def reset(self, accounts=False):
        with self.lock:
            self._record("reset", {"accounts": accounts})
            if accounts:
                self._codes.clear()
            for d in (self.blob_dir, self.upload_dir):
                shutil.rmtree(d)
                os.makedirs(d)

    # ----- clients, codes, grants, tokens ------------------------------------

    def set_client(self, client_id, secret, name=None):
        if not client_id:
            raise ValueError("clientId must not be empty")
        with self.lock:
            self._record("client", {"clientId": client_id, "clientSecret": secret,
                                    "name": name or "Desktop client"})

    def clients(self):
        with self.lock:
            return [dict(c) for c in self._clients.values()]

    def client(self, client_id):
        with self.lock:
            c = self._clients.get(client_id)
            return dict(c) if c else None

    def new_code(self, client_id, redirect_uri, challenge, scope, account):
        code = "4/" + secrets.token_urlsafe(32)
        with self.lock:
            self._codes[code] = {"clientId": client_id, "redirectUri": redirect_uri,
                                 "challenge": challenge, "scope": scope, "account": account,
                                 "expires": time.time() + C.AUTH_CODE_LIFETIME}
        return code

    def _check_client(self, client_id, secret):
        c = self._clients.get(client_id)
        if c is None or not secrets.compare_digest(c["clientSecret"].encode("utf-8"),
                                                   (secret or "").encode("utf-8")):
            raise GrantError("invalid_client", "Unauthorized", 401)

    def redeem_code(self, code, client_id, secret, redirect_uri, verifier, lifetime):
        """A new grant for an authorization code: (access, refresh, scope)."""
        with self.lock:
            self._check_client(client_id, secret)
            c = self._codes.pop(code, None)
            if c is None or c["expires"] < time.time() or c["clientId"] != client_id:
                raise GrantError("invalid_grant", "Malformed auth code.")
            if c["redirectUri"] != redirect_uri:
                raise GrantError("redirect_uri_mismatch", "Bad Request")
            if not (43 <= len(verifier) <= 128 and set(verifier) <= _VERIFIER_CHARS):
                raise GrantError("invalid_grant", "Invalid code verifier.")
            if not secrets.compare_digest(pkce_challenge(verifier), c["challenge"]):
                raise GrantError("invalid_grant", "Invalid code verifier.")
            grant = {"refresh": "1//" + secrets.token_urlsafe(48), "clientId": client_id,
                     "account": c["account"], "scope": c["scope"]}
            self._record("grant", grant)
            return self._issue(grant, lifetime), grant["refresh"], grant["scope"]

    def _issue(self, grant, lifetime):
        token = "ya29." + secrets.token_urlsafe(48)
        self._record("access", {"token": token, "refresh": grant["refresh"],
                                "account": grant["account"], "expires": time.time() + lifetime})
        return token

    def refresh(self, refresh_token, client_id, secret, lifetime, rotate=False):
        """A new access token for a grant: (access, scope, the new refresh token or None).

        With rotate the grant gets a new refresh token and the one used stops working.
        ASSUMPTION: access tokens given before a rotation keep working."""
        with self.lock:
            self._check_client(client_id, secret)
            grant = self._grants.get(refresh_token)
            if grant is None or grant["clientId"] != client_id \
                    or self.accounts.account_email(grant["account"]) is None:
                raise GrantError("invalid_grant", "Token has been expired or revoked.")
            new_refresh = None
            if rotate:
                new_refresh = "1//" + secrets.token_urlsafe(48)
                self._record("rotate", {"old": refresh_token, "new": new_refresh})
                grant = self._grants[new_refresh]
            return self._issue(grant, lifetime), grant["scope"], new_refresh

    def revoke(self, token):
        """Ends the grant of a refresh or access token; False for an unknown token."""
        with self.lock:
            refresh = token if token in self._grants else \
                self._access.get(token, {}).get("refresh")
            if refresh is None or refresh not in self._grants:
                return False
            self._record("ungrant", {"refresh": refresh})
            return True

    def account_for_access(self, token):
        """(account, None) for a valid access token, else (None, why): "expired" or "unknown"."""
        with self.lock:
            a = self._access.get(token)
            if a is None:
                return None, "unknown"
            if a["expires"] <= time.time():
                return None, "expired"
            email = self.accounts.account_email(a["account"])
            return (email, None) if email else (None, "unknown")

    def expire_access(self, token=None):
        """Lets one access token (or all of them) run out now."""
        with self.lock:
            for a in list(self._access.values()):
                if token is None or a["token"] == token:
                    self._record("access", dict(a, expires=0))

    def grants(self):
        with self.lock:
            return [dict(g) for g in self._grants.values()]

    # ----- the tree ----------------------------------------------------------

    def root_id(self, account):
        key = account.lower()
        with self.lock:
            if key not in self._roots:
                self._record("root", {"account": key, "id": "0A" + secrets.token_urlsafe(15)})
            return self._roots[key]

    def _root_record(self, account):
        return {"id": self.root_id(account), "account": account, "name": "My Drive",
                "mimeType": C.FOLDER_TYPE, "parents": [], "size": None, "md5": None,
                "trashed": False, "createdTime": time_text(0), "modifiedTime": time_text(0)}

    def resolve(self, account, file_id):
        """The stored id for an id as the client wrote it (the alias root included)."""
        return self.root_id(account) if file_id == "root" else file_id

    def get(self, account, file_id):
        with self.lock:
            file_id = self.resolve(account, file_id)
            if file_id == self.root_id(account):
                return self._root_record(account)
            f = self._files.get(file_id)
            if f is None or f["account"].lower() != account.lower():
                return None
            return f

    def folder(self, account, folder_id):
        """The folder's stored id; DriveError 404 when it is no folder of the account."""
        f = self.get(account, folder_id)
        if f is None or f["mimeType"] != C.FOLDER_TYPE:
            raise DriveError(404, "notFound", "File not found: %s." % folder_id)
        return f["id"]

    def _depth(self, folder_id):
        depth = 0
        while folder_id in self._files:
            depth += 1
            folder_id = self._files[folder_id]["parents"][0]
        return depth

    def add_file(self, account, name, mime_type, parent, content_path=None, size=None,
                 md5=None, trashed=False, source_type=None, file_id=None, extra=None):
        """Files a new folder or file (content moved in from content_path) under parent.

        file_id: an id the client chose (from generateIds); extra: more fields of the
        record (appProperties, shortcutDetails)."""
        with self.lock:
            try:
                parent_id = self.folder(account, parent or "root")
                if mime_type == C.FOLDER_TYPE and self._depth(parent_id) >= C.MAX_FOLDER_DEPTH:
                    raise DriveError(403, "myDriveHierarchyDepthLimitExceeded")
                if file_id is not None and (file_id in self._files
                                            or file_id in self._roots.values()):
                    raise DriveError(409, "fileIdInUse")
                now = time_text(time.time())
                f = {"id": file_id or new_file_id(),
                     "account": self.accounts.account_email(account),
                     "name": name, "mimeType": mime_type, "parents": [parent_id],
                     "size": size, "md5": md5, "trashed": trashed, "explicitlyTrashed": trashed,
                     "sourceType": source_type, "createdTime": now, "modifiedTime": now}
                f.update(extra or {})
                if content_path is not None:
                    os.replace(content_path, self.blob_path(f["id"]))
            except BaseException:
                if content_path is not None and os.path.exists(content_path):
                    os.unlink(content_path)
                raise
            self._record("file", f)
            return f

    def add_file_bytes(self, account, name, mime_type, parent, data, trashed=False, **kw):
        """A file from bytes at hand (the control port's way); kw: file_id, extra."""
        if mime_type == C.FOLDER_TYPE:
            return self.add_file(account, name, mime_type, parent, trashed=trashed, **kw)
        f, path = self.new_blob_file()
        with f:
            f.write(data)
        converted = mime_type.startswith(C.APPS_PREFIX)
        return self.add_file(account, name, mime_type, parent, path,
                             None if converted else len(data),
                             None if converted else hashlib.md5(data).hexdigest(), trashed,
                             **kw)

    def blob_path(self, file_id):
        return os.path.join(self.blob_dir, file_id)

    def new_blob_file(self):
        """A temporary file in the blob directory, as (binary file object, path)."""
        fd, path = tempfile.mkstemp(prefix=".new-", dir=self.blob_dir)
        return os.fdopen(fd, "wb", buffering=0), path

    def usage(self, account):
        with self.lock:
            return self._usage.get(account.lower(), 0)

    def files(self, account=None):
        with self.lock:
            keys = [account.lower()] if account else list(self._of_account)
            return [self._files[i] for k in keys for i in self._of_account.get(k, [])]

    def listing(self, account, q, start, count, order=()):
        """Up to count files matching the filter, from position start of the candidates in
        the order asked (drive_order.parse; else creation order); returns (files, position
        after the last one looked at, whether more may follow).
        Raises drive_query.QueryError for a filter it cannot read."""
        predicate = drive_query.parse(q, lambda i: self.resolve(account, i))
        with self.lock:
            if predicate.parents is not None:
                candidates = self._children.get(predicate.parents, [])
            else:
                candidates = self._of_account.get(account.lower(), [])
            if order:
                candidates = drive_order.arrange(candidates, self._files, order)
            out = []
            pos = start
            while pos < len(candidates) and len(out) < count:
                f = self._files[candidates[pos]]
                pos += 1
                if f["account"].lower() == account.lower() and predicate(f):
                    out.append(f)
            return out, pos, pos < len(candidates)

    # ----- upload sessions ---------------------------------------------------

    def new_session(self, account, meta, total, fields, lifetime):
        """meta: name, mimeType, parent (stored id), sourceType, and the file's own id and
        extra fields (see add_file); or, to give a file new content, updates (its id), name
        and mimeType (None: unchanged) and appProperties."""
        sid = secrets.token_urlsafe(40)
        with self.lock:
            open(self.session_path(sid), "wb").close()
            self._record("session", {"id": sid, "account": account, "meta": meta,
                                     "total": total, "received": 0, "fields": fields,
                                     "fileId": None,
                                     "expires": time.time() + lifetime})
            self._hashes[sid] = hashlib.md5()
        return sid

    def session_path(self, sid):
        return os.path.join(self.upload_dir, sid)

    def session(self, account, sid):
        """The live session of the account, or None (an expired one is removed).
        ASSUMPTION: a session belongs to its account, not to the access token that started
        it: any later token of the account (after the client's restart) takes it up."""
        with self.lock:
            s = self._sessions.get(sid)
            if s is None or s["account"].lower() != account.lower():
                return None
            if s["expires"] <= time.time():
                self.end_session(sid)
                return None
            return dict(s)

    def sessions(self):
        with self.lock:
            return [dict(s) for s in self._sessions.values()]

    def end_session(self, sid):
        """Forgets a session and what it received (expired, or by a fault)."""
        with self.lock:
            if sid in self._sessions:
                self._record("endsession", {"id": sid})
            if os.path.exists(self.session_path(sid)):
                os.unlink(self.session_path(sid))

    def expire_sessions(self):
        with self.lock:
            for sid in list(self._sessions):
                self.end_session(sid)

    def set_session_total(self, sid, total):
        with self.lock:
            self._record("session", dict(self._sessions[sid], total=total))

    def complete_session(self, sid):
        """Files an upload whose every byte has arrived (an empty one, for instance)."""
        with self.lock:
            received = self._sessions[sid]["received"]
            self._commit_chunk(sid, received, self._hash_so_far(sid, received))

    def receive_chunk(self, sid, first):
        with self.lock:
            return ChunkReceiver(self, sid, first)

    def _hash_so_far(self, sid, received):
        h = self._hashes.get(sid)
        if h is None:
            h = hashlib.md5()
            with open(self.session_path(sid), "rb") as f:
                left = received
                while left > 0:
                    block = f.read(min(left, 1 << 20))
                    if not block:
                        break
                    h.update(block)
                    left -= len(block)
            self._hashes[sid] = h
        return h.copy()

    def _commit_chunk(self, sid, received, md5):
        """Records what arrived; files the upload when it is complete. A completed session
        stays (until it expires) so that a client whose last reply was lost can ask."""
        with self.lock:
            if sid not in self._sessions:
                raise DriveError(404, "notFound", "Upload session ended.")
            s = dict(self._sessions[sid], received=received)
            self._hashes[sid] = md5
            if s["total"] is None or received < s["total"]:
                self._record("session", s)
                return None
            meta = s["meta"]
            try:
                if meta.get("updates"):
                    f = self.replace_content(s["account"], meta["updates"],
                                             self.session_path(sid), received, md5.hexdigest(),
                                             meta["name"], meta["mimeType"],
                                             meta.get("appProperties"))
                else:
                    converted = meta["mimeType"].startswith(C.APPS_PREFIX)
                    f = self.add_file(s["account"], meta["name"], meta["mimeType"],
                                      meta["parent"], self.session_path(sid),
                                      None if converted else received,
                                      None if converted else md5.hexdigest(),
                                      source_type=meta.get("sourceType"),
                                      file_id=meta.get("id"), extra=meta.get("extra"))
            except DriveError:
                # What the session received is gone with the refusal (a parent or the file
                # to update was removed meanwhile, or the id was taken).
                self.end_session(sid)
                raise
            self._hashes.pop(sid, None)
            self._record("session", dict(s, fileId=f["id"]))


class ChunkReceiver:
    """One PUT of a resumable upload: the bytes go straight to the session's file and
    into its checksum; they count as received only once the request is answered.

    The checksum is computed on a thread of its own: hashing releases the interpreter
    lock, so it runs beside the reading and decrypting of the next piece."""

    def __init__(self, store, sid, first):
        self.store = store
        self.sid = sid
        self.start = store._sessions[sid]["received"]
        self.skip = max(0, self.start - first)     # bytes that had arrived before
        self.written = 0
        self.md5 = store._hash_so_far(sid, self.start)
        self._file = open(store.session_path(sid), "r+b", buffering=0)
        self._file.truncate(self.start)
        self._file.seek(self.start)
        self.done = False
        self._pieces = queue.Queue(maxsize=8)
        self._hasher = threading.Thread(target=self._hash_pieces, daemon=True)
        self._hasher.start()

    def _hash_pieces(self):
        while True:
            piece = self._pieces.get()
            if piece is None:
                return
            self.md5.update(piece)

    def _end(self):
        """Closes the file (at its true length, a hole at its end included) and waits until
        every piece is in the checksum."""
        if not self._file.closed:
            self._file.truncate(self.start + self.written)
            self._file.close()
        if self._hasher.is_alive():
            self._pieces.put(None)
            self._hasher.join()

    def write(self, chunk):
        if self.skip:
            dropped = min(self.skip, len(chunk))
            self.skip -= dropped
            chunk = chunk[dropped:]
            if not chunk:
                return
        piece = bytes(chunk)
        # Runs of zeros become holes of a sparse file: a test's file of several GiB of zeros
        # costs neither that much disk nor the time to write it.
        if piece and not piece[0] and not piece[-1] and piece == bytes(len(piece)):
            self._file.seek(len(piece), os.SEEK_CUR)
        else:
            self._file.write(piece)
        self._pieces.put(piece)
        self.written += len(piece)

    def finish(self, size, sha256):
        self._end()

    def commit(self):
        """Counts the chunk; the new file when it completed the upload."""
        self._end()
        self.done = True
        return self.store._commit_chunk(self.sid, self.start + self.written, self.md5)

    def keep_partial(self):
        """After a cut: keeps the whole chunk units that arrived (see drive_constants)."""
        self._end()
        self.done = True
        received = self.start + self.written
        kept = max(self.start, received - received % C.CHUNK_UNIT)
        with self.store.lock:
            if self.sid not in self.store._sessions:
                return
            with open(self.store.session_path(self.sid), "r+b") as f:
                f.truncate(kept)
            self.store._hashes.pop(self.sid, None)
            if kept == received:
                self.store._hashes[self.sid] = self.md5
            self.store._record("session", dict(self.store._sessions[self.sid], received=kept))

    def discard(self):
        self._end()
        if not self.done and os.path.exists(self.store.session_path(self.sid)):
            with open(self.store.session_path(self.sid), "r+b") as f:
                f.truncate(self.start)
        self.done = True
