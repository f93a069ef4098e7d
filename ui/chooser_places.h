// The places the file chooser offers beside its list: the folders where a user's files
// usually are, one click away from the root the chooser opens at.
#pragma once

#include <string>
#include <vector>

namespace corvane {

// The chooser's places in their order: `home`, each of `userFolders` (Desktop, Documents,
// Downloads, Music, Pictures, Videos) that is a folder and not listed yet, every volume of
// `mountPoints` mounted right in /media/USER or /run/media/USER (by path), and "/". Each once; home
// and the user's folders only where they are folders.
std::vector<std::string> ChooserPlaces(const std::string& home,
                                       const std::vector<std::string>& userFolders,
                                       const std::vector<std::string>& mountPoints,
                                       const std::string& user);

} // namespace corvane
