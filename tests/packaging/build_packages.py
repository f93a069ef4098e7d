#!/usr/bin/env python3
"""The Debian packages of the build agree in three places: the README's build list, the
run set of scripts/setup.sh, and what the CMake files of the program look for. The test
set holds what the CMake files of the tests, benchmarks and fuzz targets look for.
build_packages.py SOURCE_DIR"""
import pathlib
import re
import subprocess
import sys

top = pathlib.Path(sys.argv[1])
failures = []

# What each thing CMake looks for comes from on Debian 12. None: it comes with a package
# every build has anyway (the C library with g++, gzip with every Debian system).
FIND_PACKAGE = {
    "PkgConfig": "pkg-config",
    "Threads": None,
    "GTest": "libgtest-dev",
    "benchmark": "libbenchmark-dev",
}
QT6_COMPONENTS = {  # all in qt6-base-dev
    name: "qt6-base-dev" for name in ("Core", "Gui", "Widgets", "DBus", "Test", "Concurrent")
}
PKG_CONFIG_MODULES = {"libacl": "libacl1-dev", "libmd": "libmd-dev"}
PROGRAMS = {"gzip": None}
LANGUAGES = {"CXX": "g++"}
# Every build: CMake itself and the generator the scripts and the README use. The Debian
# package: CPack's DEB generator runs dpkg-shlibdeps (dpkg-dev) and file.
ALWAYS = ["cmake", "ninja-build"]
CPACK_DEB = ["dpkg-dev", "file"]

# Folders whose CMake files build only tests, benchmarks or fuzz targets.
TEST_ONLY = ("tests", "bench", "fuzz")


def calls(text, command):
    """The arguments of each call of `command`, comments left out."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in re.finditer(r"\b%s\s*\(([^)]*)\)" % command, text, re.IGNORECASE):
        yield match.group(1).split()


def needs(path):
    """The Debian packages a CMake file asks for, with what asked."""
    text = path.read_text()
    found = []

    def need(table, key, what):
        if key not in table:
            failures.append(f"{path.relative_to(top)}: no Debian package known for {what}")
        elif table[key] is not None:
            found.append((table[key], what))

    for args in calls(text, "find_package"):
        name = args[0]
        if name == "Qt6":
            after = args[args.index("COMPONENTS") + 1 :] if "COMPONENTS" in args else []
            for component in after:
                if component.isupper():
                    break
                need(QT6_COMPONENTS, component, f"find_package(Qt6 COMPONENTS {component})")
        else:
            need(FIND_PACKAGE, name, f"find_package({name})")
    for args in calls(text, "pkg_check_modules"):
        for module in args[1:]:
            if module.isupper():
                continue  # REQUIRED, IMPORTED_TARGET, GLOBAL...
            need(PKG_CONFIG_MODULES, re.split(r"[<>=]", module)[0], f"pkg_check_modules({module})")
    for args in calls(text, "find_program"):
        names = args[args.index("NAMES") + 1 :] if "NAMES" in args else args[1:2]
        need(PROGRAMS, names[0], f"find_program({names[0]})")
    for command in ("find_library", "find_path", "find_file"):
        for args in calls(text, command):
            failures.append(f"{path.relative_to(top)}: no Debian package known for "
                            f"{command}({' '.join(args)})")
    for args in calls(text, "project"):
        if "LANGUAGES" in args:
            for language in args[args.index("LANGUAGES") + 1 :]:
                need(LANGUAGES, language, f"project(LANGUAGES {language})")
    if re.search(r"CPACK_GENERATOR\s+DEB\b", text):
        found += [(package, "CPack's DEB generator") for package in CPACK_DEB]
    return found


program, tests = {p: "every build" for p in ALWAYS}, {}
for path in sorted(top.rglob("CMakeLists.txt")) + sorted(top.rglob("*.cmake")):
    relative = path.relative_to(top)
    if relative.parts[0].startswith("build") or relative.parts[0].startswith("."):
        continue
    into = tests if relative.parts[0] in TEST_ONLY else program
    for package, what in needs(path):
        into.setdefault(package, f"{relative}: {what}")


def listed(which):
    result = subprocess.run([str(top / "scripts/setup.sh"), "--list", which],
                            capture_output=True, text=True, check=True)
    return result.stdout.split()


run_set, test_set = listed("run"), listed("test")

# The README's build list: the install command of its Installing section.
readme = (top / "README.md").read_text()
section = readme.split("\n## Installing\n", 1)[1].split("\n## ", 1)[0]
commands = re.findall(r"^ +sudo apt-get install ([^\n]*)$", section, re.MULTILINE)
if len(commands) != 1:
    failures.append(f"README's Installing section has {len(commands)} apt-get install lines, not 1")
readme_list = [word for word in (commands[0] if commands else "").split()
               if not word.startswith("-")]

for package, why in sorted(program.items()):
    if package not in run_set:
        failures.append(f"setup.sh's run set lacks {package} ({why})")
    if package not in readme_list:
        failures.append(f"README's build list lacks {package} ({why})")
for package in run_set:
    if package not in program:
        failures.append(f"setup.sh's run set has {package}, which the build does not need")
if sorted(readme_list) != sorted(run_set):
    failures.append(f"README's build list {readme_list} is not setup.sh's run set {run_set}")
for package, why in sorted(tests.items()):
    if package not in test_set:
        failures.append(f"setup.sh's test set lacks {package} ({why})")
for package in run_set:
    if package not in test_set:
        failures.append(f"setup.sh's test set lacks {package} of the run set")

for failure in failures:
    print("FAIL:", failure)
print(f"run set: {' '.join(run_set)}")
sys.exit(1 if failures else 0)
