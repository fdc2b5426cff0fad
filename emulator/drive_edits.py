"""The Drive API's requests that change or remove files already filed, give them new
content, or prepare their creation: files.update (PATCH, with or without new content),
files.delete, revisions.list and files.generateIds.

DriveEdits is mixed into the Drive side's handler (drive_service.DriveHandler), whose
drive_route() asks drive_edit_route() first.
"""

import hashlib
import urllib.parse

import drive_constants as C
import drive_fields
import drive_metadata
from drive_replies import error_reply, fixed, json_reply
from drive_store import DriveError, new_file_id
from reply import Reply

# ASSUMPTION: the fields of revisions.list without a fields parameter.
REVISION_LIST_DEFAULT_FIELDS = {"kind": True, "nextPageToken": True, "revisions": {
    "kind": True, "id": True, "mimeType": True, "modifiedTime": True}}
FILES_PREFIX = "/drive/v3/files/"
UPLOAD_PREFIX = "/upload/drive/v3/files/"


def revision_resource(r):
    out = {"kind": "drive#revision", "id": r["id"], "mimeType": r["mimeType"],
           "modifiedTime": r["modifiedTime"], "keepForever": False}
    if r["size"] is not None:
        out["size"] = str(r["size"])
    if r["md5"]:
        out["md5Checksum"] = r["md5"]
    return out


def _changes(meta):
    """(name, mimeType, appProperties) an update asks for, each None when unchanged."""
    if "parents" in meta:
        # ASSUMPTION: the refusal's status and reason (the rule itself is documented).
        raise DriveError(403, "fieldNotWritable", "The parents field is not directly writable "
                         "in update requests. Use the addParents and removeParents "
                         "parameters instead.")
    name, mime = meta.get("name"), meta.get("mimeType")
    if not (name is None or isinstance(name, str)) or not (mime is None or isinstance(mime, str)):
        raise DriveError(400, "badRequest", "name and mimeType are strings.")
    if mime is not None and mime.startswith(C.APPS_PREFIX):
        raise DriveError(400, "badRequest", "The emulator converts new files only.")
    return name, mime, drive_metadata.app_properties(meta)


class DriveEdits:

    def drive_edit_route(self, target, params, account):
        """(action, body sink) for the requests of this module, else None."""
        method = self.command
        bound = self._drive_bound
        if target == FILES_PREFIX + "generateIds" and method == "GET":
            return bound(self._generate_ids, params), "discard"
        if target.startswith(FILES_PREFIX):
            file_id, _, rest = target[len(FILES_PREFIX):].partition("/")
            file_id = urllib.parse.unquote(file_id)
            if rest == "revisions" and method == "GET":
                return bound(self._revisions, account, file_id, params), "discard"
            if rest == "" and method == "PATCH":
                return bound(self._patch, account, file_id, params), "memory"
            if rest == "" and method == "DELETE":
                return bound(self._delete, account, file_id), "discard"
            return None
        if target.startswith(UPLOAD_PREFIX):
            file_id = urllib.parse.unquote(target[len(UPLOAD_PREFIX):])
            kind = params.get("uploadType")
            if method == "PATCH" and kind in ("multipart", "media"):
                return bound(self._update_upload, account, file_id, params, kind), "file"
            if method == "PATCH" and kind == "resumable":
                return bound(self._start_update_session, account, file_id, params), "memory"
            if method == "PUT" and "upload_id" in params:
                return self._chunk_route(account, params)
            return fixed(error_reply(400, "badRequest", "Unsupported upload request"))
        return None

    def _generate_ids(self, body, receiver, params):
        try:
            count = int(params.get("count", C.GENERATED_IDS_DEFAULT))
        except ValueError:
            count = 0
        if not 1 <= count <= C.GENERATED_IDS_MAX:
            raise DriveError(400, "invalid", "Invalid value for count: values must be within "
                                             "the range [1, %d]" % C.GENERATED_IDS_MAX)
        space = params.get("space", "drive")
        if space != "drive" or params.get("type", "files") not in ("files", "shortcuts"):
            raise DriveError(400, "invalid", "The emulator gives out ids of the drive space "
                                             "only.")
        reply = {"kind": "drive#generatedIds", "space": space,
                 "ids": [new_file_id() for _ in range(count)]}
        return json_reply(200, drive_fields.select(reply, self._selection(params, True)))

    def _revisions(self, body, receiver, account, file_id, params):
        f = self._drive.get(account, file_id)
        if f is None:
            raise DriveError(404, "notFound", "File not found: %s." % file_id)
        reply = {"kind": "drive#revisionList",
                 "revisions": [revision_resource(r) for r in self._drive.revisions(f)]}
        return json_reply(200, drive_fields.select(
            reply, self._selection(params, REVISION_LIST_DEFAULT_FIELDS)))

    def _patch(self, body, receiver, account, file_id, params):
        if body is None:
            raise DriveError(413, "badRequest", "Metadata too large.")
        meta = drive_metadata.parse(body)
        name, mime, props = _changes(meta)
        if mime is not None:
            raise DriveError(400, "badRequest", "The emulator changes a file's type only with "
                                                "new content.")
        trashed = meta.get("trashed")
        if trashed is not None and not isinstance(trashed, bool):
            raise DriveError(400, "badRequest", "trashed is true or false.")
        f = self._drive.get(account, file_id)
        if f is None:
            raise DriveError(404, "notFound", "File not found: %s." % file_id)
        f = self._drive.change_file(account, file_id, name, self._new_parent(account, f, params),
                                    trashed, props)
        return self._drive_created(f, params)

    def _new_parent(self, account, f, params):
        """The one parent that addParents and removeParents leave, or None for no move."""
        add = [p for p in params.get("addParents", "").split(",") if p]
        remove = {self._drive.resolve(account, p)
                  for p in params.get("removeParents", "").split(",") if p}
        if not add and not remove:
            return None
        kept = [p for p in f["parents"] if p not in remove]
        result = kept + [p for p in (self._drive.folder(account, a) for a in add) if p not in kept]
        if len(result) != 1:
            raise DriveError(400, "badRequest", "A file has one parent.")
        return None if result == f["parents"] else result[0]

    def _delete(self, body, receiver, account, file_id):
        self._drive.delete_file(account, file_id)
        return Reply(204)

    def _update_upload(self, body, receiver, account, file_id, params, kind):
        self._drive.updatable(account, file_id)
        meta_body, source, content = self._received_upload(receiver, kind)
        name, mime, props = _changes(drive_metadata.parse(meta_body))
        out, path = self._drive.new_blob_file()
        with out:
            out.write(content)
        f = self._drive.replace_content(
            account, file_id, path, len(content), hashlib.md5(content).hexdigest(), name, mime,
            props)
        if self._fault.get("storeDifferentBytes"):
            self._drive.damage_content(f["id"])
            f = self._drive.get(account, f["id"])
        return self._drive_created(f, params)

    def _start_update_session(self, body, receiver, account, file_id, params):
        if body is None:
            raise DriveError(413, "badRequest", "Metadata too large.")
        self._selection(params, None)       # the final reply uses these fields
        f = self._drive.updatable(account, file_id)
        name, mime, props = _changes(drive_metadata.parse(body))
        # ASSUMPTION: the session's address names the file, as client libraries show it.
        return self._new_session(account, {"updates": f["id"], "name": name, "mimeType": mime,
                                           "appProperties": props},
                                 params, UPLOAD_PREFIX + f["id"])
