// Asset paths: the names content uses for files under the asset root ("templates/Enemies/Zombie",
// "resources/UI/LobbyView/LobbyView"; the ".json" is implied). A path never leaves the root: ".."
// and "." segments, absolute paths, empty segments and symlinks that point outside are refused.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace anvil {

// Empty when `path` is a well-formed relative asset path, else why it is not.
std::string checkAssetPath(std::string_view path);

// Every file that content names (JSON assets, scenes, textures, fonts) is found through these, so
// the rules above hold at each entry point.
struct ResolvedPath {
    std::filesystem::path
        file;  // absolute, inside the root (for a missing file: where it would be); empty when refused
    std::string error;     // empty on success
    bool missing = false;  // well-formed and inside the root, but no such file
    explicit operator bool() const { return error.empty(); }
};

// root / (path + suffix), checked: well-formed, existing, and (after following symlinks) inside
// the root. `suffix` is ".json" for assets and ".scene.json" for scenes.
ResolvedPath resolveAssetFile(const std::filesystem::path& root, std::string_view path,
                              std::string_view suffix = ".json");

// A file named with its extension or without one: `path` as written when that file exists, else
// `path` + `extension` when `path` has none ("Textures/Beam" finds Textures/Beam.png).
ResolvedPath resolveAssetFileOrWithExtension(const std::filesystem::path& root, std::string_view path,
                                             std::string_view extension);

}  // namespace anvil
