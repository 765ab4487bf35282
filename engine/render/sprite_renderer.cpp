// SpriteAtlas lookups and the sprite renderer.
#include "engine/render/sprite_renderer.h"

namespace anvil {

void Sprite::reflect(TypeBuilder<Sprite>& t) {
    t.field("name", &Sprite::name);
    t.field("rect", &Sprite::rect);
    t.field("pivot", &Sprite::pivot);
    t.field("border", &Sprite::border);
    t.field("pixelsPerUnit", &Sprite::pixelsPerUnit);
}

void SpriteAtlas::reflect(TypeBuilder<SpriteAtlas>& t) {
    t.field("texture", &SpriteAtlas::texture_);
    t.names("texture", "texture", "", ".png", true);
    t.field("textureSize", &SpriteAtlas::textureSize_);
    t.field("sprites", &SpriteAtlas::sprites_);
}

SpriteRef::SpriteRef(SpriteAtlasPtr a, std::string n) : name(std::move(n)) {
    std::string path = a ? a->assetPath() : std::string();
    atlas = AssetRef<SpriteAtlas>(std::move(a), std::move(path));
}

bool SpriteRef::operator==(const SpriteRef& o) const {
    if (name != o.name) return false;
    if (atlas.get() || o.atlas.get()) return atlas.get() == o.atlas.get();
    return atlas.path() == o.atlas.path();
}

void SpriteRef::reflect(TypeBuilder<SpriteRef>& t) {
    t.field("atlas", &SpriteRef::atlas);
    t.field("name", &SpriteRef::name);
}

void SpriteRenderer::reflect(TypeBuilder<SpriteRenderer>& t) {
    t.base<Renderer>();
    t.field("atlas", &SpriteRenderer::atlas_);
    t.field("sprite", &SpriteRenderer::spriteName_);
    t.field("color", &SpriteRenderer::color_);
    t.field("flipX", &SpriteRenderer::flipX_);
    t.field("flipY", &SpriteRenderer::flipY_);
}

SpriteAtlas::SpriteAtlas(std::string name, std::string texture, Vec2 textureSize)
    : name_(std::move(name)), texture_(std::move(texture)), textureSize_(textureSize) {}

void SpriteAtlas::add(Sprite sprite) {
    for (auto& s : sprites_)
        if (s.name == sprite.name) {
            s = std::move(sprite);
            return;
        }
    sprites_.push_back(std::move(sprite));
}

const Sprite* SpriteAtlas::find(std::string_view name) const {
    for (auto& s : sprites_)
        if (s.name == name) return &s;
    return nullptr;
}

Vec4 SpriteAtlas::uvRect(const Sprite& s) const {
    Vec2 size = glm::max(textureSize_, Vec2(1.0f));
    return {s.rect.x / size.x, s.rect.y / size.y, (s.rect.x + s.rect.z) / size.x,
            (s.rect.y + s.rect.w) / size.y};
}

Vec2 SpriteAtlas::worldSize(const Sprite& s) {
    float ppu = s.pixelsPerUnit > 0 ? s.pixelsPerUnit : 100.0f;
    return {s.rect.z / ppu, s.rect.w / ppu};
}

void SpriteRenderer::setAtlas(SpriteAtlasPtr atlas) {
    if (atlas.get() == atlas_.get()) return;
    std::string path = atlas ? atlas->assetPath() : std::string();
    atlas_ = AssetRef<SpriteAtlas>(std::move(atlas), std::move(path));
    bindingChanged();
}

void SpriteRenderer::setSpriteName(std::string name) {
    spriteName_ = std::move(name);
}

const Sprite* SpriteRenderer::sprite() const {
    return atlas_ ? atlas_->find(spriteName_) : nullptr;
}

SpriteRef SpriteRenderer::spriteRef() const {
    SpriteRef r;
    r.atlas = atlas_;
    r.name = spriteName_;
    return r;
}

void SpriteRenderer::setSprite(const SpriteRef& sprite) {
    if (sprite.atlas.get() != atlas_.get() || sprite.atlas.path() != atlas_.path()) {
        atlas_ = sprite.atlas;
        bindingChanged();
    }
    spriteName_ = sprite.name;
}

}  // namespace anvil
