#include "transform/same_files.h"

#include "transform/file_rewrite.h"

#include <algorithm>

namespace corvane {

namespace {

bool EqualIgnoringCase(const std::string& one, const std::string& other) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return one.size() == other.size() &&
           std::equal(one.begin(), one.end(), other.begin(),
                      [&](char a, char b) { return upper(a) == upper(b); });
}

bool Listed(const std::vector<std::string>& listing, const std::string& name) {
    return std::find(listing.begin(), listing.end(), name) != listing.end();
}

// Whether two spellings of one name reach one file: the same device and inode, or, on a
// file system that ignores case and numbers each spelling apart (exFAT through FUSE),
// a folder that lists at most one of them. A listing that cannot be had proves nothing.
bool SpellingsOfOneFile(FolderHandle folder, const std::string& one, const std::string& other,
                        std::optional<std::vector<std::string>>& listing) {
    FileEntry first;
    FileEntry second;
    if (!LookupFile({folder, one.c_str()}, first) || !LookupFile({folder, other.c_str()}, second)) {
        return false;
    }
    if (first.device == second.device && first.inode == second.inode) {
        return true;
    }
    if (!listing) {
        listing.emplace();
        if (!ListFolder(folder, *listing)) {
            listing->clear();
            return false;
        }
    }
    return !listing->empty() && !(Listed(*listing, one) && Listed(*listing, other));
}

} // namespace

std::vector<std::optional<std::size_t>> FindSameFiles(FolderHandle folder,
                                                      const std::vector<std::string>& names) {
    std::vector<std::optional<std::size_t>> sameAs(names.size());
    std::optional<std::vector<std::string>> listing;
    for (std::size_t later = 1; later < names.size(); ++later) {
        const std::string& name = names[later];
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const std::string& other = names[earlier];
            if (name == other || (EqualIgnoringCase(name, other) && StaysInFolder(name.c_str()) &&
                                  StaysInFolder(other.c_str()) &&
                                  SpellingsOfOneFile(folder, other, name, listing))) {
                sameAs[later] = earlier;
                break;
            }
        }
    }
    return sameAs;
}

} // namespace corvane
