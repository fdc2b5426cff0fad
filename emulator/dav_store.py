"""What the WebDAV side holds: each account's files as a real folder tree on disk, the
checksums uploads named (OC-Checksum), the app passwords of the Nextcloud-style sign-in and
its flows in progress.

Files live in DATA/dav/files/ACCOUNT-KEY/ under their decoded names; a name is one path
segment, never "." or "..", never holding "/", "\\" or NUL. Checksums and app passwords
are kept in DATA/dav/state.json (temporary file + rename at every change), so a restart
keeps them; flows in progress live in memory only.
"""

import hashlib
import json
import os
import secrets
import shutil
import tempfile
import threading

STATE_FILE = "state.json"
INCOMING_PREFIX = ".incoming-"


class DavError(Exception):
    """A request the store refuses: status is the WebDAV answer (404, 405, 409, 412)."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


def valid_name(name):
    return name not in ("", ".", "..") and not any(c in name for c in "/\\\0")


class DavStore:
    def __init__(self, data_dir, accounts):
        self.accounts = accounts            # the documents store: accounts and passwords
        self.root = os.path.join(data_dir, "dav")
        self.files_dir = os.path.join(self.root, "files")
        os.makedirs(self.files_dir, exist_ok=True)
        self.lock = threading.RLock()
        self._checksums = {}                # "account-key/relative/path" -> "SHA1:..."
        self._app_passwords = []            # {"account", "password", "name"}
        self._flows = {}                    # poll token -> {"login", "name", "granted": account or None}
        path = os.path.join(self.root, STATE_FILE)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                state = json.load(f)
            self._checksums = state.get("checksums", {})
            self._app_passwords = state.get("appPasswords", [])

    def _save(self):
        fd, tmp = tempfile.mkstemp(dir=self.root, prefix=".state-")
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump({"checksums": self._checksums, "appPasswords": self._app_passwords}, f,
                      ensure_ascii=False, indent=1)
        os.replace(tmp, os.path.join(self.root, STATE_FILE))

    @staticmethod
    def _key(account):
        return hashlib.sha256(account.lower().encode("utf-8")).hexdigest()[:16]

    def account_root(self, account):
        path = os.path.join(self.files_dir, self._key(account))
        os.makedirs(path, exist_ok=True)
        return path

    def path_of(self, account, segments):
        """The disk path of the segments below the account's folder; DavError 400 for a bad name."""
        if not all(valid_name(s) for s in segments):
            raise DavError(400, "not a valid name")
        return os.path.join(self.account_root(account), *segments)

    def _checksum_key(self, account, segments):
        return "/".join([self._key(account)] + list(segments))

    # ----- resources -----------------------------------------------------------

    def stat(self, account, segments):
        """{"collection", "size", "etag", "fileId", "checksum"} or None when absent."""
        path = self.path_of(account, segments)
        try:
            st = os.stat(path)
        except OSError:
            return None
        folder = os.path.isdir(path)
        with self.lock:
            checksum = None if folder else self._checksums.get(self._checksum_key(account, segments))
        return {"collection": folder, "size": None if folder else st.st_size,
                "etag": '"%x-%x"' % (st.st_size, st.st_mtime_ns), "fileId": st.st_ino,
                "checksum": checksum}

    def members(self, account, segments):
        """The names directly inside the folder, sorted (the emulator's own order)."""
        return sorted(n for n in os.listdir(self.path_of(account, segments))
                      if not n.startswith(INCOMING_PREFIX))

    def make_folder(self, account, segments):
        path = self.path_of(account, segments)
        with self.lock:
            if os.path.exists(path):
                raise DavError(405, "The resource you tried to create already exists")
            if not os.path.isdir(os.path.dirname(path)):
                raise DavError(409, "Parent node does not exist")
            os.mkdir(path)

    def incoming_file(self, account):
        fd, path = tempfile.mkstemp(prefix=INCOMING_PREFIX, dir=self.account_root(account))
        return os.fdopen(fd, "wb", buffering=0), path

    def put(self, account, segments, incoming_path, only_new, checksum):
        """Files the received bytes under the name; True when the name was new.

        ASSUMPTION: If-None-Match: * on a taken name is 412, and a cut upload (which never
        gets here) leaves nothing, as Nextcloud's uploads into a part file do."""
        path = self.path_of(account, segments)
        with self.lock:
            if not os.path.isdir(os.path.dirname(path)):
                raise DavError(409, "Files can only be created as children of collections")
            if os.path.isdir(path):
                raise DavError(405, "A folder has this name")
            existed = os.path.exists(path)
            if existed and only_new:
                raise DavError(412, "An If-None-Match header was specified, but the ETag matched "
                                    "(or * was specified).")
            os.replace(incoming_path, path)
            key = self._checksum_key(account, segments)
            if checksum:
                self._checksums[key] = checksum
            else:
                self._checksums.pop(key, None)
            self._save()
            return not existed

    def add_file(self, account, segments, data, checksum=None):
        """Another client's upload, its folders made as needed."""
        path = self.path_of(account, segments)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        f, incoming = self.incoming_file(account)
        with f:
            f.write(data)
        self.put(account, segments, incoming, False, checksum)

    def add_folder(self, account, segments):
        os.makedirs(self.path_of(account, segments), exist_ok=True)

    def delete(self, account, segments):
        path = self.path_of(account, segments)
        with self.lock:
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.exists(path):
                os.unlink(path)
            else:
                raise DavError(404, "File not found")
            prefix = self._checksum_key(account, segments)
            for key in [k for k in self._checksums if k == prefix or k.startswith(prefix + "/")]:
                del self._checksums[key]
            self._save()

    def tree(self, account):
        """{"folders": [paths], "files": [{"path", "size", "sha256", "checksum"}]} below the account."""
        root = self.account_root(account)
        folders, files = [], []
        for folder, names, file_names in os.walk(root):
            names.sort()
            relative = os.path.relpath(folder, root)
            prefix = [] if relative == "." else relative.split(os.sep)
            for n in names:
                folders.append("/".join(prefix + [n]))
            for n in sorted(file_names):
                if n.startswith(INCOMING_PREFIX):
                    continue
                with open(os.path.join(folder, n), "rb") as f:
                    sha = hashlib.sha256(f.read()).hexdigest()
                with self.lock:
                    checksum = self._checksums.get(self._checksum_key(account, prefix + [n]))
                files.append({"path": "/".join(prefix + [n]), "size": os.path.getsize(os.path.join(folder, n)),
                              "sha256": sha, "checksum": checksum})
        return {"folders": folders, "files": files}

    # ----- credentials ---------------------------------------------------------

    def check_credentials(self, login, password):
        """(account, by app password) for a good login, else (None, False)."""
        account = self.accounts.account_email(login)
        if account is None:
            return None, False
        with self.lock:
            for a in self._app_passwords:
                if a["account"].lower() == account.lower() and secrets.compare_digest(
                        a["password"].encode("utf-8"), password.encode("utf-8")):
                    return account, True
        return (account, False) if self.accounts.check_password(account, password) else (None, False)

    def app_passwords(self):
        with self.lock:
            return [dict(a) for a in self._app_passwords]

    def delete_app_password(self, account, password):
        with self.lock:
            self._app_passwords = [a for a in self._app_passwords
                                   if not (a["account"].lower() == account.lower() and a["password"] == password)]
            self._save()

    def start_flow(self, name):
        """A new flow: (poll token, login token)."""
        poll, login = secrets.token_urlsafe(48), secrets.token_urlsafe(48)
        with self.lock:
            self._flows[poll] = {"login": login, "name": name, "granted": None}
        return poll, login

    def grant_flow(self, login, account):
        """The user allowed the flow whose page this is: its app password is made. False for an unknown flow."""
        with self.lock:
            for flow in self._flows.values():
                if flow["login"] == login and flow["granted"] is None:
                    password = secrets.token_urlsafe(48)
                    self._app_passwords.append({"account": account, "password": password, "name": flow["name"]})
                    self._save()
                    flow["granted"] = (account, password)
                    return True
        return False

    def known_flow(self, login):
        with self.lock:
            return any(flow["login"] == login for flow in self._flows.values())

    def take_grant(self, poll):
        """(account, app password) of a granted flow, once; None before that or for an unknown token."""
        with self.lock:
            flow = self._flows.get(poll)
            if flow is None or flow["granted"] is None:
                return None
            del self._flows[poll]
            return flow["granted"]

    def reset(self, accounts=False):
        with self.lock:
            shutil.rmtree(self.files_dir, ignore_errors=True)
            os.makedirs(self.files_dir, exist_ok=True)
            self._checksums.clear()
            self._flows.clear()
            if accounts:
                self._app_passwords.clear()
            self._save()
