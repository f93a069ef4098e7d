#include "files/thumbnail_cache.h"

#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <md5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// Left as they are in a path's URI; everything else, bytes beyond ASCII included, is
// escaped. A byte spelled otherwise than the file manager spells it names another file.
bool KeptInPath(unsigned char byte) {
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9')) {
        return true;
    }
    for (const char kept : std::string_view("/-_.!~*'():@&=+$,")) {
        if (byte == static_cast<unsigned char>(kept)) {
            return true;
        }
    }
    return false;
}

// A folder of the cache under `parent`, only where it is a folder of this user's, not a
// link: the names removed in it must be the cache's and nobody else's.
int OpenCacheFolder(int parent, const char* name) {
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(folder, &status) != 0 || status.st_uid != ::geteuid()) {
        ::close(folder);
        return -1;
    }
    return folder;
}

} // namespace

std::string FileUri(std::string_view absolutePath) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    uri.reserve(uri.size() + absolutePath.size());
    for (const char c : absolutePath) {
        const auto byte = static_cast<unsigned char>(c);
        if (KeptInPath(byte)) {
            uri += c;
        } else {
            uri += '%';
            uri += Hex[byte >> 4];
            uri += Hex[byte & 0xF];
        }
    }
    return uri;
}

std::string ThumbnailName(std::string_view uri) {
    char digest[MD5_DIGEST_STRING_LENGTH];
    MD5Data(reinterpret_cast<const std::uint8_t*>(uri.data()), uri.size(), digest);
    return std::string(digest) + ".png";
}

std::optional<std::string> ThumbnailCachePath(const char* xdgCacheHome, const char* home) {
    // The base directory rules ignore a relative XDG_CACHE_HOME.
    if (xdgCacheHome != nullptr && xdgCacheHome[0] == '/') {
        return std::string(xdgCacheHome) + "/thumbnails";
    }
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.cache/thumbnails";
    }
    return std::nullopt;
}

ThumbnailCache::ThumbnailCache(const std::string& path) {
    // The path itself is the user's to choose, links and all.
    const int top = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) {
        return;
    }
    for (const char* size : {"normal", "large", "x-large", "xx-large"}) {
        const int folder = OpenCacheFolder(top, size);
        if (folder >= 0) {
            folders_.push_back(folder);
        }
    }
    const int failures = OpenCacheFolder(top, "fail");
    ::close(top);
    if (failures < 0) {
        return;
    }
    // One folder of marks for each program that failed on some file.
    DIR* listing = ::fdopendir(failures);
    if (listing == nullptr) {
        ::close(failures);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const int folder = OpenCacheFolder(::dirfd(listing), entry->d_name);
        if (folder >= 0) {
            folders_.push_back(folder);
        }
    }
    ::closedir(listing);
}

ThumbnailCache& ThumbnailCache::operator=(ThumbnailCache&& other) noexcept {
    if (this != &other) {
        Close();
        folders_ = std::exchange(other.folders_, {});
    }
    return *this;
}

ThumbnailCache::~ThumbnailCache() {
    Close();
}

void ThumbnailCache::Close() {
    for (const int folder : folders_) {
        ::close(folder);
    }
    folders_.clear();
}

ThumbnailCache ThumbnailCache::OfUser() {
    const std::optional<std::string> path =
        ThumbnailCachePath(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    return path ? ThumbnailCache(*path) : ThumbnailCache();
}

void ThumbnailCache::ForgetLeftovers(const std::vector<std::string>& absolutePaths) const {
    if (folders_.empty() || absolutePaths.empty()) {
        return;
    }
    constexpr std::size_t DigestLength = MD5_DIGEST_STRING_LENGTH - 1;
    std::unordered_set<std::string> digests;
    for (const std::string& path : absolutePaths) {
        digests.insert(ThumbnailName(FileUri(path)).substr(0, DigestLength));
    }
    for (const int folder : folders_) {
        // A descriptor of its own for the listing, which closes it.
        const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
        if (listing == nullptr) {
            if (listed >= 0) {
                ::close(listed);
            }
            continue;
        }
        std::vector<std::string> left;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name.size() > DigestLength + 1 + 4 && name[DigestLength] == '-' &&
                name.ends_with(".png") &&
                digests.contains(std::string(name.substr(0, DigestLength)))) {
                left.emplace_back(name);
            }
        }
        ::closedir(listing);
        for (const std::string& name : left) {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
}

void ThumbnailCache::Forget(std::string_view absolutePath) const {
    if (folders_.empty()) {
        return;
    }
    const std::string name = ThumbnailName(FileUri(absolutePath));
    for (const int folder : folders_) {
        // Without AT_REMOVEDIR: a link of that name goes, not what it points to, and a
        // folder of that name stays.
        ::unlinkat(folder, name.c_str(), 0);
    }
}

} // namespace corvane
