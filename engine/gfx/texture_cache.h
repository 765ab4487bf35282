// TextureCache: GL textures for asset paths ("Textures/Beam" → <assets>/Textures/Beam.png), loaded
// once with stb_image, v = 0 at the bottom row as GL expects. A path that leaves the asset root,
// or a file that is missing or not an image, is logged once (naming the path) and drawn with the
// fallback the caller asks for, so bad content never stops a frame.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/gfx/gl.h"

namespace anvil {

class TextureCache {
public:
    enum class Fallback { White, Beam, SoftDot };

    bool init(std::string assetRoot);
    // The texture for `path`, or the fallback when it cannot be loaded. An empty path gives the fallback.
    GLuint get(std::string_view path, Fallback fallback = Fallback::White);
    // Whether `path` loaded (after get).
    bool loaded(std::string_view path) const;
    GLuint fallback(Fallback f) const;

    // Resolves a content path to a file under the asset root (through the content's checked
    // resolver: no "..", no absolute path, no symlink out of the root); empty when refused. A
    // well-formed path to a missing file gives where the file would be.
    static std::string resolve(const std::string& assetRoot, std::string_view path);

private:
    std::string root_;
    struct Entry {
        gl::Texture texture;
        bool ok = false;
    };
    std::unordered_map<std::string, Entry> entries_;
    gl::Texture white_, beam_, dot_;
};

}  // namespace anvil
