"""Tests of the private Apache WebDAV server (run under tests/support/with-webdav.sh:
python3 -m unittest discover -s tests/webdav -t .)."""
