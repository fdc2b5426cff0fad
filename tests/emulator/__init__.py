"""Tests of the local documents-service emulator (run: python3 -m unittest discover -s tests/emulator -t .)."""
