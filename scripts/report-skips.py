#!/usr/bin/env python3
"""Names every test that a ctest run skipped, with the reason the test printed:
report-skips.py RESULTS.xml (ctest --output-junit). Exits 1 when a test was skipped and
CI=true, where a test that cannot run is a failure; else 0."""
import os
import sys
import xml.etree.ElementTree as ElementTree


def reason(output):
    lines = output.splitlines()
    found = []
    for i, line in enumerate(lines):
        if line.startswith("SKIPPED:"):  # the shell tests' own line
            found.append(line[len("SKIPPED:"):].strip())
        elif line.endswith(": Skipped"):  # GoogleTest: the reason follows on its lines
            for text in lines[i + 1:]:
                if text.startswith("["):
                    break
                if text.strip():
                    found.append(text.strip())
    return "; ".join(found) or " / ".join(lines[-3:]) or "(it printed no reason)"


skipped = []
for case in ElementTree.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.find("skipped") is not None:
        output = case.findtext("system-out") or ""
        skipped.append(f"{case.get('name')}: {reason(output)}")

on_ci = os.environ.get("CI") == "true"
for line in skipped:
    print(("FAILED, skipped under CI=true: " if on_ci else "Skipped: ") + line)
sys.exit(1 if skipped and on_ci else 0)
