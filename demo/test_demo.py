#!/usr/bin/env python3
"""The demo from a fresh state, twice: scripts/run.sh --once uploads every sample on the
first run and finds every one unchanged on the second, to the emulator and (--service
webdav) to a private Apache; and the Drive demo (--service drive), which signs in through
the scripted browser.

    test_demo.py BUILD_DIR

Runs with a demo folder of its own (BUILD_DIR/demo-test) and a virtual display of its
own, and judges by what the emulator held and was asked (run.sh keeps its state and
request log of each run), by the screenshot, and by nothing of the run being left behind.
"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLES = os.path.join(SOURCE_DIR, "demo", "samples")
BUILD_DIR = None
UPLOAD_PATH = re.compile(r"^/feeds/default/private/full(?:/folder%3A[^/?]+/contents)?(?:\?.*)?$")


def local_samples():
    """{(remote folder titles..., title): sha256} of the shipped samples."""
    found = {}
    for folder, _, files in os.walk(SAMPLES):
        relative = os.path.relpath(folder, SAMPLES)
        titles = ("samples",) + (() if relative == "." else tuple(relative.split(os.sep)))
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                found[titles + (name,)] = hashlib.sha256(f.read()).hexdigest()
    return found


def remote_documents(state):
    """{(folder titles..., title): [documents]} of the account."""
    folders = {f["id"]: f for f in state["folders"]}

    def titles_of(folder_id):
        folder = folders[folder_id]
        parents = [p for p in folder["parents"] if p in folders]
        return (titles_of(parents[0]) if parents else ()) + (folder["title"],)

    documents = {}
    for doc in state["documents"]:
        for parent in doc["parents"] or [None]:
            key = (titles_of(parent) if parent else ()) + (doc["title"],)
            documents.setdefault(key, []).append(doc)
    return documents


def statuses(output, samples):
    """{sample: the status that run.sh printed for it}."""
    found = {}
    for line in output.splitlines():
        for key in samples:
            shown = "  " + "/".join(key) + " "
            if line.startswith(shown):
                found[key] = line[len(shown):].strip()
    return found


def uploads(log):
    return [e for e in log if e["method"] == "POST" and UPLOAD_PATH.match(e["path"])
            and not any(k.lower() == "content-type" and v.startswith("application/atom+xml")
                        for k, v in e["headers"].items())]


class DemoTest(unittest.TestCase):
    def setUp(self):
        self.demo = os.path.join(BUILD_DIR, "demo-test")
        shutil.rmtree(self.demo, ignore_errors=True)

    def run_script(self, *options):
        """run.sh --once with the options; its output, once it has ended well."""
        env = dict(os.environ, PAPERLIFT_BUILD_DIR=BUILD_DIR, PAPERLIFT_DEMO_DIR=self.demo)
        env.pop("DISPLAY", None)  # a display of its own: the screenshot shows only Paperlift
        for name in ("screenshot.png", "last-run"):
            shutil.rmtree(os.path.join(self.demo, name), ignore_errors=True)
        result = subprocess.run([os.path.join(SOURCE_DIR, "scripts", "run.sh"), "--once", *options],
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=110)
        self.assertEqual(result.returncode, 0, result.stdout + self.wine_log())
        self.assertNothingLeftRunning()
        with open(os.path.join(self.demo, "screenshot.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        return result.stdout

    def wine_log(self):
        """What the demo's Windows programs printed: the next test's set-up removes it."""
        try:
            with open(os.path.join(self.demo, "wine.log"), encoding="utf-8", errors="replace") as f:
                return "\nwine.log:\n" + f.read()
        except OSError:
            return ""

    def run_demo(self, *options):
        output = self.run_script(*options)
        runs = {}
        for name in ("state", "log"):
            with open(os.path.join(self.demo, "last-run", name + ".json"), encoding="utf-8") as f:
                runs[name] = json.load(f)
        return runs["state"], runs["log"], output

    def assertNothingLeftRunning(self):
        # The emulator removes its port file when it ends in order; the Wine server's
        # directory for the prefix goes with the server.
        self.assertFalse(os.path.exists(os.path.join(self.demo, "emulator.json")), "the emulator still runs")
        prefix = os.stat(os.path.join(self.demo, "prefix"))
        server = "/tmp/.wine-%d/server-%x-%x" % (os.getuid(), prefix.st_dev, prefix.st_ino)
        self.assertFalse(os.path.exists(server), "the prefix's Wine server still runs")

    def test_first_run_uploads_every_sample_and_second_finds_every_one_unchanged(self):
        samples = local_samples()

        state, log, output = self.run_demo()
        documents = remote_documents(state)
        for key, sha256 in samples.items():
            with self.subTest(first_run=key):
                self.assertEqual([d["sha256"] for d in documents.get(key, [])], [sha256], output)
        self.assertEqual(statuses(output, samples), dict.fromkeys(samples, "Uploaded"), output)
        self.assertEqual(len(state["documents"]), len(samples), "only the samples are uploaded")
        self.assertEqual(len(uploads(log)), len(samples), "each sample is uploaded once")
        first_ids = sorted(d["id"] for d in state["documents"])

        state, log, output = self.run_demo()
        self.assertEqual(sorted(d["id"] for d in state["documents"]), first_ids, "nothing new is stored")
        self.assertEqual(uploads(log), [], "nothing is uploaded again")
        downloaded = {e["path"].rpartition("/")[2] for e in log
                      if e["method"] == "GET" and e["path"].startswith("/download/") and e["status"] == 200}
        self.assertEqual(downloaded, set(first_ids), "every server copy is compared")
        self.assertEqual(statuses(output, samples), dict.fromkeys(samples, "File matches server copy"), output)

    def test_the_webdav_demo_uploads_every_sample_once_and_then_finds_every_one_unchanged(self):
        samples = local_samples()
        stored = {"/".join(key): sha256 for key, sha256 in samples.items()}

        state, log, output = self.run_demo("--service", "webdav")
        self.assertEqual(state["files"], stored, output)
        self.assertEqual(statuses(output, samples), dict.fromkeys(samples, "Uploaded"), output)
        self.assertEqual(len([e for e in log if e["method"] == "PUT"]), len(samples), "each sample is put once")

        state, log, output = self.run_demo("--service", "webdav")
        self.assertEqual(state["files"], stored, "nothing new is stored")
        self.assertEqual([e for e in log if e["method"] in ("PUT", "MKCOL")], [], "nothing is made again")
        self.assertEqual(len([e for e in log if e["method"] == "GET" and e["status"] == 200]), len(samples),
                         "every server copy is compared")
        self.assertEqual(statuses(output, samples), dict.fromkeys(samples, "File matches server copy"), output)

    def test_drive_demo_signs_in_through_the_scripted_browser(self):
        output = self.run_script("--service", "drive")
        self.assertIn("Signed in to the Drive account as demo@example.com", output)
        self.assertNotIn("Handing over", output)


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
