"""Persistent state of the emulated service: accounts, tokens, folders, documents.

Everything lives in the data directory:

    state.json        accounts, issued tokens, folder and document metadata as of
                      the last start or reset
    journal.jsonl     every change since then, one JSON line each
    blobs/<id>        the bytes of each document
    blobs/.incoming-* uploads being received (removed at start-up)

Each change is appended to the journal and flushed before it is answered, so a
restart on the same directory sees everything, tokens included, and a change
costs the same however much the account holds. A start replays the journal
(a torn last line is ignored) and writes state.json afresh (temporary file +
os.replace); a reset does the same. One lock guards all of it; document bytes
are written outside the lock and moved into place under it.
"""

import base64
import datetime
import hashlib
import json
import os
import re
import secrets
import string
import tempfile
import threading

STATE_FILE = "state.json"
JOURNAL_FILE = "journal.jsonl"
BLOB_DIR = "blobs"
INCOMING_PREFIX = ".incoming-"

_ID_ALPHABET = string.ascii_letters + string.digits
# Explicit ids given through the control interface must survive a URL path and
# the client's fixed-length prefix removal unchanged.
VALID_ID = re.compile(r"^[A-Za-z0-9._~-]+$")


class StoreError(Exception):
    """A request the state cannot satisfy; `kind` is "missing", "conflict" or "invalid"."""

    def __init__(self, kind, message):
        super().__init__(message)
        self.kind = kind


def new_id(length=22):
    return "".join(secrets.choice(_ID_ALPHABET) for _ in range(length))


