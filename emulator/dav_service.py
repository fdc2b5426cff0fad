"""The WebDAV side of the HTTPS port: a Nextcloud-style server's files at
/remote.php/dav/files/USER/ (PROPFIND with Depth 0 or 1, MKCOL, PUT, GET, DELETE, each with
Basic authentication by the account's password or an app password), with Nextcloud's
properties (oc:fileid on everything, oc:checksums of what an upload's OC-Checksum named),
its browser sign-in (Login Flow v2) and the end of an app password.

DavHandler is mixed into the service's request handler: dav_route() decides from the
request head what to do, like the other sides' routes, and the request cycle (log, fault,
body, answer) is the handler's.
"""

import base64
import binascii
import html
import json
import os
import re
import urllib.parse
import xml.etree.ElementTree as ET

from dav_store import DavError
from reply import Reply

DAV = "DAV:"
OC = "http://owncloud.org/ns"
SABRE = "http://sabredav.org/ns"
FILES_PREFIX = "/remote.php/dav/files/"
LOGIN_START = "/index.php/login/v2"
# ASSUMPTION: the poll endpoint's path, as the manual's example answer names it.
LOGIN_POLL = "/login/v2/poll"
LOGIN_PAGE = "/login/v2/flow/"
APP_PASSWORD = "/ocs/v2.php/core/apppassword"
DEFAULT_PROPS = ["{DAV:}resourcetype", "{DAV:}getcontentlength", "{DAV:}getetag"]
# ASSUMPTION: Nextcloud stores an OC-Checksum of this form as it is (its manual: "The server
# will not do any sort of validation"); the emulator refuses anything else with 400.
CHECKSUM = re.compile(r"^(SHA1|MD5|ADLER32|SHA256):[0-9a-fA-F]+$", re.IGNORECASE)
SABRE_EXCEPTIONS = {401: "NotAuthenticated", 403: "Forbidden", 404: "NotFound", 405: "MethodNotAllowed",
                    409: "Conflict", 412: "PreconditionFailed", 415: "UnsupportedMediaType",
                    507: "InsufficientStorage", 503: "ServiceUnavailable"}

for prefix, uri in (("d", DAV), ("oc", OC), ("s", SABRE)):
    ET.register_namespace(prefix, uri)


def is_dav_path(target):
    return target.startswith((FILES_PREFIX, LOGIN_PAGE)) or target in (LOGIN_START, LOGIN_POLL, APP_PASSWORD)


def sabre_error(status, message, headers=()):
    """The error body of the server library behind Nextcloud (ASSUMPTION: its form, from
    the library's public description)."""
    root = ET.Element("{DAV:}error")
    ET.SubElement(root, "{%s}exception" % SABRE).text = \
        "Sabre\\DAV\\Exception\\" + SABRE_EXCEPTIONS.get(status, "ServiceUnavailable")
    ET.SubElement(root, "{%s}message" % SABRE).text = message
    return Reply(status, "application/xml; charset=utf-8", ET.tostring(root, encoding="utf-8", xml_declaration=True),
                 headers, xml=True)


def page(status, title, text):
    body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head><body><h1>%s</h1>" \
           "<p>%s</p></body></html>\n" % (html.escape(title), html.escape(title), html.escape(text))
    return Reply(status, "text/html; charset=utf-8", body.encode("utf-8"))


def json_reply(status, obj):
    return Reply(status, "application/json; charset=utf-8", json.dumps(obj).encode("utf-8"))


def ocs_reply(status, message):
    meta = "<ocs><meta><status>%s</status><statuscode>%d</statuscode><message>%s</message></meta><data/></ocs>" % (
        "ok" if status == 200 else "failure", status, html.escape(message))
    return Reply(status, "application/xml; charset=utf-8", ('<?xml version="1.0"?>\n' + meta).encode("utf-8"))


def decoded_segments(path):
    """The names of a path's segments (empty ones dropped); None when one is not UTF-8."""
    try:
        return [urllib.parse.unquote_to_bytes(s).decode("utf-8") for s in path.split("/") if s]
    except UnicodeDecodeError:
        return None


class DavIncoming:
    """A PUT's body being received next to where it will be filed."""

    def __init__(self, store, account):
        self._file, self.path = store.incoming_file(account)

    def write(self, chunk):
        self._file.write(chunk)

    def finish(self, size, sha256):
        self._file.close()

    def taken(self):
        self.path = None

    def discard(self):
        if not self._file.closed:
            self._file.close()
        if self.path is not None and os.path.exists(self.path):
            os.unlink(self.path)
        self.path = None


