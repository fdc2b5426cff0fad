"""The JSON metadata of files.create, of the uploads and of files.update: reading it, and
the parts beyond name, type and parent (the file's own id, appProperties, shortcuts)."""

import json
import re

from drive_common import DriveError

# The form of the ids that generateIds gives out; an id the client chooses must have it.
ID_FORM = re.compile(r"^[A-Za-z0-9_-]+$")
# A client's private properties of one file, and the UTF-8 bytes of a key with its value.
MAX_APP_PROPERTIES = 30
MAX_PROPERTY_BYTES = 124


def parse(body):
    """The metadata object of a JSON body (an empty body is an empty object)."""
    try:
        meta = json.loads(body.decode("utf-8")) if body and body.strip() else {}
    except (UnicodeDecodeError, ValueError):
        raise DriveError(400, "parseError", "The metadata is not JSON.")
    if not isinstance(meta, dict):
        raise DriveError(400, "badRequest", "The metadata is not an object.")
    return meta


def app_properties(meta):
    """The appProperties given (None when none are): names to strings, or to null where an
    update removes one."""
    props = meta.get("appProperties")
    if props is None:
        return None
    if not isinstance(props, dict) or not all(v is None or isinstance(v, str)
                                              for v in props.values()):
        raise DriveError(400, "badRequest", "appProperties maps names to strings.")
    # The limits are documented ("Add custom file properties"); ASSUMPTION: the refusal's
    # status and reason.
    if len(props) > MAX_APP_PROPERTIES or any(
            len((k + (v or "")).encode("utf-8")) > MAX_PROPERTY_BYTES for k, v in props.items()):
        raise DriveError(400, "badRequest", "At most %d appProperties of %d bytes each."
                         % (MAX_APP_PROPERTIES, MAX_PROPERTY_BYTES))
    return props


def new_file_parts(meta):
    """(the id the client chose or None, the extra record fields) of a new file."""
    file_id = meta.get("id")
    if file_id is not None and not (isinstance(file_id, str) and ID_FORM.match(file_id)):
        raise DriveError(400, "invalid", "Invalid Value: id")
    props = {k: v for k, v in (app_properties(meta) or {}).items() if v is not None}
    return file_id, {"appProperties": props} if props else {}


def shortcut_target(meta):
    details = meta.get("shortcutDetails")
    target = details.get("targetId") if isinstance(details, dict) else None
    if not isinstance(target, str) or not target:
        # ASSUMPTION: the refusal's status and reason.
        raise DriveError(400, "badRequest", "A shortcut needs shortcutDetails.targetId.")
    return target
