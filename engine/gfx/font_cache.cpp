// FontCache: baking the fonts 3D text names, with their GL textures, once each.
#include "engine/gfx/internal/font_cache.h"

#include <vector>

#include "engine/core/log.h"

namespace anvil {

gl::Texture FontCache::upload(const FontAtlas& font) {
    gl::Texture t = gl::makeTexture();
    glBindTexture(GL_TEXTURE_2D, t.id());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int width = font.loaded() ? font.atlasWidth() : 1, height = font.loaded() ? font.atlasHeight() : 1;
#ifdef __EMSCRIPTEN__
    // WebGL 2 has no texture swizzles: the coverage goes into the alpha of white texels.
    std::vector<std::uint8_t> texels(std::size_t(width) * std::size_t(height) * 4, 255);
    for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i)
        texels[i * 4 + 3] = font.loaded() ? font.pixels()[i] : 0;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
#else
    const std::uint8_t none = 0;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE,
                 font.loaded() ? font.pixels().data() : &none);
    // The atlas holds coverage only: sample it as white with that alpha.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
#endif
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

const FontCache::Entry* FontCache::load(const std::string& name) {
    auto& slot = fonts_[name];
    if (slot) return slot.get();
    slot = std::make_unique<Entry>();
    std::string error;
    auto file = loadFontFile(root_, name, error);
    if (!file || !slot->atlas.load(*file, 32, &error))
        Log::warning("3D text: font \"" + name + "\": " + error + "; the default font is used");
    else {
        slot->texture = upload(slot->atlas);
        slot->ok = true;
    }
    return slot.get();
}

const FontCache::Entry* FontCache::get(std::string_view name) {
    if (!name.empty() && name != kDefaultFont) {
        // The last name asked for is remembered: a frame of texts in one font looks up nothing.
        if (name != lastName_) {
            lastName_ = std::string(name);
            last_ = load(lastName_);
        }
        if (last_->ok) return last_;
    }
    if (!default_) default_ = load(std::string(kDefaultFont));
    return default_->ok ? default_ : nullptr;
}

}  // namespace anvil
