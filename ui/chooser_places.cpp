#include "ui/chooser_places.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace corvane {

std::vector<std::string> ChooserPlaces(const std::string& home,
                                       const std::vector<std::string>& userFolders,
                                       const std::vector<std::string>& mountPoints,
                                       const std::string& user) {
    std::vector<std::string> places;
    const auto add = [&places](const std::string& folder) {
        if (std::find(places.begin(), places.end(), folder) == places.end()) {
            places.push_back(folder);
        }
    };
    // A user's folder that was never made, or was taken away, is no place to go.
    const auto addFolder = [&add](const std::string& folder) {
        std::error_code error;
        if (!folder.empty() && std::filesystem::is_directory(folder, error)) {
            add(folder);
        }
    };
    addFolder(home);
    for (const std::string& folder : userFolders) {
        addFolder(folder);
    }
    // Where the desktop mounts removable media and volumes the user mounts.
    std::vector<std::string> volumes;
    if (!user.empty() && user.find('/') == std::string::npos) {
        for (const std::string& mount : mountPoints) {
            const std::size_t slash = mount.rfind('/');
            if (slash == std::string::npos || slash + 1 == mount.size()) {
                continue;
            }
            const std::string parent = mount.substr(0, slash);
            if (parent == "/media/" + user || parent == "/run/media/" + user) {
                volumes.push_back(mount);
            }
        }
    }
    std::sort(volumes.begin(), volumes.end());
    for (const std::string& volume : volumes) {
        add(volume);
    }
    add("/");
    return places;
}

} // namespace corvane
