"""One answer of the HTTPS port, whichever service gives it."""


class Reply:
    """One answer: status, content type, extra headers and a body (bytes or a file)."""

    def __init__(self, status, content_type=None, body=b"", headers=(), path=None, size=None,
                 xml=False):
        self.status = status
        self.content_type = content_type
        self.body = body
        self.headers = list(headers)
        self.path = path            # body read from this file instead, `size` bytes
        self.size = len(body) if path is None else size
        self.xml = xml
