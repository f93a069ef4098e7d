// The names of a file's thumbnails, and their removal from a cache laid out as the
// freedesktop thumbnail rules lay it out.
#include "files/thumbnail_cache.h"

#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace corvane {
namespace {

using test::ScratchFolder;
using test::WriteText;

// URIs as GLib's g_filename_to_uri writes them (what file managers and thumbnailers
// use), and their MD5 sums from Python's hashlib; the first is the thumbnail rules' own
// example.
TEST(ThumbnailCache, NamesAFileByTheMd5OfItsUriEscapedAsDesktopProgramsEscapeIt) {
    struct Case {
        const char* path;
        const char* uri;
        const char* md5;
    };
    const Case cases[] = {
        {"/home/jens/photos/me.png", "file:///home/jens/photos/me.png",
         "c6ee772d9e49320e97ec29a7eb5b1697"},
        {"/home/user/My Photos/beach 01.jpg", "file:///home/user/My%20Photos/beach%2001.jpg",
         "3cf13011c8009ca207f64405bdc025a3"},
        {"/home/user/Bilder/\xC3\x84rger \xC3\xBC"
         "ber Gr\xC3\xB6\xC3\x9F"
         "e.png",
         "file:///home/user/Bilder/%C3%84rger%20%C3%BCber%20Gr%C3%B6%C3%9Fe.png",
         "3309043cbb3409af074726fbd64c813b"},
        {"/tmp/100%/a%20b.png", "file:///tmp/100%25/a%2520b.png",
         "9493bf9413d77e49b6d8f633e5aea1cc"},
        {"/tmp/x/#1 draft?.png", "file:///tmp/x/%231%20draft%3F.png",
         "fffe190c6d416bb26122e3f0ebd73c4b"},
        {"/tmp/x/a;b[c]{d}<e>|f\\g^h`i\"j.png",
         "file:///tmp/x/a%3Bb%5Bc%5D%7Bd%7D%3Ce%3E%7Cf%5Cg%5Eh%60i%22j.png",
         "6e56488cab311aca363df879a6c2d604"},
        {"/tmp/x/!$&'()*+,-.:=@_~.png", "file:///tmp/x/!$&'()*+,-.:=@_~.png",
         "2406cbfc8632f7704d6a7a3012b10d2d"},
        {"/tmp/x/\x01\x7F.png", "file:///tmp/x/%01%7F.png", "9a7c742375a8c37d382784c835f25077"},
        // A name that is not UTF-8: its bytes as they are.
        {"/tmp/x/\xE4rger.png", "file:///tmp/x/%E4rger.png", "bb19666adf5f0bf470471ee59f090bfc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileUri(c.path), c.uri);
        EXPECT_EQ(ThumbnailName(c.uri), std::string(c.md5) + ".png");
    }
}

TEST(ThumbnailCache, LiesUnderTheCacheHomeWhereThatIsAbsoluteElseUnderHome) {
    EXPECT_EQ(ThumbnailCachePath("/var/cache/u", "/home/u"), "/var/cache/u/thumbnails");
    EXPECT_EQ(ThumbnailCachePath("relative", "/home/u"), "/home/u/.cache/thumbnails");
    EXPECT_EQ(ThumbnailCachePath("", "/home/u"), "/home/u/.cache/thumbnails");
    EXPECT_EQ(ThumbnailCachePath(nullptr, "/home/u"), "/home/u/.cache/thumbnails");
    EXPECT_EQ(ThumbnailCachePath(nullptr, "home"), std::nullopt);
    EXPECT_EQ(ThumbnailCachePath(nullptr, nullptr), std::nullopt);
}

// Every size and every program's failure marks lose the file's name, and nothing else
// goes: not another file's thumbnails, not what a link of that name points to, not a
// folder of the cache that is a link to somewhere else.
TEST(ThumbnailCache, ForgetsEverySizeAndFailureMarkOfTheFileAndNothingElse) {
    namespace fs = std::filesystem;
    ScratchFolder top;
    const fs::path cache = top / "thumbnails";
    const std::string file = "/home/u/Pictures/beach 01.jpg";
    const std::string own = ThumbnailName(FileUri(file));
    const std::string other = ThumbnailName(FileUri("/home/u/Pictures/beach 02.jpg"));
    const fs::path elsewhere = top / "elsewhere";
    fs::create_directories(elsewhere);
    WriteText(elsewhere / own, "not the cache's");
    WriteText(top / "target", "what a link in the cache points to");
    const char* folders[] = {"normal", "x-large", "xx-large", "fail/gnome-thumbnail-factory",
                             "fail/tumbler"};
    for (const char* folder : folders) {
        fs::create_directories(cache / folder);
        WriteText(cache / folder / own, "thumbnail");
        WriteText(cache / folder / other, "thumbnail");
    }
    fs::create_directory_symlink(elsewhere, cache / "large");
    fs::create_directory_symlink(elsewhere, cache / "fail" / "linked");
    fs::remove(cache / "normal" / own);
    fs::create_symlink(top / "target", cache / "normal" / own);

    const ThumbnailCache thumbnails(cache.string());
    EXPECT_EQ(thumbnails.folders(), 5u);
    thumbnails.Forget(file);
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(fs::exists(fs::symlink_status(cache / folder / own)));
        EXPECT_TRUE(fs::exists(cache / folder / other));
    }
    EXPECT_TRUE(fs::exists(elsewhere / own));
    EXPECT_TRUE(fs::exists(top / "target"));
}

TEST(ThumbnailCache, AMissingCacheForgetsNothingAndFailsNothing) {
    ScratchFolder top;
    const ThumbnailCache missing(top / "thumbnails");
    EXPECT_EQ(missing.folders(), 0u);
    missing.Forget("/home/u/a.png");
    EXPECT_TRUE(test::Listing(top.Path()).empty());
}

} // namespace
} // namespace corvane
