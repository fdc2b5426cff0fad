"""The HTTPS side: ClientLogin, the documents feeds, folder creation, upload, download,
and beside them the Drive side (drive_service.py) and the WebDAV side (dav_service.py).

One port serves every host: the account host, the documents host and the Drive
hosts. Absolute URLs in replies use the Host header of the request exactly as
the client wrote it.

Every request is handled in the same order: log its head, take the fault that
applies (if any), read and hash the whole body (uploads go straight to a file
in the data directory), then answer, with the fault applied to the answer.
"""

import hashlib
import os
import re
import secrets
import socket
import ssl
import sys
import threading
import time
import traceback
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import atom
import kinds
import webpage
from dav_service import DavHandler, is_dav_path
from drive_service import DriveHandler, is_drive_path
from faults import NO_FAULT
from reply import Reply
from service_constants import COLLECTION_PATH
from store import StoreError

CHUNK = 1 << 20                 # body bytes moved per read or write
MAX_ENTRY_BODY = 1 << 20        # larger non-upload bodies are refused
LOGIN_FIELDS = ("accountType", "service", "Email", "Passwd", "source")
ACCOUNT_TYPES = ("HOSTED_OR_GOOGLE", "GOOGLE", "HOSTED")
LOGIN_SERVICE = "writely"
GDATA_VERSIONS = ("3.0", "3")
# The MD5 of a Drive file in a JSON reply, for the fault that writes it in upper case.
UPPER_MD5 = re.compile(rb'("md5Checksum"\s*:\s*")([0-9a-f]{32})(?=")')

_COLLECTION = [urllib.parse.unquote(s) for s in COLLECTION_PATH.strip("/").split("/")]


def errors_reply(status, code, reason):
    return Reply(status, atom.ERRORS_CONTENT_TYPE, atom.errors_document(code, reason), xml=True)


def login_reply(status, text):
    return Reply(status, "text/plain; charset=UTF-8", text.encode("utf-8"))


class BodyError(Exception):
    """The request body cannot be read; the connection is closed."""


