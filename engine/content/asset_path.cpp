// Asset path checks: syntax first, then the real location after symlinks, against the root.
#include "engine/content/asset_path.h"

#include <system_error>

#include "engine/content/internal/path_inside.h"

namespace anvil {

namespace fs = std::filesystem;

std::string checkAssetPath(std::string_view path) {
    if (path.empty()) return "the path is empty";
    if (path.find('\0') != std::string_view::npos) return "the path contains a NUL character";
    if (path.find('\\') != std::string_view::npos) return "the path contains a backslash; use '/'";
    if (path.front() == '/' || (path.size() > 1 && path[1] == ':')) return "absolute paths are not allowed";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view seg = path.substr(start, end - start);
        if (seg.empty()) return "the path has an empty segment";
        if (seg == "..") return "'..' segments are not allowed";
        if (seg == ".") return "'.' segments are not allowed";
        start = end + 1;
    }
    return {};
}

ResolvedPath resolveAssetFile(const fs::path& root, std::string_view path, std::string_view suffix) {
    ResolvedPath out;
    if (std::string why = checkAssetPath(path); !why.empty()) {
        out.error = "bad asset path \"" + std::string(path) + "\": " + why;
        return out;
    }
    std::error_code ec;
    fs::path realRoot = fs::canonical(root, ec);
    if (ec) {
        out.error = "asset root " + root.string() + " cannot be opened: " + ec.message();
        return out;
    }
    fs::path candidate = realRoot / (std::string(path) + std::string(suffix));
    fs::path real = fs::weakly_canonical(candidate, ec);
    if (ec || !detail::pathInside(realRoot, real)) {
        out.error = "asset path \"" + std::string(path) + "\" leads outside the asset root";
        return out;
    }
    if (fs::is_directory(real, ec)) {
        out.error = std::string(path) + std::string(suffix) + " is a folder, not a file";
        return out;
    }
    out.file = real;
    if (!fs::is_regular_file(real, ec)) {
        out.error = "missing file " + std::string(path) + std::string(suffix);
        out.missing = true;
    }
    return out;
}

ResolvedPath resolveAssetFileOrWithExtension(const fs::path& root, std::string_view path,
                                             std::string_view extension) {
    ResolvedPath asWritten = resolveAssetFile(root, path, "");
    if (!asWritten.missing || fs::path(std::string(path)).has_extension()) return asWritten;
    return resolveAssetFile(root, path, extension);
}

}  // namespace anvil
