"""The Drive side's fixed facts: types, import formats, limits, error reasons.

Where the public documentation says nothing and the behaviour is taken from
secondary sources (public reports, client libraries), the value is marked
ASSUMPTION here and nowhere else; emulator/README.md lists the same ones.
"""

FOLDER_TYPE = "application/vnd.google-apps.folder"
APPS_PREFIX = "application/vnd.google-apps."
DOCUMENT_TYPE = APPS_PREFIX + "document"
SPREADSHEET_TYPE = APPS_PREFIX + "spreadsheet"
PRESENTATION_TYPE = APPS_PREFIX + "presentation"
DRAWING_TYPE = APPS_PREFIX + "drawing"
SHORTCUT_TYPE = APPS_PREFIX + "shortcut"

# Source type -> the service's own types it can be converted into on upload.
IMPORT_FORMATS = {
    "application/msword": [DOCUMENT_TYPE],
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document": [DOCUMENT_TYPE],
    "application/vnd.oasis.opendocument.text": [DOCUMENT_TYPE],
    "application/rtf": [DOCUMENT_TYPE],
    "text/rtf": [DOCUMENT_TYPE],
    "text/plain": [DOCUMENT_TYPE],
    "text/html": [DOCUMENT_TYPE],
    "application/pdf": [DOCUMENT_TYPE],
    "text/csv": [SPREADSHEET_TYPE],
    "text/tab-separated-values": [SPREADSHEET_TYPE],
    "application/vnd.ms-excel": [SPREADSHEET_TYPE],
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet": [SPREADSHEET_TYPE],
    "application/vnd.oasis.opendocument.spreadsheet": [SPREADSHEET_TYPE],
    "application/x-vnd.oasis.opendocument.spreadsheet": [SPREADSHEET_TYPE],
    "application/vnd.ms-powerpoint": [PRESENTATION_TYPE],
    "application/vnd.openxmlformats-officedocument.presentationml.presentation":
        [PRESENTATION_TYPE],
    "application/vnd.oasis.opendocument.presentation": [PRESENTATION_TYPE],
    "image/jpeg": [DOCUMENT_TYPE, DRAWING_TYPE],
    "image/png": [DOCUMENT_TYPE, DRAWING_TYPE],
}
MAX_IMPORT_SIZES = {
    DOCUMENT_TYPE: 10485760,
    SPREADSHEET_TYPE: 104857600,
    PRESENTATION_TYPE: 104857600,
    DRAWING_TYPE: 2097152,
}
MAX_UPLOAD_SIZE = 5497558138880
STORAGE_LIMIT = 16106127360
MAX_FOLDER_DEPTH = 100

PAGE_SIZE_DEFAULT = 100
PAGE_SIZE_MAX = 1000
# ASSUMPTION: generateIds' default and largest count, from earlier versions of its
# documentation and client libraries.
GENERATED_IDS_DEFAULT = 10
GENERATED_IDS_MAX = 1000

# ASSUMPTION: the resumable protocol after the start request: PUT with Content-Range,
# 308 with Range, the "bytes */TOTAL" status query, 404 for an ended session, and that
# every chunk but the last is a multiple of this.
CHUNK_UNIT = 256 * 1024
# ASSUMPTION: a chunk cut short keeps only the whole units that arrived; the
# status query then reports that many bytes, so a client must resume from the
# reported Range, not from what it sent.
# ASSUMPTION: a chunk may start before the next expected byte (the overlap is
# skipped) but not after it (400).
# ASSUMPTION: an upload session lasts a week unless the control port says otherwise.
SESSION_LIFETIME = 7 * 24 * 3600
ACCESS_TOKEN_LIFETIME = 3599
AUTH_CODE_LIFETIME = 600

# The reply reasons of the JSON error body; the domain and message go with them.
# ASSUMPTION: the daily upload cap has no reason of its own; public reports show it as
# "userRateLimitExceeded" ("User rate limit exceeded"), a few as "uploadLimitExceeded".
# ASSUMPTION: "dailyLimitExceeded" has the domain and message public reports show.
# ASSUMPTION: a create with an id that a file already has is refused with 409 and the
# reason "fileIdInUse", as public reports give it.
ERRORS = {
    "userRateLimitExceeded": ("usageLimits", "User Rate Limit Exceeded"),
    "rateLimitExceeded": ("usageLimits", "Rate Limit Exceeded"),
    "dailyLimitExceeded": ("usageLimits", "Daily Limit Exceeded"),
    "storageQuotaExceeded": ("global", "The user's Drive storage quota has been exceeded."),
    "uploadLimitExceeded": ("global", "The user has exceeded their Drive upload limit."),
    "backendError": ("global", "Backend Error"),
    "authError": ("global", "Invalid Credentials"),
    "required": ("global", "Login Required."),
    "notFound": ("global", "File not found."),
    "badRequest": ("global", "Bad Request"),
    "invalid": ("global", "Invalid Value"),
    "fileNotDownloadable": ("global", "Only files with binary content can be downloaded."),
    "myDriveHierarchyDepthLimitExceeded": ("global", "The limit for this folder's depth "
                                                     "has been exceeded."),
    "fileIdInUse": ("global", "A file already exists with the provided ID."),
    "insufficientFilePermissions": ("global", "The user does not have sufficient "
                                              "permissions for this file."),
}
DEFAULT_REASONS = {403: "userRateLimitExceeded", 429: "rateLimitExceeded", 401: "authError",
                   404: "notFound", 400: "badRequest"}


def reason_for_status(status):
    return DEFAULT_REASONS.get(status, "backendError" if status >= 500 else "badRequest")
