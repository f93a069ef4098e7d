// The user's cache of thumbnails, as the freedesktop thumbnail rules lay it out: a file's
// thumbnails of every size, and the marks of the thumbnailers that failed on it, lie in
// folders of their own under one name, the MD5 of the file's URI. A rewritten file's old
// thumbnails show its old content, to anyone who opens a view of the folder or looks into
// the cache, until something thumbnails the file again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The URI desktop programs know the file at `absolutePath` by: "file://" and the path,
// every byte but a letter, a digit, "/" and -_.!~*'():@&=+$, written %XX (RFC 2396's
// characters of a path, as GLib writes them).
std::string FileUri(std::string_view absolutePath);

// The name the cache gives every thumbnail and failure mark of `uri`: the MD5 of the URI
// in lower-case hexadecimal, then ".png".
std::string ThumbnailName(std::string_view uri);

// Where the cache lies: XDG_CACHE_HOME/thumbnails where that is an absolute path, else
// HOME/.cache/thumbnails; nothing without an absolute HOME either.
std::optional<std::string> ThumbnailCachePath(const char* xdgCacheHome, const char* home);

// The cache's folders of thumbnails, opened once, so that each file costs only the
// removal of its names. May be used from several threads at once.
class ThumbnailCache {
public:
    // No cache: Forget removes nothing.
    ThumbnailCache() = default;
    // The folders under `path` that are there and are this user's own: the four sizes and
    // every program's folder of failure marks. A link in place of one of them is left
    // alone.
    explicit ThumbnailCache(const std::string& path);
    ThumbnailCache(ThumbnailCache&& other) noexcept = default;
    ThumbnailCache& operator=(ThumbnailCache&& other) noexcept;
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;
    ~ThumbnailCache();

    // The cache of the process's environment (ThumbnailCachePath).
    static ThumbnailCache OfUser();

    // Removes every thumbnail and failure mark of the file at `absolutePath`: only entries
    // of exactly that name, never what a link points to. What is not there, or cannot be
    // removed, is left; nothing else depends on it.
    void Forget(std::string_view absolutePath) const;

    // Removes what a thumbnailer left half made of these files: entries named the MD5 of a
    // file's URI, "-" and more, then ".png" (tumbler writes a picture under such a name
    // before it takes its place, and leaves it where that fails). Each folder is listed
    // once for all of them.
    void ForgetLeftovers(const std::vector<std::string>& absolutePaths) const;

    // The folders opened, for tests.
    std::size_t folders() const { return folders_.size(); }

private:
    void Close();

    std::vector<int> folders_;
};

} // namespace corvane
