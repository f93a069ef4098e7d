#include "files/file_system_types.h"

#include "files/open_registry.h"

namespace corvane::filesystem_type {

unsigned long Of(int descriptor) {
    if (const unsigned long noted = open_registry::NotedFileSystemType(descriptor)) {
        return noted;
    }
    struct statfs system = {};
    if (::fstatfs(descriptor, &system) != 0) {
        return 0;
    }
    const auto type = static_cast<unsigned long>(system.f_type);
    open_registry::NoteFileSystemType(descriptor, type);
    return type;
}

} // namespace corvane::filesystem_type
