"""Talks WebDAV to the private Apache of tests/support/with-webdav.sh over real HTTPS, the
certificate checked against the test CA, and reads its multistatus replies."""

import base64
import http.client
import os
import socket
import ssl
import urllib.parse
import xml.etree.ElementTree as ET

DAV = "{DAV:}"

# Asks by name for what a client reads of a listing: no allprop.
PROPFIND_BODY = (b'<?xml version="1.0" encoding="utf-8"?>'
                 b'<D:propfind xmlns:D="DAV:"><D:prop>'
                 b'<D:resourcetype/><D:getcontentlength/><D:getetag/>'
                 b'</D:prop></D:propfind>')


def server():
    """The address and account with-webdav.sh gives its command."""
    try:
        return {name: os.environ["PAPERLIFT_WEBDAV_" + name.upper()]
                for name in ("url", "nextcloud_url", "user", "password", "data")}
    except KeyError as missing:
        raise SystemExit("%s is not set: run under tests/support/with-webdav.sh" % missing)


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body


class Member:
    """One response of a multistatus: its href and, per asked property, the status of its
    propstat and the property's element."""

    def __init__(self, href, props):
        self.href = href
        self.props = props

    def found(self, name):
        status, element = self.props[name]
        return element if status == 200 else None

    def is_collection(self):
        kind = self.found("resourcetype")
        return kind is not None and kind.find(DAV + "collection") is not None


class DavClient:
    def __init__(self, base_url, user, password):
        self.base = urllib.parse.urlsplit(base_url)
        self.context = ssl.create_default_context(cafile=os.path.join(os.environ["PAPERLIFT_TEST_CA_DIR"], "ca.pem"))
        self.connection = http.client.HTTPSConnection(self.base.hostname, self.base.port, context=self.context,
                                                      timeout=60)
        self.authorization = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()

    def close(self):
        self.connection.close()

    def path(self, relative):
        """The request path of a name below the base address, percent-encoded as a client
        encodes it (upper-case hex, only letters, digits and -._~ left as they are)."""
        return self.base.path + urllib.parse.quote(relative, safe="/")

    def request(self, method, relative, body=None, headers=None):
        sent = {"Authorization": self.authorization}
        sent.update(headers or {})
        self.connection.request(method, self.path(relative), body=body, headers=sent)
        reply = self.connection.getresponse()
        return Reply(reply.status, reply.headers, reply.read())

    def propfind(self, relative, depth):
        """A PROPFIND asking PROPFIND_BODY's properties; returns the reply and, for a 207, its
        members by href."""
        reply = self.request("PROPFIND", relative, PROPFIND_BODY,
                             {"Depth": depth, "Content-Type": 'application/xml; charset="utf-8"'})
        members = {}
        if reply.status == 207:
            for response in ET.fromstring(reply.body).findall(DAV + "response"):
                props = {}
                for propstat in response.findall(DAV + "propstat"):
                    status = int(propstat.findtext(DAV + "status").split()[1])
                    for prop in propstat.find(DAV + "prop"):
                        props[prop.tag[len(DAV):]] = (status, prop)
                href = response.findtext(DAV + "href")
                members[href] = Member(href, props)
        return reply, members

    def first_answer_to_put(self, relative, length):
        """The status the server answers first to a PUT of length bytes sent with "Expect:
        100-continue", before any of the body: 100 when it would take the body. The body is
        never sent."""
        head = ("PUT %s HTTP/1.1\r\nHost: %s\r\nAuthorization: %s\r\nContent-Length: %d\r\n"
                "Expect: 100-continue\r\n\r\n" % (self.path(relative), self.base.netloc, self.authorization, length))
        with socket.create_connection((self.base.hostname, self.base.port), timeout=60) as raw:
            with self.context.wrap_socket(raw, server_hostname=self.base.hostname) as tls:
                tls.sendall(head.encode())
                return int(tls.makefile("rb").readline().split()[1])
