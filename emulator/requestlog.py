"""The in-memory log of every request the service port received, in arrival order."""

import threading


class RequestLog:
    def __init__(self):
        self._lock = threading.Lock()
        self._entries = []

    def begin(self, method, target, headers):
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
