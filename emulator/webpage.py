"""The plain HTML overview at "/": every account's folder tree and documents, and its
Drive tree."""

from html import escape

from drive_constants import FOLDER_TYPE


def _size(n):
    if n < 1024:
        return "%d bytes" % n
    if n < 1024 * 1024:
        return "%d bytes (%.1f KiB)" % (n, n / 1024)
    return "%d bytes (%.1f MiB)" % (n, n / (1024 * 1024))


def _item(item, items, shown, out):
    shown.add(item["id"])
    if item["type"] == "folder":
        out.append("<li><b>%s</b>" % escape(item["title"] or "(untitled)"))
        _children(items, item["id"], shown, out)
        out.append("</li>")
    else:
        out.append("<li>%s <small>[%s, %s, uploaded %s]</small></li>" % (
            escape(item["title"]), escape(item["kind"]), _size(item["size"]),
            escape(item["created"])))


def _children(items, parent, shown, out):
    """The folders and documents inside parent (None: the top level) as a nested list."""
    inside = [i for i in items if (parent in i["parents"] if parent else not i["parents"])]
    if inside:
        out.append("<ul>")
        for item in inside:
            if item["type"] != "folder" or item["id"] not in shown:
                _item(item, items, shown, out)
        out.append("</ul>")


def _drive_tree(files, parent, out):
    inside = files.get(parent, [])
    if not inside:
        return
    out.append("<ul>")
    for f in inside:
        if f["mimeType"] == FOLDER_TYPE:
            out.append("<li><b>%s</b>" % escape(f["name"] or "(untitled)"))
            _drive_tree(files, f["id"], out)
            out.append("</li>")
        else:
            size = "" if f["size"] is None else ", " + _size(f["size"])
            out.append("<li>%s <small>[%s%s, uploaded %s]</small></li>" % (
                escape(f["name"]), escape(f["mimeType"]), size, escape(f["createdTime"])))
    out.append("</ul>")


def _drive_section(root, files, out):
    out.append("<h3>Drive</h3>")
    if not files:
        out.append("<p>No files.</p>")
        return
    by_parent = {}
    for f in files:
        by_parent.setdefault(f["parents"][0], []).append(f)
    _drive_tree(by_parent, root, out)


def render(accounts, items_of, drive=None):
    """drive: the Drive store, whose tree each account shows too."""
    out = ['<!DOCTYPE html>\n<html><head><meta charset="utf-8">'
           "<title>Paperlift docs emulator</title></head><body>"
           "<h1>Paperlift docs emulator</h1>"]
    if not accounts:
        out.append("<p>No accounts.</p>")
    for email in accounts:
        items = items_of(email)
        out.append("<h2>%s</h2>" % escape(email))
        if drive is not None:
            _drive_section(drive.root_id(email), drive.files(email), out)
            out.append("<h3>Documents</h3>")
        if not items:
            out.append("<p>No folders or documents.</p>")
            continue
        shown = set()
        _children(items, None, shown, out)
        # Whatever the top level does not reach: items whose parent folder is missing.
        stray = [i for i in items if i["id"] not in shown]
        if stray:
            out.append("<h3>Not reachable from the top level</h3><ul>")
            for item in stray:
                if item["id"] not in shown:
                    _item(item, items, shown, out)
            out.append("</ul>")
    out.append("</body></html>\n")
    return "".join(out).encode("utf-8")
