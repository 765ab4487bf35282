// FontCache: the fonts 3D text names, baked once each with their GL texture. Fonts are named as
// everywhere (engine/ui/font.h): by file stem under <assets>/fonts ("OpenSans-Bold"). Unknown,
// refused or broken fonts are logged once and fall back to the default font, so a bad name never
// hides the text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/gfx/font_atlas.h"
#include "engine/gfx/gl.h"

namespace anvil {

class FontCache {
public:
    static constexpr std::string_view kDefaultFont = "OpenSans-Regular";

    void init(std::string assetRoot) { root_ = std::move(assetRoot); }
    struct Entry {
        FontAtlas atlas;
        gl::Texture texture;
        bool ok = false;
    };
    // The font for `name` (empty: the default), or the default when it cannot be had; null only
    // when the default itself cannot be loaded.
    const Entry* get(std::string_view name);

    // Uploads an alpha-only atlas as a texture that samples as white with that alpha.
    static gl::Texture upload(const FontAtlas& atlas);

private:
    const Entry* load(const std::string& name);
    std::string root_;
    std::unordered_map<std::string, std::unique_ptr<Entry>> fonts_;
    const Entry* default_ = nullptr;
    std::string lastName_;
    const Entry* last_ = nullptr;
};

}  // namespace anvil
