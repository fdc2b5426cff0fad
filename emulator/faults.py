"""Faults injected into the service's replies, registered through the control port.

A fault matches a request by method and by a regular expression searched in the
request target (path and query as sent). Each matching request takes the first
pending fault in registration order and uses up one of its `count`.
"""

import re
import threading

METHODS = ("GET", "POST", "PUT", "DELETE", "PROPFIND", "MKCOL", "*")

# key -> (accepted types, check, meaning in error messages)
_INT = (int,)
_NUM = (int, float)
_BOOL = (bool,)
_STR = (str,)
EFFECTS = {
    "status": (_INT, lambda v: 100 <= v <= 599, "an HTTP status"),
    "delay": (_NUM, lambda v: v >= 0, "seconds >= 0"),
    "closeAfterBodyBytes": (_INT, lambda v: v >= 0, "a byte count >= 0"),
    "closeAfterReplyBytes": (_INT, lambda v: v >= 0, "a byte count >= 0"),
    "noContentLength": (_BOOL, None, "true or false"),
    "contentLength": (_INT, lambda v: v >= 0, "a byte count >= 0"),
    "malformedXml": (_BOOL, None, "true or false"),
    "wrongRoot": (_BOOL, None, "true or false"),
    "truncate": (_INT, lambda v: v >= 0, "a byte count >= 0"),
    "nextLinkHost": (_STR, lambda v: v != "" and "/" not in v, "a host[:port]"),
    "nextLinkScheme": (_STR, lambda v: re.match(r"^[A-Za-z][A-Za-z0-9+.-]*$", v), "a URL scheme"),
    "contentSrcHost": (_STR, lambda v: v != "" and "/" not in v, "a host[:port]"),
    "noReply": (_BOOL, None, "true or false"),
    "statusAfterServing": (_INT, lambda v: 100 <= v <= 599, "an HTTP status"),
    "closeLate": (_NUM, lambda v: v >= 0, "seconds >= 0"),
    # The Drive side's own:
    "tokenExpired": (_BOOL, None, "true or false"),
    "invalidGrant": (_BOOL, None, "true or false"),
    "sessionExpired": (_BOOL, None, "true or false"),
    "emptyPage": (_BOOL, None, "true or false"),
    "sessionGoneAfterStoring": (_BOOL, None, "true or false"),
    "storeDifferentBytes": (_BOOL, None, "true or false"),
    "upperCaseMd5": (_BOOL, None, "true or false"),
}
STATUS_OPTIONS = {
    "errorsDocument": (_BOOL, None, "true or false"),
    "code": (_STR, None, "text"),
    "reason": (_STR, None, "text"),
    "message": (_STR, None, "text"),
    "retryAfter": (_INT, lambda v: v >= 0, "seconds >= 0"),
}
STATUS_EFFECTS = ("status", "statusAfterServing")


class FaultError(ValueError):
    pass


def _check(key, value, rule):
    types, ok, meaning = rule
    if isinstance(value, bool) and bool not in types:
        raise FaultError("%s must be %s" % (key, meaning))
    if not isinstance(value, types) or (ok is not None and not ok(value)):
        raise FaultError("%s must be %s" % (key, meaning))


class Fault:
    def __init__(self, fault_id, fields):
        if not isinstance(fields, dict):
            raise FaultError("a fault is a JSON object")
        fields = dict(fields)
        self.id = fault_id
        self.method = str(fields.pop("method", "*")).upper()
        if self.method not in METHODS:
            raise FaultError("method must be one of " + ", ".join(METHODS))
        self.path = fields.pop("path", "")
        if not isinstance(self.path, str):
            raise FaultError("path must be a regular expression")
        try:
            self._pattern = re.compile(self.path)
        except re.error as e:
            raise FaultError("path is not a regular expression: %s" % e)
        self.remaining = fields.pop("count", 1)
        _check("count", self.remaining, (_INT, lambda v: v >= 1, "a count >= 1"))
        self.effects = {}
        for key, value in fields.items():
            rule = EFFECTS.get(key) or STATUS_OPTIONS.get(key)
            if rule is None:
                raise FaultError("unknown fault key %r" % key)
            _check(key, value, rule)
            self.effects[key] = value
        if not any(k in EFFECTS for k in self.effects):
            raise FaultError("a fault needs one of: " + ", ".join(EFFECTS))
        statuses = [k for k in STATUS_EFFECTS if k in self.effects]
        if len(statuses) > 1:
            raise FaultError("status and statusAfterServing exclude each other")
        if not statuses and any(k in STATUS_OPTIONS for k in self.effects):
            raise FaultError("errorsDocument, code, reason, message and retryAfter go with "
                             "status or statusAfterServing")

    def get(self, key, default=None):
        return self.effects.get(key, default)

    def matches(self, method, target):
        return self.method in ("*", method) and self._pattern.search(target) is not None

    def describe(self):
        d = {"id": self.id, "method": self.method, "path": self.path, "remaining": self.remaining}
        d.update(self.effects)
        return d


class NoFault:
    """Stands for "no fault" so that callers need not test for None."""

    id = None
    effects = {}

    def get(self, key, default=None):
        return default


NO_FAULT = NoFault()


class FaultTable:
    def __init__(self):
        self._lock = threading.Lock()
        self._pending = []
        self._next_id = 1

    def add(self, *descriptions):
        """Registers the faults (all or none of them); returns their ids."""
        with self._lock:
            new = [Fault(self._next_id + n, fields) for n, fields in enumerate(descriptions)]
            self._next_id += len(new)
            self._pending.extend(new)
            return [f.id for f in new]

    def take(self, method, target):
        """The fault that applies to this request (using it up once), or NO_FAULT."""
        with self._lock:
            for fault in self._pending:
                if fault.matches(method, target):
                    fault.remaining -= 1
                    if fault.remaining == 0:
                        self._pending.remove(fault)
                    return fault
        return NO_FAULT

    def pending(self):
        with self._lock:
            return [f.describe() for f in self._pending]

    def clear(self):
        with self._lock:
            self._pending.clear()
