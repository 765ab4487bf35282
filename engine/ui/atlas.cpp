// Sprite atlas lookup and texture coordinates.
#include "engine/ui/atlas.h"

namespace anvil {

// Keeps sprites in a list searched by exact name, where adding a known name overwrites that entry
// in place, and converts their pixel rectangles to texture coordinates.
UIAtlas::UIAtlas(std::string name) : name_(std::move(name)) {
    bitmap_.name = name_;
    bitmap_.id = UIBitmap::nextId();
}

void UIAtlas::add(UIAtlasSprite sprite) {
    for (auto& s : sprites_)
        if (s.name == sprite.name) {
            s = std::move(sprite);
            return;
        }
    sprites_.push_back(std::move(sprite));
}

const UIAtlasSprite* UIAtlas::find(std::string_view name) const {
    for (auto& s : sprites_)
        if (s.name == name) return &s;
    return nullptr;
}

Vec4 UIAtlas::uvRect(const UIAtlasSprite& s) const {
    float w = float(bitmap_.width > 0 ? bitmap_.width : 1),
          h = float(bitmap_.height > 0 ? bitmap_.height : 1);
    float inset = 0.5f;
    float x0 = float(s.x) + inset, x1 = float(s.x + s.width) - inset;
    float yTop = float(s.y) + inset, yBottom = float(s.y + s.height) - inset;
    // Only a size below one pixel gets here; it collapses to its middle.
    if (x1 < x0) x0 = x1 = float(s.x) + float(s.width) * 0.5f;
    if (yBottom < yTop) yTop = yBottom = float(s.y) + float(s.height) * 0.5f;
    // In a bitmap 256 high, a sprite at y 64 with height 32 gets v0 = 95.5/256 and v1 = 64.5/256.
    return {x0 / w, yBottom / h, x1 / w, yTop / h};
}

}  // namespace anvil
