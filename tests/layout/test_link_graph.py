"""The product's libraries include only what they link.

Each product folder is one static library (paperlift_<name> in CMake). A header of another
library may be included only when that library is linked directly; so the link arrows of
the build, which the README draws, are the arrows of the code.
"""

import os
import re
import sys
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Headers that every library may include: the resource ids (compiled into the programs) and
# the generated service constants.
SHARED_HEADERS = ("resources/resource.h",)


def cmake_files():
    for folder, _, names in os.walk(REPO):
        relative = os.path.relpath(folder, REPO)
        if relative.startswith(("build", ".git", "tests", "benchmarks", "demo", "installer")):
            continue
        if "CMakeLists.txt" in names:
            yield relative, os.path.join(folder, "CMakeLists.txt")


def libraries():
    """{library: (folder, {linked libraries})} of the product's libraries."""
    found = {}
    for folder, path in cmake_files():
        with open(path, encoding="utf-8") as file:
            text = file.read()
        for name in re.findall(r"add_library\((paperlift_\w+)\s+(?:STATIC|OBJECT|INTERFACE)", text):
            found[name] = (folder, set())
        for name, links in re.findall(r"target_link_libraries\((paperlift_\w+)([^)]*)\)", text):
            if name in found:
                found[name][1].update(re.findall(r"paperlift_\w+", links))
    return found


def library_of(include, folders):
    """The library whose folder holds the included file: the longest folder that matches."""
    best = None
    for name, folder in folders.items():
        if include.startswith(folder + "/") and (best is None or len(folder) > len(folders[best])):
            best = name
    return best


class LinkGraphTest(unittest.TestCase):
    def test_every_include_of_another_library_is_linked(self):
        libs = libraries()
        folders = {name: folder for name, (folder, _) in libs.items()}
        problems = []
        for name, (folder, linked) in libs.items():
            own = os.path.join(REPO, folder)
            for root, dirs, files in os.walk(own):
                # A folder of another library below this one is that library's.
                dirs[:] = [d for d in dirs if os.path.relpath(os.path.join(root, d), REPO) not in folders.values()]
                for file in files:
                    if not file.endswith((".cpp", ".h")):
                        continue
                    source = os.path.join(root, file)
                    with open(source, encoding="utf-8") as opened:
                        text = opened.read()
                    for include in re.findall(r'#include "([^"]+)"', text):
                        target = library_of(include, folders)
                        if target is None or target == name or include in SHARED_HEADERS:
                            continue
                        if target not in linked:
                            problems.append("%s includes %s of %s, which %s does not link"
                                            % (os.path.relpath(source, REPO), include, target, name))
        self.assertEqual(problems, [], "\n".join(problems))


if __name__ == "__main__":
    sys.exit(unittest.main())
