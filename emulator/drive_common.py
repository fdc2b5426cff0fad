"""What the Drive side's modules share: its refusals and its time format."""

import datetime

import drive_constants as C


class DriveError(Exception):
    """A refusal of the API: HTTP status, reason (see drive_constants.ERRORS), message."""

    def __init__(self, status, reason, message=None):
        super().__init__(message or C.ERRORS.get(reason, ("", reason))[1])
        self.status = status
        self.reason = reason


class GrantError(Exception):
    """A refusal of the token endpoint: the OAuth error code and its description."""

    def __init__(self, code, description, status=400):
        super().__init__(description)
        self.code = code
        self.status = status


def time_text(t):
    d = datetime.datetime.fromtimestamp(t, datetime.timezone.utc)
    return d.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (d.microsecond // 1000)