def now_text():
    t = datetime.datetime.now(datetime.timezone.utc)
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (t.microsecond // 1000)


class Store:
    def __init__(self, data_dir):
        self.data_dir = os.path.abspath(data_dir)
        self.blob_dir = os.path.join(self.data_dir, BLOB_DIR)
        os.makedirs(self.blob_dir, exist_ok=True)
        self.lock = threading.RLock()
        self._accounts = {}     # lower-case email -> {"email", "password"}
        self._tokens = {}       # token -> lower-case email
        self._items = {}        # id -> folder or document record
        self._order = []        # ids in creation order
        self._journal = None
        self._load()
        self._compact()
        for name in os.listdir(self.blob_dir):
            if name.startswith(INCOMING_PREFIX):
                os.unlink(os.path.join(self.blob_dir, name))

    # ----- persistence -------------------------------------------------------

    def _load(self):
        path = os.path.join(self.data_dir, STATE_FILE)
        if not os.path.exists(path):
            return
        with open(path, encoding="utf-8") as f:
            state = json.load(f)
        for a in state.get("accounts", []):
            self._accounts[a["email"].lower()] = {"email": a["email"], "password": a["password"]}
        self._tokens = dict(state.get("tokens", {}))
        for item in state.get("items", []):
            self._items[item["id"]] = item
            self._order.append(item["id"])
        journal = os.path.join(self.data_dir, JOURNAL_FILE)
        if os.path.exists(journal):
            with open(journal, encoding="utf-8") as f:
                for line in f:
                    try:
                        change = json.loads(line)
                    except ValueError:
                        break  # the torn end of a change that was never answered
                    self._apply(change)

    def _apply(self, change):
        if "account" in change:
            a = change["account"]
            self._accounts[a["email"].lower()] = {"email": a["email"], "password": a["password"]}
        elif "token" in change:
            self._tokens[change["token"]] = change["email"]
        elif "item" in change:
            item = change["item"]
            if item["id"] not in self._items:
                self._order.append(item["id"])
            self._items[item["id"]] = item
        elif "deleted" in change:
            self._forget(change["deleted"])

    def _forget(self, ids):
        gone = set(ids)
        for i in gone:
            self._items.pop(i, None)
        self._order = [i for i in self._order if i not in gone]

    def _record(self, change):
        """Appends one change to the journal; it is on disk when this returns."""
        self._journal.write(json.dumps(change, ensure_ascii=False) + "\n")
        self._journal.flush()

    def _compact(self):
        """state.json holds everything; the journal starts empty."""
        if self._journal:
            self._journal.close()
        self._save()
        self._journal = open(os.path.join(self.data_dir, JOURNAL_FILE), "w", encoding="utf-8")

    def _save(self):
        state = {
            "accounts": list(self._accounts.values()),
            "tokens": self._tokens,
            "items": [self._items[i] for i in self._order],
        }
        fd, tmp = tempfile.mkstemp(prefix=".state-", dir=self.data_dir)
        try:
            with os.fdopen(fd, "w", encoding="utf-8") as f:
                json.dump(state, f, ensure_ascii=False, indent=1)
            os.replace(tmp, os.path.join(self.data_dir, STATE_FILE))
        except BaseException:
            if os.path.exists(tmp):
                os.unlink(tmp)
            raise

    # ----- accounts and tokens -----------------------------------------------

    def set_account(self, email, password):
        if not email:
            raise StoreError("invalid", "account e-mail must not be empty")
        with self.lock:
            self._accounts[email.lower()] = {"email": email, "password": password}
            self._record({"account": self._accounts[email.lower()]})

    def accounts(self):
        with self.lock:
            return [dict(a) for a in self._accounts.values()]

    def account_email(self, email):
        """The account's e-mail as registered, or None."""
        with self.lock:
            a = self._accounts.get((email or "").lower())
            return a["email"] if a else None

    def check_password(self, email, password):
        with self.lock:
            a = self._accounts.get(email.lower())
            return a is not None and secrets.compare_digest(
                a["password"].encode("utf-8"), password.encode("utf-8"))

    def issue_token(self, email):
        token = secrets.token_hex(32)
        with self.lock:
            self._tokens[token] = email.lower()
            self._record({"token": token, "email": email.lower()})
        return token

    def revoke_tokens(self):
        """Every issued token stops working, as when they expire."""
        with self.lock:
            self._tokens.clear()
            self._save()

    def account_for_token(self, token):
        with self.lock:
            key = self._tokens.get(token)
            a = self._accounts.get(key) if key else None
            return a["email"] if a else None

    # ----- folders and documents ---------------------------------------------

    def _require_account(self, account):
        a = self._accounts.get((account or "").lower())
        if a is None:
            raise StoreError("invalid", "unknown account %r" % (account,))
        return a["email"]

    def _check_parents(self, account, parents, allow_missing):
        for p in parents:
            item = self._items.get(p)
            if item is None or item["account"].lower() != account.lower():
                if not allow_missing:
                    raise StoreError("missing", "no folder %r" % (p,))
            elif item["type"] != "folder":
                raise StoreError("invalid", "%r is not a folder" % (p,))

    def _new_item_id(self, explicit):
        if explicit is None:
            while True:
                i = new_id()
                if i not in self._items:
                    return i
        if not isinstance(explicit, str) or not VALID_ID.match(explicit):
            raise StoreError("invalid", "ids are letters, digits and . _ ~ - only")
        if explicit in self._items:
            raise StoreError("conflict", "id %r is taken" % (explicit,))
        return explicit

    def create_folder(self, account, title, parents=(), folder_id=None, allow_missing_parent=False):
        with self.lock:
            account = self._require_account(account)
            parents = list(parents)
            self._check_parents(account, parents, allow_missing_parent)
            item = {
                "type": "folder",
                "id": self._new_item_id(folder_id),
                "account": account,
                "title": title,
                "parents": parents,
                "created": now_text(),
            }
            self._items[item["id"]] = item
            self._order.append(item["id"])
            self._record({"item": item})
            return dict(item)

    def incoming_file(self):
        """A new temporary file in the blob directory, as (binary file object, path)."""
        fd, path = tempfile.mkstemp(prefix=INCOMING_PREFIX, dir=self.blob_dir)
        return os.fdopen(fd, "wb", buffering=0), path

    def add_document(self, account, title, kind, parents, content_type, incoming_path,
                     size, sha256, allow_missing_parent=False, doc_id=None):
        """Files the received bytes at incoming_path as a new document."""
        with self.lock:
            try:
                account = self._require_account(account)
                parents = list(parents)
                self._check_parents(account, parents, allow_missing_parent)
                item = {
                    "type": "document",
                    "id": self._new_item_id(doc_id),
                    "account": account,
                    "title": title,
                    "kind": kind,
                    "parents": parents,
                    "contentType": content_type,
                    "size": size,
                    "sha256": sha256,
                    "created": now_text(),
                }
                os.replace(incoming_path, self.blob_path(item["id"]))
            except BaseException:
                if os.path.exists(incoming_path):
                    os.unlink(incoming_path)
                raise
            self._items[item["id"]] = item
            self._order.append(item["id"])
            self._record({"item": item})
            return dict(item)

    def add_document_bytes(self, account, title, kind, parents, content_type, data, **kw):
        f, path = self.incoming_file()
        with f:
            f.write(data)
        return self.add_document(account, title, kind, parents, content_type, path,
                                 len(data), hashlib.sha256(data).hexdigest(), **kw)

    def change_item(self, item_id, title=None, parents=None):
        """Renames and/or moves a folder or document, as another client of the account can."""
        with self.lock:
            item = self._items.get(item_id)
            if item is None:
                raise StoreError("missing", "no item %r" % (item_id,))
            item = dict(item)
            if title is not None:
                item["title"] = title
            if parents is not None:
                self._check_parents(item["account"], parents, False)
                if item["type"] == "folder" and item_id in self._ancestors(parents):
                    raise StoreError("invalid", "a folder cannot go inside itself")
                item["parents"] = list(parents)
            self._items[item_id] = item
            self._record({"item": item})
            return dict(item)

    def _ancestors(self, parents):
        seen, todo = set(), list(parents)
        while todo:
            i = todo.pop()
            if i not in seen and i in self._items:
                seen.add(i)
                todo.extend(self._items[i]["parents"])
        return seen

    def delete_item(self, item_id):
        """Removes a document, or a folder with everything inside it; returns the ids removed."""
        with self.lock:
            if item_id not in self._items:
                raise StoreError("missing", "no item %r" % (item_id,))
            ids = [i for i in self._order if i == item_id or item_id in self._ancestors(
                self._items[i]["parents"])]
            self._forget(ids)
            self._record({"deleted": ids})
            for i in ids:
                if os.path.exists(self.blob_path(i)):
                    os.unlink(self.blob_path(i))
            return ids

    def blob_path(self, doc_id):
        return os.path.join(self.blob_dir, doc_id)

    def get(self, account, item_id):
        """The account's folder or document with that id, or None."""
        with self.lock:
            item = self._items.get(item_id)
            if item is None or item["account"].lower() != account.lower():
                return None
            return dict(item)

    def folders(self, account):
        with self.lock:
            return [dict(self._items[i]) for i in self._order
                    if self._items[i]["type"] == "folder"
                    and self._items[i]["account"].lower() == account.lower()]

    def children(self, account, folder_id):
        """Folders and documents directly inside folder_id (None: the top level)."""
        with self.lock:
            out = []
            for i in self._order:
                item = self._items[i]
                if item["account"].lower() != account.lower():
                    continue
                if (folder_id in item["parents"]) if folder_id else not item["parents"]:
                    out.append(dict(item))
            return out

    def items(self, account=None):
        with self.lock:
            return [dict(self._items[i]) for i in self._order
                    if account is None or self._items[i]["account"].lower() == account.lower()]

    def reset(self, accounts=False):
        """Removes every folder and document; with accounts=True also accounts and tokens."""
        with self.lock:
            self._items.clear()
            self._order.clear()
            if accounts:
                self._accounts.clear()
                self._tokens.clear()
            self._compact()
            for name in os.listdir(self.blob_dir):
                if not name.startswith(INCOMING_PREFIX):
                    os.unlink(os.path.join(self.blob_dir, name))


def decode_base64(text):
    try:
        return base64.b64decode(text or "", validate=True)
    except (ValueError, TypeError) as e:
        raise StoreError("invalid", "contentBase64 is not base64: %s" % e)
