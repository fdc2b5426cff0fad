"""Atom feeds, entries and error documents of the service, written as text.

The XML is written by hand rather than by a serializer so that the names come
out exactly as clients compare them: Atom is the default namespace (no prefix)
and the gd namespace always has the prefix "gd".
"""

import re
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

from service_constants import (ATOM_NS, COLLECTION_PATH, FOLDER_ID_PATH, FOLDER_LINK_PATH,
                               FOLDER_TERM, GD_NS, ID_BASE_PATH, KIND_SCHEME, PARENT_REL,
                               kind_term)

XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>\n'
ATOM_TYPE = "application/atom+xml"
FEED_CONTENT_TYPE = "application/atom+xml; charset=UTF-8; type=feed"
ENTRY_CONTENT_TYPE = "application/atom+xml; charset=UTF-8; type=entry"
ERRORS_CONTENT_TYPE = "application/vnd.google.gdata.error+xml"
EPOCH = "1970-01-01T00:00:00.000Z"

# Characters that XML 1.0 cannot carry at all.
_NOT_XML = re.compile("[^\u0009\u000a\u000d\u0020-\ud7ff\ue000-\ufffd\U00010000-\U0010ffff]")


def text(value):
    return escape(_NOT_XML.sub("\ufffd", value))


def attr(value):
    return quoteattr(_NOT_XML.sub("\ufffd", value))


class Style:
    """How a reply is to be written; the defaults give the service's normal form.

    wrong_root: write the root element with an "atom:" prefix.
    next_host / next_scheme: replace the host or scheme of "next" links.
    """

    def __init__(self, wrong_root=False, next_host=None, next_scheme=None):
        self.wrong_root = wrong_root
        self.next_host = next_host
        self.next_scheme = next_scheme


def _root(name, body, style):
    decls = 'xmlns=%s xmlns:gd=%s' % (attr(ATOM_NS), attr(GD_NS))
    if style.wrong_root:
        tag = "atom:" + name
        decls = 'xmlns:atom=%s ' % attr(ATOM_NS) + decls
    else:
        tag = name
    return (XML_DECLARATION + "<%s %s>" % (tag, decls) + body + "</%s>" % tag).encode("utf-8")


class Urls:
    """The absolute addresses of one host, as the client reached the service."""

    def __init__(self, host, download_host=None):
        self.base = "https://" + host
        self.download_base = "https://" + (download_host or host)

    def folder_id(self, folder_id):
        return self.base + FOLDER_ID_PATH + folder_id

    def item_id(self, kind, item_id):
        return self.base + ID_BASE_PATH + kind + "%3A" + item_id

    def folder_link(self, folder_id):
        return self.base + FOLDER_LINK_PATH + folder_id

    def entry_link(self, kind, item_id):
        return self.base + COLLECTION_PATH + "/" + kind + "%3A" + item_id

    def contents(self, folder_id):
        return self.folder_link(folder_id) + "/contents"

    def download(self, doc_id):
        return self.download_base + "/download/" + doc_id

    def alternate(self, kind, item_id):
        """The page that shows the item in a browser (the emulator serves none)."""
        if kind == "folder":
            return self.base + "/folderview?id=" + item_id
        return self.base + "/" + kind + "/d/" + item_id + "/edit"


def entry_body(item, urls):
    """The inner XML of one folder or document entry."""
    if item["type"] == "folder":
        kind = "folder"
        item_id = urls.folder_id(item["id"])
        content = '<content type="application/atom+xml;type=feed" src=%s/>' % attr(
            urls.contents(item["id"]))
    else:
        kind = item["kind"]
        item_id = urls.item_id(kind, item["id"])
        content = '<content type=%s src=%s/>' % (attr(item["contentType"]),
                                                  attr(urls.download(item["id"])))
    parts = [
        "<id>%s</id>" % text(item_id),
        "<published>%s</published>" % item["created"],
        "<updated>%s</updated>" % item["created"],
        '<category scheme=%s term=%s label=%s/>' % (attr(KIND_SCHEME), attr(kind_term(kind)),
                                                    attr(kind)),
        "<title>%s</title>" % text(item["title"]),
        content,
    ]
    for p in item["parents"]:
        parts.append('<link rel=%s type="application/atom+xml" href=%s/>' % (
            attr(PARENT_REL), attr(urls.folder_link(p))))
    parts.append('<link rel="alternate" type="text/html" href=%s/>' % attr(
        urls.alternate(kind, item["id"])))
    parts.append('<link rel="self" type="application/atom+xml" href=%s/>' % attr(
        urls.entry_link(kind, item["id"])))
    if item["type"] == "document":
        parts.append("<gd:quotaBytesUsed>%d</gd:quotaBytesUsed>" % item["size"])
    parts.append("<gd:resourceId>%s</gd:resourceId>" % text(kind + ":" + item["id"]))
    return "".join(parts)


def entry_document(item, urls, style=Style()):
    return _root("entry", entry_body(item, urls), style)


def feed_document(feed_url, title, items, urls, next_url=None, style=Style()):
    """One page of a feed. feed_url is the feed's own address without a query."""
    updated = max((i["created"] for i in items), default=EPOCH)
    parts = [
        "<id>%s</id>" % text(feed_url),
        "<updated>%s</updated>" % updated,
        "<title>%s</title>" % text(title),
        '<link rel="self" type="application/atom+xml" href=%s/>' % attr(feed_url),
    ]
    if next_url is not None:
        if style.next_scheme is not None or style.next_host is not None:
            scheme, rest = next_url.split("://", 1)
            host, path = rest.split("/", 1)
            next_url = "%s://%s/%s" % (style.next_scheme or scheme, style.next_host or host, path)
        parts.append('<link rel="next" type="application/atom+xml" href=%s/>' % attr(next_url))
    for item in items:
        parts.append("<entry>" + entry_body(item, urls) + "</entry>")
    return _root("feed", "".join(parts), style)


def errors_document(code, reason):
    return (XML_DECLARATION + '<errors xmlns=%s><error><domain>GData</domain>'
            '<code>%s</code><internalReason>%s</internalReason></error></errors>' % (
                attr(GD_NS), text(code), text(reason))).encode("utf-8")


def break_xml(body):
    """The same reply made not well-formed: its last end tag is cut off mid-way."""
    end = body.rfind(b"</")
    return body[: end + 3] if end >= 0 else body + b"<"


def parse_folder_entry(body):
    """The title of a folder-creating Atom entry; ValueError when the body is not one."""
    try:
        root = ET.fromstring(body)
    except ET.ParseError as e:
        raise ValueError("the body is not well-formed XML (%s)" % e)
    atom = "{%s}" % ATOM_NS
    if root.tag != atom + "entry":
        raise ValueError("the body is not an Atom entry")
    if not any(c.get("scheme") == KIND_SCHEME and c.get("term") == FOLDER_TERM
               for c in root.findall(atom + "category")):
        raise ValueError("the entry has no folder category")
    title = root.find(atom + "title")
    if title is None:
        raise ValueError("the entry has no title")
    return "".join(title.itertext())
