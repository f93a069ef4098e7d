# How cmake-format lays out the CMake files; scripts/check-cmake-format.sh checks them.
with section("format"):
    line_width = 100
    tab_size = 4
    dangle_parens = False
    max_pargs_hwrap = 8

with section("markup"):
    # Comments are prose: wrapped as written, never made into lists or headings.
    enable_markup = False

with section("parse"):
    # The project's own functions, so that their keywords start groups.
    additional_commands = {
        "corvane_test": {
            "pargs": 1,
            "kwargs": {"SOURCES": "*", "LIBS": "*", "ENVIRONMENT": "*"},
        },
        "corvane_fuzzer": {
            "pargs": 1,
            "kwargs": {"SOURCES": "*", "LIBS": "*", "ARGS": "*"},
        },
    }
