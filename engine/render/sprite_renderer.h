// SpriteRenderer: draws one sprite, chosen by name from an atlas, as a quad in the object's XY
// plane, tinted by a colour. Its materials (optional) choose the shader; the atlas gives the texture.
#pragma once

#include <string>

#include "engine/render/renderer.h"
#include "engine/render/sprite_atlas.h"

namespace anvil {

class SpriteRenderer : public Renderer {
    ANVIL_COMPONENT(SpriteRenderer)
public:
    SpriteRenderer() : Renderer(RendererKind::Sprite) {}
    SpriteRenderer(const SpriteRenderer&) = default;

    SpriteAtlasPtr atlas() const { return atlas_.shared(); }
    void setAtlas(SpriteAtlasPtr atlas);
    const std::string& spriteName() const { return spriteName_; }
    void setSpriteName(std::string name);
    // The named sprite, or null when there is no atlas or it has no such sprite.
    const Sprite* sprite() const;
    // Atlas and name together: show a configured sprite, or ask which one is shown.
    SpriteRef spriteRef() const;
    void setSprite(const SpriteRef& sprite);
    bool shows(const SpriteRef& sprite) const { return spriteRef() == sprite; }

    Color color() const override { return color_; }
    void setColor(Color c) override { color_ = c; }
    bool flipX() const { return flipX_; }
    void setFlipX(bool f) { flipX_ = f; }
    bool flipY() const { return flipY_; }
    void setFlipY(bool f) { flipY_ = f; }

    static void reflect(TypeBuilder<SpriteRenderer>& t);

private:
    AssetRef<SpriteAtlas> atlas_;  // configured by path: "atlas": "resources/Sprites/Faces"
    std::string spriteName_;
    Color color_ = Color::white();
    bool flipX_ = false, flipY_ = false;
};

}  // namespace anvil
