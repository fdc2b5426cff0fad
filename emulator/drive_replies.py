"""The Drive side's answers: JSON bodies, the API's error body, fixed routes."""

import json

import drive_constants as C
from reply import Reply


def json_reply(status, obj, headers=()):
    return Reply(status, "application/json; charset=UTF-8",
                 (json.dumps(obj, ensure_ascii=False, indent=1) + "\n").encode("utf-8"),
                 headers)


def error_reply(status, reason, message=None):
    """The API's JSON error body."""
    domain, default = C.ERRORS.get(reason, ("global", reason))
    message = message or default
    headers = [("WWW-Authenticate", 'Bearer realm="emulator", error="invalid_token"')] \
        if status == 401 else []
    return json_reply(status, {"error": {"code": status, "message": message, "errors": [
        {"domain": domain, "reason": reason, "message": message}]}}, headers)


def fixed(reply):
    """A route that answers the same whatever the body (which is read and dropped)."""
    return (lambda body, receiver: reply), "discard"
