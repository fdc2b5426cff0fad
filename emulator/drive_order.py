"""The sort order of files.list (`orderBy`): comma-separated keys, each optionally
followed by "desc".

createdTime, modifiedTime, name, folder (folders first) and quotaBytesUsed are
honoured; the service's other keys are accepted and leave the order as it is;
anything else is refused (ASSUMPTION: with 400 "invalid"). Ties keep creation
order (createdTime has none: files created in the same millisecond still have
their order of creation).
"""

import drive_constants as C


class OrderError(ValueError):
    pass


# ASSUMPTION: names sort without regard to case.
_KEYS = {
    "createdTime": lambda f, n: n,
    "modifiedTime": lambda f, n: f["modifiedTime"],
    "name": lambda f, n: f["name"].casefold(),
    "folder": lambda f, n: f["mimeType"] != C.FOLDER_TYPE,
    "quotaBytesUsed": lambda f, n: f["size"] or 0,
}
IGNORED = ("modifiedByMeTime", "name_natural", "recency", "sharedWithMeTime", "starred",
           "viewedByMeTime")


def parse(text):
    """[(key, descending)] of the keys honoured, in order of precedence."""
    keys = []
    for part in (text or "").split(","):
        words = part.split()
        if not words:
            continue
        if (words[0] not in _KEYS and words[0] not in IGNORED) \
                or words[1:] not in ([], ["desc"]):
            raise OrderError("unknown sort key %r" % part.strip())
        if words[0] in _KEYS:
            keys.append((words[0], words[1:] == ["desc"]))
    return keys


def arrange(ids, files, keys):
    """The ids (in creation order) sorted by the keys; stable sorts from the last key to the
    first give each key precedence over those after it."""
    place = {i: n for n, i in enumerate(ids)}
    out = list(ids)
    for key, descending in reversed(keys):
        rank = _KEYS[key]
        out.sort(key=lambda i: rank(files[i], place[i]), reverse=descending)
    return out