class DavHandler:
    """The WebDAV side's routes and answers, mixed into the service's handler."""

    def dav_route(self, target, query):
        method = self.command

        def fixed(reply):
            return (lambda body, incoming: reply), "discard"

        if target == LOGIN_START:
            return (self._dav_login_start, "discard") if method == "POST" else fixed(page(405, "Not allowed", method))
        if target == LOGIN_POLL:
            return (self._dav_login_poll, "memory") if method == "POST" else fixed(page(405, "Not allowed", method))
        if target.startswith(LOGIN_PAGE):
            return self._dav_bound(self._dav_login_page, target[len(LOGIN_PAGE):]), "discard"
        account, by_app_password = self._dav_basic_account()
        if account is None:
            return fixed(sabre_error(401, "Username or password was incorrect",
                                     [("WWW-Authenticate", 'Basic realm="Nextcloud", charset="UTF-8"')]))
        if target == APP_PASSWORD:
            return self._dav_bound(self._dav_delete_app_password, account, by_app_password), "discard"
        segments = decoded_segments(target[len(FILES_PREFIX):])
        if not segments:
            return fixed(sabre_error(400, "Not a path of a user's files"))
        if segments[0].lower() != account.lower():
            return fixed(sabre_error(403, "Principal does not match the authenticated user"))
        return self._dav_files_route(method, account, segments[1:])

    def _dav_files_route(self, method, account, segments):
        store = self.server.app.dav
        routes = {"PROPFIND": (self._dav_propfind, "memory"), "MKCOL": (self._dav_mkcol, "discard"),
                  "GET": (self._dav_get_file, "discard"), "DELETE": (self._dav_delete, "discard")}
        if method == "PUT":
            return self._dav_bound(self._dav_put, account, segments), DavIncoming(store, account)
        if method not in routes:
            return (lambda body, incoming: sabre_error(405, "Not supported: " + method)), "discard"
        action, sink = routes[method]
        return self._dav_bound(action, account, segments), sink

    def _dav_bound(self, action, *args):
        def run(body, incoming):
            try:
                return action(body, incoming, *args)
            except DavError as e:
                return sabre_error(e.status, str(e))
        return run

    def dav_fault_reply(self, fault, status, phrase):
        return sabre_error(status, fault.get("message", phrase))

    def _dav_basic_account(self):
        """(account, by app password) of the request's Basic credentials; (None, False) without good ones."""
        scheme, _, encoded = (self.headers.get("Authorization") or "").strip().partition(" ")
        if scheme.lower() != "basic":
            return None, False
        try:
            login, _, password = base64.b64decode(encoded.strip(), validate=True).decode("utf-8").partition(":")
        except (binascii.Error, UnicodeDecodeError):
            return None, False
        return self.server.app.dav.check_credentials(login, password)

    # ----- files ---------------------------------------------------------------

    def _dav_href(self, account, segments, collection):
        parts = [urllib.parse.quote(s, safe="") for s in [account] + list(segments)]
        return FILES_PREFIX + "/".join(parts) + ("/" if collection else "")

    def _dav_asked_properties(self, body):
        if not body:
            return DEFAULT_PROPS
        try:
            root = ET.fromstring(body)
        except ET.ParseError:
            raise DavError(400, "The request body is not XML")
        prop = root.find("{DAV:}prop")
        return DEFAULT_PROPS if prop is None else [child.tag for child in prop]

    def _dav_property(self, tag, info):
        """The property's element, or None when the resource has none."""
        element = ET.Element(tag)
        if tag == "{DAV:}resourcetype":
            if info["collection"]:
                ET.SubElement(element, "{DAV:}collection")
        elif tag == "{DAV:}getcontentlength" and not info["collection"]:
            element.text = str(info["size"])
        elif tag == "{DAV:}getetag":
            element.text = info["etag"]
        elif tag == "{%s}fileid" % OC:
            element.text = str(info["fileId"])
        elif tag == "{%s}checksums" % OC and info["checksum"]:
            ET.SubElement(element, "{%s}checksum" % OC).text = info["checksum"]
        else:
            return None
        return element

    def _dav_response(self, multistatus, href, info, asked):
        response = ET.SubElement(multistatus, "{DAV:}response")
        ET.SubElement(response, "{DAV:}href").text = href
        found = [(tag, self._dav_property(tag, info)) for tag in asked]
        for status, elements in (("200 OK", [e for _, e in found if e is not None]),
                                 ("404 Not Found", [ET.Element(t) for t, e in found if e is None])):
            if elements:
                propstat = ET.SubElement(response, "{DAV:}propstat")
                prop = ET.SubElement(propstat, "{DAV:}prop")
                prop.extend(elements)
                ET.SubElement(propstat, "{DAV:}status").text = "HTTP/1.1 " + status

    def _dav_propfind(self, body, incoming, account, segments):
        store = self.server.app.dav
        depth = (self.headers.get("Depth") or "").strip()
        # ASSUMPTION: as a stock Apache does, and a client never needs more.
        if depth not in ("0", "1"):
            raise DavError(403, "Depth infinity is not served")
        asked = self._dav_asked_properties(body)
        info = store.stat(account, segments)
        if info is None:
            raise DavError(404, "File with name %s could not be located" % "/".join(segments))
        multistatus = ET.Element("{DAV:}multistatus")
        self._dav_response(multistatus, self._dav_href(account, segments, info["collection"]), info, asked)
        if depth == "1" and info["collection"]:
            for name in store.members(account, segments):
                member = segments + [name]
                member_info = store.stat(account, member)
                if member_info is not None:
                    self._dav_response(multistatus, self._dav_href(account, member, member_info["collection"]),
                                   member_info, asked)
        return Reply(207, "application/xml; charset=utf-8",
                     ET.tostring(multistatus, encoding="utf-8", xml_declaration=True), xml=True)

    def _dav_mkcol(self, body, incoming, account, segments):
        if not segments:
            raise DavError(405, "The resource you tried to create already exists")
        self.server.app.dav.make_folder(account, segments)
        return Reply(201, "text/plain; charset=utf-8", b"")

    def _dav_put(self, body, incoming, account, segments):
        checksum = self.headers.get("OC-Checksum")
        if checksum is not None and not CHECKSUM.match(checksum.strip()):
            raise DavError(400, "Unsupported checksum")
        only_new = (self.headers.get("If-None-Match") or "").strip() == "*"
        store = self.server.app.dav
        if not segments:
            raise DavError(405, "A folder has this name")
        new = store.put(account, segments, incoming.path, only_new, checksum and checksum.strip())
        incoming.taken()
        info = store.stat(account, segments)
        return Reply(201 if new else 204, "text/plain; charset=utf-8", b"",
                     [("ETag", info["etag"]), ("OC-ETag", info["etag"]), ("OC-FileId", "%08d" % info["fileId"])])

    def _dav_get_file(self, body, incoming, account, segments):
        info = self.server.app.dav.stat(account, segments)
        if info is None:
            raise DavError(404, "File not found")
        if info["collection"]:
            raise DavError(405, "A folder has no content")
        return Reply(200, "application/octet-stream", path=self.server.app.dav.path_of(account, segments),
                     size=info["size"], headers=[("ETag", info["etag"])])

    def _dav_delete(self, body, incoming, account, segments):
        if not segments:
            raise DavError(403, "The user's folder cannot be deleted")
        self.server.app.dav.delete(account, segments)
        return Reply(204, None, b"")

    # ----- the browser sign-in -------------------------------------------------

    def _dav_login_start(self, body, incoming):
        poll, login = self.server.app.dav.start_flow(self.headers.get("User-Agent") or "")
        base = "https://" + self._host()
        return json_reply(200, {"poll": {"token": poll, "endpoint": base + LOGIN_POLL},
                                "login": base + LOGIN_PAGE + login})

    def _dav_login_page(self, body, incoming, login):
        app = self.server.app
        if not app.dav.known_flow(login):
            return page(404, "Unknown sign-in", "This sign-in has ended or never began.")
        if app.dav_settings["consent"] != "allow":
            return page(200, "Connect to your account", "Log in to grant access.")
        accounts = app.store.accounts()
        account = app.dav_settings["consentAccount"] or (accounts[0]["email"] if accounts else None)
        if account is None or not app.dav.grant_flow(login, account):
            return page(404, "Unknown sign-in", "This sign-in has ended or never began.")
        return page(200, "Account connected", "You can close this window.")

    def _dav_login_poll(self, body, incoming):
        try:
            form = urllib.parse.parse_qs((body or b"").decode("ascii"), strict_parsing=False)
        except UnicodeDecodeError:
            form = {}
        granted = self.server.app.dav.take_grant((form.get("token") or [""])[0])
        if granted is None:
            return json_reply(404, [])
        return json_reply(200, {"server": "https://" + self._host(), "loginName": granted[0],
                                "appPassword": granted[1]})

    def _dav_delete_app_password(self, body, incoming, account, by_app_password):
        if self.command != "DELETE" or (self.headers.get("OCS-APIREQUEST") or "").lower() != "true":
            return ocs_reply(400, "DELETE with OCS-APIREQUEST: true")
        if not by_app_password:
            return ocs_reply(403, "no app password in use")
        _, _, encoded = self.headers.get("Authorization").strip().partition(" ")
        password = base64.b64decode(encoded.strip()).decode("utf-8").partition(":")[2]
        self.server.app.dav.delete_app_password(account, password)
        return ocs_reply(200, "OK")
