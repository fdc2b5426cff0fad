"""test_failures.py REPORT.xml: one line per failed test of a ctest JUnit report,
"TEST: first failing line" (for GoogleTest programs with the failing test case's name)."""

import re
import sys
import xml.etree.ElementTree as ElementTree

GTEST_FAILURE = re.compile(r"^(?P<where>\S+:\d+): Failure$")
GTEST_CASE = re.compile(r"^\[ RUN      \] (?P<name>\S+)")
# Installer checks, Python's unittest, a crashed or refused program, a script's own error.
OTHER_FAILURE = re.compile(r"FAILED|^FAIL:|^ERROR:|Traceback|[Ee]rror|did not|cannot")


def first_failing_line(output):
    lines = output.splitlines()
    case = None
    for index, line in enumerate(lines):
        started = GTEST_CASE.match(line)
        if started:
            case = started.group("name")
            continue
        failure = GTEST_FAILURE.match(line)
        if failure:
            detail = lines[index + 1].strip() if index + 1 < len(lines) else ""
            return f"{case}: {failure.group('where').rsplit('/', 1)[-1]}: {detail}"
    for line in lines:
        if OTHER_FAILURE.search(line):
            return line.strip()
    return lines[-1].strip() if lines else "(no output)"


def main():
    suite = ElementTree.parse(sys.argv[1]).getroot()
    for case in suite.iter("testcase"):
        failure = case.find("failure")
        if failure is None:
            continue
        output = case.findtext("system-out") or ""
        reason = failure.get("message", "")
        line = first_failing_line(output)
        print(f"{case.get('name')}: {reason + ': ' if reason else ''}{line}")


if __name__ == "__main__":
    main()