class ServiceHandler(DavHandler, DriveHandler, BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "PaperliftDocsEmulator/1.0"
    sys_version = ""
    timeout = 300               # seconds an idle keep-alive connection stays open

    def version_string(self):
        return self.server_version

    def do_GET(self):
        self._serve()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_PROPFIND = do_MKCOL = do_GET

    def log_message(self, fmt, *args):
        if self.server.app.verbose:
            sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))

    # ----- the request cycle -------------------------------------------------

    def _serve(self):
        app = self.server.app
        if time.monotonic() < app.offline_until:
            # A connection from before the outage: no answer, as from a host that is gone.
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.connection.settimeout(self.timeout)     # the idle limit was for the head only
        entry = app.log.begin(self.command, self.path, self.headers, self._connection)
        fault = self._fault = app.faults.take(self.command, self.path)
        receiver = None
        try:
            action, sink = self._route()
            if sink == "file":
                sink = Incoming(app.store)
            if not isinstance(sink, str):
                receiver = sink
            if fault.get("closeAfterBodyBytes") is not None:
                self._read_body(entry, receiver or "discard",
                                limit=fault.get("closeAfterBodyBytes"))
                if hasattr(receiver, "keep_partial"):
                    receiver.keep_partial()
                elif receiver is not None:
                    receiver.discard()
                return self._abort()
            body = self._read_body(entry, sink)
            if fault.get("delay"):
                if not app.sleep_within_generation(fault.get("delay")):
                    return self._abort()
            if fault.get("status") is not None:
                reply = self._fault_reply(fault, fault.get("status"))
            else:
                reply = action(body, receiver)
                if fault.get("statusAfterServing") is not None:
                    # The change is made; only its answer is replaced by an error.
                    reply = self._fault_reply(fault, fault.get("statusAfterServing"))
            if receiver is not None:
                # The client hears the answer only once a body nothing kept is gone.
                receiver.discard()
            if fault.get("noReply"):
                return self._abort()
            app.log.replied(entry, reply.status)
            self._send(reply, fault)
            if fault.get("closeLate"):
                # The connection stays open after the reply for a while, as a busy server's
                # can, before it is closed (or kept alive, as the request asked).
                app.sleep_within_generation(fault.get("closeLate"))
        except BodyError as e:
            self.log_message("request body: %s", e)
            self._abort()
        except (ConnectionError, socket.timeout, ssl.SSLError) as e:
            self.log_message("connection: %s", e)
            self.close_connection = True
        except Exception:
            traceback.print_exc()
            if not getattr(self, "_headers_sent", False):
                try:
                    self._send(errors_reply(500, "InternalServerError", "Emulator failure"),
                               NO_FAULT)
                except OSError:
                    pass
            self.close_connection = True
        finally:
            if receiver is not None:
                receiver.discard()

    def _route(self):
        """Decides, from the request head alone, what to do: (action, body sink).

        The action is called with the body once it has been read; the sink is
        "memory" (small bodies that are parsed), "file" (uploads), "discard", or an
        object that takes the body itself (write, finish, discard).
        """
        target, _, query = self.path.partition("?")
        if is_dav_path(target):
            self._dav_side = True
            return self.dav_route(target, query)
        if is_drive_path(target):
            self._drive_side = True
            return self.drive_route(target, query)
        segments = [urllib.parse.unquote(s) for s in target.split("/")[1:]]
        method = self.command

        def fixed(reply):
            return (lambda body, incoming: reply), "discard"

        if target == "/":
            if method != "GET":
                return fixed(errors_reply(405, "MethodNotAllowed", "Only GET is served here"))
            return self._web_page, "discard"
        if segments == ["accounts", "ClientLogin"]:
            if method != "POST":
                return fixed(login_reply(405, "Error=BadRequest\n"))
            return self._client_login, "memory"
        if target == "/favicon.ico":
            return fixed(Reply(404, "text/plain", b"Not found\n"))

        account, refusal = self._authorize()
        if refusal is not None:
            return fixed(refusal)
        try:
            params = urllib.parse.parse_qs(query, keep_blank_values=True, strict_parsing=False)
        except ValueError:
            params = {}

        n = len(_COLLECTION)
        if segments[:n] == _COLLECTION:
            rest = segments[n:]
            if method == "POST" and (rest == [] or (len(rest) == 2 and rest[1] == "contents"
                                                      and rest[0].startswith("folder:"))):
                parent = rest[0][len("folder:"):] if rest else None
                if kinds.media_type(self.headers.get("Content-Type")) == atom.ATOM_TYPE:
                    return self._bind(self._create_folder, account, parent), "memory"
                return self._bind(self._upload, account, parent, params), "file"
            if method == "GET":
                if rest == ["-", "folder"]:
                    return self._bind(self._folder_feed, account, target, params), "discard"
                if len(rest) == 2 and rest[1] == "contents" and rest[0].startswith("folder:"):
                    folder = rest[0][len("folder:"):]
                    return self._bind(self._contents_feed, account, folder, target,
                                      params), "discard"
                if len(rest) == 1 and ":" in rest[0]:
                    return self._bind(self._entry, account, rest[0].split(":", 1)[1]), "discard"
        elif len(segments) == 2 and segments[0] == "download" and method == "GET":
            return self._bind(self._download, account, segments[1]), "discard"
        if method not in ("GET", "POST"):
            return fixed(errors_reply(405, "MethodNotAllowed", "Method not supported"))
        return fixed(errors_reply(404, "ResourceNotFoundException", "Not found: " + target))

    @staticmethod
    def _bind(method, *args):
        return lambda body, incoming: method(body, incoming, *args)

    def _authorize(self):
        """(account, None) for a request the service accepts, else (None, 401 reply)."""
        header = self.headers.get("Authorization", "")
        scheme, _, credentials = header.strip().partition(" ")
        credentials = credentials.strip()
        if scheme != "GoogleLogin" or not credentials.startswith("auth="):
            return None, errors_reply(401, "AuthenticationRequired",
                                      "Authorization required (GoogleLogin auth=...)")
        token = credentials[len("auth="):].strip().strip('"')
        account = self.server.app.store.account_for_token(token)
        if account is None:
            return None, errors_reply(401, "TokenInvalid", "Token invalid")
        version = (self.headers.get("GData-Version") or "").strip()
        if version not in GDATA_VERSIONS:
            return None, errors_reply(401, "VersionRequired",
                                      "GData-Version 3.0 required, got %r" % version)
        return account, None

    # ----- bodies --------------------------------------------------------------

    def _body_chunks(self, limit=None):
        """Yields the request body in chunks of at most CHUNK bytes (memoryviews into
        one buffer, valid until the next chunk), stopping after `limit` bytes."""
        te = (self.headers.get("Transfer-Encoding") or "").lower()
        if "chunked" in te:
            yield from self._chunked(memoryview(bytearray(CHUNK)), limit)
            return
        length = self.headers.get("Content-Length")
        try:
            remaining = int(length) if length is not None else 0
        except ValueError:
            raise BodyError("bad Content-Length %r" % length)
        if remaining < 0:
            raise BodyError("bad Content-Length %r" % length)
        if limit is not None:
            remaining = min(remaining, limit)
        if remaining == 0:
            return
        view = memoryview(bytearray(min(remaining, CHUNK)))
        readinto = self.rfile.readinto
        while remaining > 0:
            want = min(remaining, CHUNK)
            got = readinto(view[:want])
            if not got:
                raise BodyError("connection closed with %d body bytes missing" % remaining)
            remaining -= got
            yield view[:got]

    def _chunked(self, view, limit):
        taken = 0
        while True:
            line = self.rfile.readline(1024)
            try:
                size = int(line.split(b";", 1)[0].strip(), 16)
            except ValueError:
                raise BodyError("bad chunk size line %r" % line)
            if size == 0:
                while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                    pass
                return
            while size > 0:
                if limit is not None and taken >= limit:
                    return
                want = min(size, CHUNK, limit - taken if limit is not None else CHUNK)
                got = self.rfile.readinto(view[:want])
                if not got:
                    raise BodyError("connection closed inside a chunk")
                size -= got
                taken += got
                yield view[:got]
            self.rfile.readline(1024)

    def _read_body(self, entry, sink, limit=None):
        """Reads the whole body (or its first `limit` bytes), hashing it into the log entry.

        sink is "memory" (the bytes are returned; bodies over MAX_ENTRY_BODY are
        dropped and None is returned), "discard", or an object that is given each
        piece (write) and the end (finish).
        """
        sha = hashlib.sha256()
        total = 0
        keep = sink == "memory"
        kept = [] if keep else None
        receiver = None if isinstance(sink, str) else sink
        try:
            for chunk in self._body_chunks(limit):
                sha.update(chunk)
                total += len(chunk)
                if receiver is not None:
                    receiver.write(chunk)
                elif kept is not None:
                    if total <= MAX_ENTRY_BODY:
                        kept.append(bytes(chunk))
                    else:
                        kept = None
        finally:
            self.server.app.log.body_read(entry, total, sha.hexdigest())
        if receiver is not None:
            receiver.finish(total, sha.hexdigest())
        return b"".join(kept) if kept is not None else None

    # ----- actions -----------------------------------------------------------

    def _host(self):
        return self.headers.get("Host") or "localhost:%d" % self.server.server_address[1]

    def _urls(self):
        return atom.Urls(self._host(), download_host=self._fault.get("contentSrcHost"))

    def _style(self):
        fault = self._fault
        return atom.Style(wrong_root=bool(fault.get("wrongRoot")),
                          next_host=fault.get("nextLinkHost"),
                          next_scheme=fault.get("nextLinkScheme"))

    def _web_page(self, body, incoming):
        store = self.server.app.store
        accounts = [a["email"] for a in store.accounts()]
        return Reply(200, "text/html; charset=utf-8",
                     webpage.render(accounts, store.items, self.server.app.drive))

    def _client_login(self, body, incoming):
        if body is None:
            return login_reply(400, "Error=BadRequest\n")
        try:
            pairs = urllib.parse.parse_qsl(body.decode("ascii"), keep_blank_values=True,
                                           encoding="utf-8", errors="strict")
        except (UnicodeDecodeError, ValueError):
            return login_reply(400, "Error=BadRequest\n")
        form = {}
        for name, value in pairs:
            form.setdefault(name, value)
        missing = [f for f in LOGIN_FIELDS if f not in form]
        if missing or form["accountType"] not in ACCOUNT_TYPES \
                or form["service"] != LOGIN_SERVICE:
            return login_reply(400, "Error=BadRequest\n")
        store = self.server.app.store
        if not store.check_password(form["Email"], form["Passwd"]):
            return login_reply(403, "Error=BadAuthentication\n")
        token = store.issue_token(store.account_email(form["Email"]))
        return login_reply(200, "SID=%s\nLSID=%s\nAuth=%s\n" % (
            secrets.token_hex(16), secrets.token_hex(16), token))

    def _page(self, items, params):
        """The slice of items that one feed page shows, and the start of the next page."""
        app = self.server.app
        size = app.page_size
        try:
            start = max(1, int(params.get("start-index", ["1"])[0]))
            if "max-results" in params:
                size = max(1, min(1000, int(params["max-results"][0])))
        except ValueError:
            raise _BadQuery("start-index and max-results are numbers")
        page = items[start - 1: start - 1 + size]
        follows = start - 1 + size < len(items)
        return page, (start + size if follows else None), size

    def _next_url(self, target, params, next_start, size):
        if next_start is None:
            return None
        query = {"start-index": str(next_start)}
        if "max-results" in params:
            query["max-results"] = str(size)
        return "https://" + self._host() + target + "?" + urllib.parse.urlencode(query)

    def _feed(self, target, params, title, items):
        try:
            page, next_start, size = self._page(items, params)
        except _BadQuery as e:
            return errors_reply(400, "InvalidParameter", str(e))
        feed_url = "https://" + self._host() + target
        return Reply(200, atom.FEED_CONTENT_TYPE,
                     atom.feed_document(feed_url, title, page, self._urls(),
                                        self._next_url(target, params, next_start, size),
                                        self._style()),
                     xml=True)

    def _folder_feed(self, body, incoming, account, target, params):
        return self._feed(target, params, "Folders", self.server.app.store.folders(account))

    def _contents_feed(self, body, incoming, account, folder, target, params):
        store = self.server.app.store
        if folder == "root":
            return self._feed(target, params, "Top level", store.children(account, None))
        item = store.get(account, folder)
        if item is None or item["type"] != "folder":
            return errors_reply(404, "ResourceNotFoundException", "No folder " + folder)
        return self._feed(target, params, item["title"], store.children(account, folder))

    def _entry(self, body, incoming, account, item_id):
        item = self.server.app.store.get(account, item_id)
        if item is None:
            return errors_reply(404, "ResourceNotFoundException", "No entry " + item_id)
        return Reply(200, atom.ENTRY_CONTENT_TYPE,
                     atom.entry_document(item, self._urls(), self._style()), xml=True)

    def _parents(self, account, parent):
        """The parent list for a new item, or an error reply for an unknown folder."""
        if parent is None or parent == "root":
            return [], None
        item = self.server.app.store.get(account, parent)
        if item is None or item["type"] != "folder":
            return None, errors_reply(404, "ResourceNotFoundException", "No folder " + parent)
        return [parent], None

    def _created(self, item):
        urls = self._urls()
        kind = "folder" if item["type"] == "folder" else item["kind"]
        return Reply(201, atom.ENTRY_CONTENT_TYPE,
                     atom.entry_document(item, urls, self._style()),
                     headers=[("Location", urls.entry_link(kind, item["id"]))], xml=True)

    def _create_folder(self, body, incoming, account, parent):
        if body is None:
            return errors_reply(400, "InvalidEntryException", "Entry too large")
        try:
            title = atom.parse_folder_entry(body)
        except ValueError as e:
            return errors_reply(400, "InvalidEntryException", "Invalid folder entry: %s" % e)
        parents, refusal = self._parents(account, parent)
        if refusal is not None:
            return refusal
        return self._created(self.server.app.store.create_folder(account, title, parents))

    def _upload(self, body, incoming, account, parent, params):
        convert_values = params.get("convert", ["true"])
        if convert_values[-1] not in ("true", "false"):
            return errors_reply(400, "InvalidParameter", "convert is true or false")
        convert = convert_values[-1] == "true"
        slug = self.headers.get("Slug")
        if slug is None:
            name = "Untitled"
        else:
            raw = slug.encode("latin-1", "replace")
            name = urllib.parse.unquote_to_bytes(raw).decode("utf-8", "replace")
        content_type = self.headers.get("Content-Type") or "application/octet-stream"
        kind = kinds.upload_kind(content_type, name, convert)
        if kind is None:
            return errors_reply(415, "UnsupportedMediaType",
                                "Conversion not supported for %s" % kinds.media_type(content_type))
        parents, refusal = self._parents(account, parent)
        if refusal is not None:
            return refusal
        try:
            doc = self.server.app.store.add_document(
                account, kinds.upload_title(name, convert), kind, parents, content_type,
                incoming.path, incoming.size, incoming.sha256)
        except StoreError as e:
            return errors_reply(404 if e.kind == "missing" else 400, "InvalidEntryException",
                                str(e))
        incoming.taken()
        return self._created(doc)

    def _download(self, body, incoming, account, doc_id):
        store = self.server.app.store
        item = store.get(account, doc_id)
        if item is None or item["type"] != "document":
            return errors_reply(404, "ResourceNotFoundException", "No document " + doc_id)
        path = store.blob_path(doc_id)
        try:
            size = os.path.getsize(path)
        except OSError:
            return errors_reply(404, "ResourceNotFoundException", "No content for " + doc_id)
        return Reply(200, item["contentType"], path=path, size=size)

    def _fault_reply(self, fault, status):
        try:
            phrase = HTTPStatus(status).phrase
        except ValueError:
            phrase = "Status %d" % status
        if self._dav_side:
            reply = self.dav_fault_reply(fault, status, phrase)
        elif self._drive_side:
            reply = self.drive_fault_reply(fault, status, phrase)
        elif fault.get("errorsDocument", True):
            reply = errors_reply(status, fault.get("code", "ServiceException"),
                                 fault.get("reason", phrase))
        else:
            page = "<html><head><title>%d %s</title></head><body><h1>%d %s</h1></body></html>\n" \
                % (status, phrase, status, phrase)
            reply = Reply(status, "text/html; charset=utf-8", page.encode("ascii"))
        if fault.get("retryAfter") is not None:
            reply.headers.append(("Retry-After", str(fault.get("retryAfter"))))
        return reply

    # ----- sending ---------------------------------------------------------------

    def _send(self, reply, fault):
        body = reply.body
        size = reply.size
        if reply.xml and reply.path is None and fault.get("malformedXml"):
            body = atom.break_xml(body)
            size = len(body)
        if reply.path is None and fault.get("upperCaseMd5"):
            body = UPPER_MD5.sub(lambda m: m.group(1) + m.group(2).upper(), body)
        truncate = fault.get("truncate")
        if truncate is not None and truncate < size:
            size = truncate
            body = body[:truncate]
        length_header = size
        close_after = False
        if fault.get("contentLength") is not None:
            length_header = fault.get("contentLength")
            close_after = True
        if fault.get("noContentLength"):
            length_header = None
            close_after = True
        cut = fault.get("closeAfterReplyBytes")

        self.send_response(reply.status)
        if reply.content_type:
            self.send_header("Content-Type", reply.content_type)
        if length_header is not None:
            self.send_header("Content-Length", str(length_header))
        if not self._drive_side and not self._dav_side:
            self.send_header("GData-Version", "3.0")
        for name, value in reply.headers:
            self.send_header(name, value)
        # A client that asked for the connection to close (or that the service closes on
        # anyway) is told so in the reply: without it an HTTP/1.1 client takes the connection
        # as kept alive, may put it back in its pool and send its next request on it just as
        # this end closes it, and that request then meets a closed connection instead of a
        # reply.
        if close_after or self.close_connection:
            self.send_header("Connection", "close")
        self._headers_sent = True
        if reply.path is None:
            # Head and body in one write: one TLS record, no wait between them.
            self._headers_buffer.append(b"\r\n")
            self._headers_buffer.append(body[:cut] if cut is not None else body)
            self.flush_headers()
        else:
            self.end_headers()
            self._send_file(reply.path, size if cut is None else min(size, cut))
        if cut is not None and cut < size:
            self._abort()
        elif close_after:
            self._close_cleanly()

    def _send_file(self, path, size):
        buf = bytearray(CHUNK)
        view = memoryview(buf)
        with open(path, "rb", buffering=0) as f:
            remaining = size
            while remaining > 0:
                got = f.readinto(view[:min(CHUNK, remaining)])
                if not got:
                    raise OSError("document file shrank while it was sent")
                self.wfile.write(view[:got])
                remaining -= got

    def _abort(self):
        """Ends the connection at once, without a TLS close_notify."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _close_cleanly(self):
        """Ends the TLS session properly (close_notify), then the connection."""
        self.close_connection = True
        try:
            self.connection.settimeout(2)
            self.connection.unwrap()
        except (OSError, ValueError):
            pass

    def setup(self):
        super().setup()
        self._connection = self.server.app.log.new_connection()

    def handle_one_request(self):
        self._fault = NO_FAULT
        self._headers_sent = False
        self._drive_side = False
        self._dav_side = False
        # A connection that waits longer than the idle limit for its next request times out
        # here and is closed without a word, as servers that drop idle connections do.
        self.connection.settimeout(self.server.app.idle_close_seconds or self.timeout)
        super().handle_one_request()


class _BadQuery(ValueError):
    pass


class Incoming:
    """An upload body being received into the data directory."""

    def __init__(self, store):
        self._file, self.path = store.incoming_file()
        self.size = 0
        self.sha256 = None

    def write(self, chunk):
        self._file.write(chunk)

    def finish(self, size, sha256):
        self._file.close()
        self.size = size
        self.sha256 = sha256

    def taken(self):
        self.path = None

    def discard(self):
        if not self._file.closed:
            self._file.close()
        if self.path is not None and os.path.exists(self.path):
            os.unlink(self.path)
        self.path = None


class ServiceServer(ThreadingHTTPServer):
    """The HTTPS server; the TLS handshake runs on each connection's own thread."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, app, ssl_context):
        self.app = app
        self.ssl_context = ssl_context
        self.outage_lock = threading.Lock()
        super().__init__(address, ServiceHandler)

    def serve_in_background(self):
        threading.Thread(target=self.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()

    def go_offline(self, seconds):
        """The service is gone for a while, as a host that went down is: its port refuses
        connections, and requests on connections kept alive from before get no answer
        (ServiceHandler closes them); then it listens on the same port again."""
        with self.outage_lock:
            self.app.offline_until = time.monotonic() + seconds
            self.shutdown()
            self.socket.close()
        timer = threading.Timer(seconds, self._come_back)
        timer.daemon = True
        timer.start()

    def _come_back(self):
        with self.outage_lock:
            if self.app.stop_event.is_set():
                return
            self.socket = socket.socket(self.address_family, self.socket_type)
            self.server_bind()
            self.server_activate()
            self.app.offline_until = 0
            self.serve_in_background()

    def finish_request(self, request, client_address):
        try:
            request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            request.settimeout(30)
            tls = self.ssl_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            if self.app.verbose:
                sys.stderr.write("TLS handshake with %s failed: %s\n" % (client_address[0], e))
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            tls.close()
