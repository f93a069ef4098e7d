// The layout of the selection buffer, written by the choice and read by the run: one name
// as a full path, or the folder and then the names, each ending in a NUL, and one more
// NUL after the last. The offset says where the first name starts.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace corvane {

// `names` (at least one) in `folder` as the buffer holds them, both NULs at the end
// included; `offset` receives where the first name starts.
inline std::string SelectionLayout(const std::string& folder, const std::vector<std::string>& names,
                                   std::size_t& offset) {
    std::string layout;
    if (names.size() == 1) {
        layout = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
        offset = layout.size();
        layout += names.front();
    } else {
        layout = folder;
        offset = layout.size() + 1;
        for (const auto& name : names) {
            layout.push_back('\0');
            layout += name;
        }
    }
    layout.push_back('\0');
    layout.push_back('\0');
    return layout;
}

// The names of a buffer of `size` bytes from `offset` on. Each ends at its NUL or at the
// end of the buffer, whichever comes first; a second NUL, or the buffer's end, follows
// the last. Nothing outside the buffer is read, whatever it holds.
inline std::vector<std::string> SelectionNames(const char* buffer, std::size_t size,
                                               std::size_t offset) {
    std::vector<std::string> names;
    std::size_t position = offset;
    while (position < size) {
        const char* start = buffer + position;
        const std::size_t length = ::strnlen(start, size - position);
        names.emplace_back(start, length);
        const std::size_t after = position + length + 1;
        if (after >= size || buffer[after] == '\0') {
            break;
        }
        position = after;
    }
    return names;
}

} // namespace corvane
