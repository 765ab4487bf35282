// SpriteAtlas: one texture cut into named sprites (a pixel rectangle, a pivot and a size in world
// units). Sprite renderers and UI sprites name their sprite and look it up here. A loadable asset:
//   {"type": "SpriteAtlas", "fields": {"texture": "Textures/Faces", "textureSize": [512, 512],
//    "sprites": [{"name": "Angry", "rect": [0, 0, 128, 128]}]}}
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/math.h"

namespace anvil {

struct Sprite {
    std::string name;
    Vec4 rect{0, 0, 1, 1};   // x, y, width, height in pixels, y from the bottom of the texture
    Vec2 pivot{0.5f, 0.5f};  // in the rectangle, 0..1
    Vec4 border{0.0f};       // left, bottom, right, top in pixels (nine-slice)
    float pixelsPerUnit = 100;
    static void reflect(TypeBuilder<Sprite>& t);
};

class SpriteAtlas : public DataAsset {
    ANVIL_DATA_ASSET(SpriteAtlas)
public:
    SpriteAtlas() = default;
    SpriteAtlas(std::string name, std::string texture, Vec2 textureSize);

    const std::string& name() const { return name_; }
    const std::string& texture() const { return texture_; }
    Vec2 textureSize() const { return textureSize_; }

    // A sprite whose name is already present replaces it.
    void add(Sprite sprite);
    const Sprite* find(std::string_view name) const;  // null when absent
    const std::vector<Sprite>& sprites() const { return sprites_; }

    // Texture coordinates of a sprite: (u0, v0, u1, v1).
    Vec4 uvRect(const Sprite& sprite) const;
    // World size of a sprite at its pixels per unit.
    static Vec2 worldSize(const Sprite& sprite);

    static void reflect(TypeBuilder<SpriteAtlas>& t);

private:
    std::string name_;
    std::string texture_;
    Vec2 textureSize_{1.0f};
    std::vector<Sprite> sprites_;
};

using SpriteAtlasPtr = std::shared_ptr<SpriteAtlas>;

// A sprite as a configured value: an atlas and a sprite name in it, for fields that hold "a
// sprite" (a dead face to show later): {"atlas": "resources/Sprites/Faces", "name": "Dead"}.
struct SpriteRef {
    AssetRef<SpriteAtlas> atlas;
    std::string name;

    SpriteRef() = default;
    SpriteRef(SpriteAtlasPtr a, std::string n);
    // The sprite, or null when there is no atlas or it has no such sprite.
    const Sprite* get() const { return atlas ? atlas->find(name) : nullptr; }
    bool empty() const { return name.empty(); }
    // The same atlas (by identity, or by path when unresolved) and the same name.
    bool operator==(const SpriteRef& o) const;
    static void reflect(TypeBuilder<SpriteRef>& t);
};

}  // namespace anvil
