"""The documents service's fixed names, read from protocol/documents_list/service-constants.json.

That file is shared with the Windows client's build, so the values live there
only; everything here is derived from it.
"""

import json
import os

_HERE = os.path.dirname(os.path.abspath(__file__))
CONSTANTS_FILE = os.path.join(os.path.dirname(_HERE), "protocol", "documents_list", "service-constants.json")

with open(CONSTANTS_FILE, encoding="utf-8") as _f:
    _values = json.load(_f)

ATOM_NS = _values["atomNamespace"]
GD_NS = _values["gdNamespace"]
PARENT_REL = _values["parentRelation"]
KIND_SCHEME = _values["kindScheme"]
FOLDER_TERM = _values["folderTerm"]
FOLDER_ID_PATH = _values["folderIdPath"]        # "/feeds/id/folder%3A"
FOLDER_LINK_PATH = _values["folderLinkPath"]    # "/feeds/default/private/full/folder%3A"
DEFAULT_ACCOUNT_HOST = _values["defaultAccountHost"]
DEFAULT_DOCS_HOST = _values["defaultDocsHost"]
USER_AGENT = _values["userAgent"]

_FOLDER_MARK = "folder%3A"
if not (FOLDER_ID_PATH.endswith(_FOLDER_MARK) and FOLDER_LINK_PATH.endswith("/" + _FOLDER_MARK)):
    raise ValueError("unexpected folder paths in " + CONSTANTS_FILE)

# "/feeds/id/": ids of every kind are this + kind + "%3A" + id.
ID_BASE_PATH = FOLDER_ID_PATH[: -len(_FOLDER_MARK)]
# "/feeds/default/private/full": the collection that folders and uploads are posted to.
COLLECTION_PATH = FOLDER_LINK_PATH[: -len("/" + _FOLDER_MARK)]
# "http://schemas.google.com/docs/2007#": category terms are this + kind.
KIND_TERM_BASE = FOLDER_TERM[: FOLDER_TERM.rindex("#") + 1]


def kind_term(kind):
    return KIND_TERM_BASE + kind
