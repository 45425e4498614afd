// The path module: path arithmetic in the rules of the system the program runs on, and the
// user's and the application's folders by name. No command reads or writes the file system.
//
// Arguments: `path` (basename, dirname, extname, is_absolute, normalize), `ext` (optional, for
// basename: a suffix to take off), `paths` (join, resolve: an array of strings), `directory` and
// an optional `path` under it (resolve_directory).
//
// Folder names for resolve_directory, and what they name:
//   home, temp, desktop, document, download, picture, audio, video, public - the user's folders;
//   data, localData, config, cache - the user's roaming data, local data, configuration and cache
//     folders (on Linux: the XDG data, data, config and cache homes);
//   appData, appLocalData, appConfig, appCache - the application's own folder (named by its
//     identifier) inside data, localData, config and cache;
//   appLog - the folder "logs" inside appLocalData.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/table_module.h"
#include "bridge/modules/path_algebra.h"
#include "platform/platform.h"

namespace velorin::bridge {

class PathModule final : public TableModule<PathModule> {
  public:
    explicit PathModule(PathStyle style = kNativePathStyle);
    // The rules its path arithmetic follows.
    PathStyle style() const { return m_style; }

  private:
    PathStyle m_style;
};

// Where a folder name points: a known folder of the user's, the application's folder inside it,
// and a subfolder of that.
struct DirectoryPlace {
    platform::KnownFolder folder;
    bool application_folder = false;
    std::string_view subfolder;  // empty: none
};
std::optional<DirectoryPlace> directory_place(std::string_view name);

}  // namespace velorin::bridge
