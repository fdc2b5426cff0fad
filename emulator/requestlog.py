"""The in-memory log of every request the service port received, in arrival order."""

import itertools
import threading


class RequestLog:
    def __init__(self):
        self._lock = threading.Lock()
        self._entries = []
        self._connections = itertools.count(1)

    def new_connection(self):
        """A number for a newly accepted connection, unique for the emulator's life (a clear
        does not restart it), so the log tells which requests shared one."""
        with self._lock:
            return next(self._connections)

    def begin(self, method, target, headers, connection):
        """Records a request whose head has arrived; returns its entry to complete later."""
        names = {}
        for name, value in headers.items():
            names[name] = names[name] + ", " + value if name in names else value
        entry = {
            "method": method,
            "path": target,
            "headers": names,
            "bodyLength": 0,
            "bodySha256": None,
            "status": None,
            "connection": connection,
        }
        with self._lock:
            self._entries.append(entry)
        return entry

    def body_read(self, entry, length, sha256_hex):
        with self._lock:
            entry["bodyLength"] = length
            entry["bodySha256"] = sha256_hex

    def replied(self, entry, status):
        with self._lock:
            entry["status"] = status

    def entries(self):
        with self._lock:
            return [dict(e, headers=dict(e["headers"])) for e in self._entries]

    def clear(self):
        with self._lock:
            self._entries.clear()
