"""Changes to files already filed on the Drive side: renames, moves, trashing, deletion,
new content (the old content kept as a revision) and shortcuts.

TreeChanges is mixed into drive_store.DriveStore; it works on the store's indexes
under the store's lock and journals every change as "change" (a file's new record)
or "remove" (the ids of deleted files), which the store replays at start-up.
"""

import bisect
import hashlib
import os
import time

import drive_constants as C
from drive_common import DriveError, time_text


class TreeChanges:

    # ----- replaying the journal ---------------------------------------------

    def _apply_change(self, f):
        old = self._files[f["id"]]
        if old["parents"] != f["parents"]:
            for p in old["parents"]:
                self._children[p].remove(f["id"])
            for p in f["parents"]:
                # A moved file takes its place in creation order among its new siblings.
                bisect.insort(self._children.setdefault(p, []), f["id"],
                              key=self._seq.__getitem__)
        key = f["account"].lower()
        self._usage[key] = self._usage.get(key, 0) + (f["size"] or 0) - (old["size"] or 0)
        self._files[f["id"]] = f

    def _apply_remove(self, ids):
        gone = set(ids)
        for i in gone:
            f = self._files.pop(i)
            key = f["account"].lower()
            self._usage[key] = self._usage.get(key, 0) - (f["size"] or 0)
            self._children.pop(i, None)
            self._seq.pop(i, None)
            for p in f["parents"]:
                if p in self._children and p not in gone:
                    self._children[p].remove(i)
        for key, ids_of in self._of_account.items():
            self._of_account[key] = [i for i in ids_of if i not in gone]

    # ----- changes -------------------------------------------------------------

    def find(self, file_id):
        """The file of that id whatever its account (the control port's way), or None."""
        with self.lock:
            return self._files.get(file_id)

    def _changeable(self, account, file_id):
        f = self.get(account, file_id)
        if f is None:
            raise DriveError(404, "notFound", "File not found: %s." % file_id)
        if f["id"] not in self._files:
            # ASSUMPTION: the refusal's status and reason for the root folder.
            raise DriveError(403, "insufficientFilePermissions", "The root folder cannot be "
                                                                  "changed.")
        return f

    def change_file(self, account, file_id, name=None, parent=None, trashed=None,
                    app_properties=None):
        """Renames, moves (parent: the one new parent), trashes or restores a file and merges
        appProperties into its own (a key given null is removed)."""
        with self.lock:
            f = dict(self._changeable(account, file_id))
            if name is not None:
                f["name"] = name
            if app_properties is not None:
                merged = dict(f.get("appProperties") or {}, **app_properties)
                f["appProperties"] = {k: v for k, v in merged.items() if v is not None}
            if parent is not None:
                parent_id = self.folder(account, parent)
                if parent_id == f["id"] or f["id"] in self._ancestors(parent_id):
                    raise DriveError(400, "badRequest", "The new parent would put the folder "
                                                        "inside itself.")
                f["parents"] = [parent_id]
            if trashed is not None:
                f["explicitlyTrashed"] = trashed
            self._record("change", f)
            if parent is not None or trashed is not None:
                self._spread_trash(f["id"])
            return self._files[f["id"]]

    def _ancestors(self, folder_id):
        out = []
        while folder_id in self._files:
            out.append(folder_id)
            folder_id = self._files[folder_id]["parents"][0]
        return out

    def _spread_trash(self, file_id):
        """A file is trashed when it or a folder above it was trashed explicitly.

        ASSUMPTION: a move recomputes this too (a file moved out of a trashed folder is no
        longer trashed)."""
        parent = self._files[file_id]["parents"][0]
        todo = [(file_id, parent in self._files and self._files[parent]["trashed"])]
        while todo:
            i, inherited = todo.pop()
            f = self._files[i]
            explicit = f.get("explicitlyTrashed", f["trashed"])
            trashed = explicit or inherited
            if f["trashed"] != trashed or "explicitlyTrashed" not in f:
                self._record("change", dict(f, trashed=trashed, explicitlyTrashed=explicit))
            todo.extend((c, trashed) for c in self._children.get(i, []))

    def delete_file(self, account, file_id):
        """Deletes a file for good, a folder with everything below it; returns the ids."""
        with self.lock:
            f = self._changeable(account, file_id)
            ids, todo = [], [f["id"]]
            while todo:
                i = todo.pop()
                ids.append(i)
                todo.extend(self._children.get(i, []))
            paths = [p for i in ids for p in [self.blob_path(i)] + [
                self.revision_path(i, r["id"]) for r in self._files[i].get("revisions", [])]]
            self._record("remove", {"ids": ids})
            for path in paths:
                if os.path.exists(path):
                    os.unlink(path)
            return ids

    # ----- new content and revisions -----------------------------------------

    def revision_path(self, file_id, revision_id):
        return self.blob_path(file_id) + ".r" + revision_id

    def revisions(self, f):
        """Every content the file has held, oldest first, the current one last; a folder
        has none. Ids count up from 1.

        ASSUMPTION: the list holds the current content as its last revision."""
        if f["mimeType"] == C.FOLDER_TYPE:
            return []
        earlier = f.get("revisions", [])
        return earlier + [{"id": str(len(earlier) + 1), "mimeType": f["mimeType"],
                           "size": f["size"], "md5": f["md5"],
                           "modifiedTime": f["modifiedTime"]}]

    def updatable(self, account, file_id):
        """The file whose content an upload is to replace; DriveError when it has none."""
        with self.lock:
            f = self._changeable(account, file_id)
            if f["mimeType"] == C.FOLDER_TYPE or f["mimeType"].startswith(C.APPS_PREFIX):
                raise DriveError(400, "badRequest", "Only files with binary content get new "
                                                    "content here.")
            return f

    def replace_content(self, account, file_id, content_path, size, md5, name=None,
                        mime_type=None, app_properties=None):
        """Gives the file new content (moved in from content_path); the content it had
        becomes a revision.

        ASSUMPTION: modifiedTime changes with the content (and only then), and the type
        stays unless the metadata names another."""
        with self.lock:
            try:
                f = dict(self.updatable(account, file_id))
                head = self.revisions(f)[-1]
                os.replace(self.blob_path(f["id"]), self.revision_path(f["id"], head["id"]))
                os.replace(content_path, self.blob_path(f["id"]))
            except BaseException:
                if os.path.exists(content_path):
                    os.unlink(content_path)
                raise
            f.update(revisions=f.get("revisions", []) + [head], size=size, md5=md5,
                     modifiedTime=time_text(time.time()))
            if mime_type is not None:
                f["mimeType"] = mime_type
            self._record("change", f)
            if name is not None or app_properties is not None:
                return self.change_file(account, file_id, name=name,
                                        app_properties=app_properties)
            return self._files[f["id"]]

    def damage_content(self, file_id):
        """Another byte in place of the file's first one (a byte of an empty file): the service
        holds other bytes than the client sent, and says so in its size and MD5."""
        with self.lock:
            f = dict(self._files[file_id])
            path = self.blob_path(file_id)
            with open(path, "r+b") as blob:
                first = blob.read(1)
                blob.seek(0)
                blob.write(bytes([(first[0] ^ 0xFF) if first else 0]))
            h = hashlib.md5()
            with open(path, "rb") as blob:
                for block in iter(lambda: blob.read(1 << 20), b""):
                    h.update(block)
            f.update(size=os.path.getsize(path), md5=h.hexdigest())
            self._record("change", f)

    # ----- shortcuts ---------------------------------------------------------

    def add_shortcut(self, account, name, parent, target_id, file_id=None, extra=None):
        """A shortcut to the account's file or folder target_id, named like it by default."""
        with self.lock:
            target = self.get(account, target_id)
            # ASSUMPTION: an unknown target is refused as an unknown file is.
            if target is None:
                raise DriveError(404, "notFound", "File not found: %s." % target_id)
            details = {"targetId": target["id"], "targetMimeType": target["mimeType"]}
            return self.add_file(account, name or target["name"], C.SHORTCUT_TYPE, parent,
                                 file_id=file_id,
                                 extra=dict(extra or {}, shortcutDetails=details))
