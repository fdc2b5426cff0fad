"""Which kind of document an upload becomes, and under which title."""

_CONVERTED = {
    "document": (
        "application/msword",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
        "application/vnd.oasis.opendocument.text",
        "application/rtf",
        "text/rtf",
        "application/vnd.sun.xml.writer",
        "text/plain",
        "text/html",
    ),
    "spreadsheet": (
        "text/csv",
        "text/tab-separated-values",
        "application/vnd.ms-excel",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
        "application/x-vnd.oasis.opendocument.spreadsheet",
        "application/vnd.oasis.opendocument.spreadsheet",
    ),
    "presentation": (
        "application/vnd.ms-powerpoint",
    ),
    "pdf": (
        "application/pdf",
    ),
}
CONVERSIONS = {mime: kind for kind, mimes in _CONVERTED.items() for mime in mimes}

# Kinds a document can have; "file" and "pdf" are what unconverted uploads become.
DOCUMENT_KINDS = ("file", "pdf", "document", "spreadsheet", "presentation", "drawing")

DEFAULT_CONTENT_TYPES = {
    "file": "application/octet-stream",
    "pdf": "application/pdf",
    "document": "application/msword",
    "spreadsheet": "text/csv",
    "presentation": "application/vnd.ms-powerpoint",
    "drawing": "image/png",
}


def media_type(content_type):
    """The bare, lower-case media type of a Content-Type value."""
    return (content_type or "").split(";", 1)[0].strip().lower()


def upload_kind(content_type, title, convert):
    """The kind an upload is stored as, or None when it cannot be converted."""
    mime = media_type(content_type)
    if not convert:
        return "pdf" if mime == "application/pdf" or title.lower().endswith(".pdf") else "file"
    return CONVERSIONS.get(mime)


def upload_title(slug, convert):
    """A converted document loses the last extension of its name (from the last "." on)."""
    if convert and "." in slug:
        return slug[: slug.rindex(".")]
    return slug
