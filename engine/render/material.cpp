// Material parameters, kept in small vectors: a material has a handful of them, and a linear
// search over a few names is cheaper than a map and keeps iteration order stable for the backend.
#include "engine/render/material.h"

#include <algorithm>
#include <atomic>

namespace anvil {

namespace {
std::atomic<std::uint64_t> g_nextMaterialId{1};

template <class T>
T* findParam(std::vector<Material::Param<T>>& params, std::string_view name) {
    for (auto& p : params)
        if (p.name == name) return &p.value;
    return nullptr;
}
template <class T>
const T* findParam(const std::vector<Material::Param<T>>& params, std::string_view name) {
    for (auto& p : params)
        if (p.name == name) return &p.value;
    return nullptr;
}
template <class T>
void setParam(std::vector<Material::Param<T>>& params, std::string_view name, const T& value) {
    if (T* v = findParam(params, name))
        *v = value;
    else
        params.push_back({std::string(name), value});
}

constexpr std::string_view kMainColor = "_Color";
}  // namespace

Material::Material() : id_(g_nextMaterialId++) {}

Material::Material(std::string shader, Color color) : shader_(std::move(shader)), color_(color) {
    id_ = g_nextMaterialId++;
}

// The copy is not the loaded asset, so it keeps no asset path.
Material::Material(const Material& other)
    : DataAsset(),
      name_(other.name_),
      shader_(other.shader_),
      color_(other.color_),
      floats_(other.floats_),
      vectors_(other.vectors_),
      colors_(other.colors_),
      textures_(other.textures_),
      renderQueue_(other.renderQueue_),
      transparent_(other.transparent_),
      version_(other.version_ + 1),
      id_(g_nextMaterialId++) {}

Material& Material::operator=(const Material& other) {
    if (this == &other) return *this;
    name_ = other.name_;
    shader_ = other.shader_;
    color_ = other.color_;
    floats_ = other.floats_;
    vectors_ = other.vectors_;
    colors_ = other.colors_;
    textures_ = other.textures_;
    renderQueue_ = other.renderQueue_;
    transparent_ = other.transparent_;
    touch();  // keeps its own identity; the content changed
    return *this;
}

void TextureSlot::reflect(TypeBuilder<TextureSlot>& t) {
    t.field("texture", &TextureSlot::texture);
    t.names("texture", "texture", "", ".png", true);
    t.field("scale", &TextureSlot::scale);
    t.field("offset", &TextureSlot::offset);
}

void Material::reflect(TypeBuilder<Material>& t) {
    t.field("name", &Material::name_);
    t.field("shader", &Material::shader_);
    t.field("color", &Material::color_);
    t.field("floats", &Material::floats_);
    t.field("vectors", &Material::vectors_);
    t.field("colors", &Material::colors_);
    t.field("textures", &Material::textures_);
    t.field("renderQueue", &Material::renderQueue_);
    t.field("transparent", &Material::transparent_);
}

void Material::setShader(std::string shader) {
    if (shader == shader_) return;
    shader_ = std::move(shader);
    touch();
}

void Material::setColor(Color c) {
    if (c == color_) return;
    color_ = c;
    touch();
}

void Material::setAlpha(float a) {
    Color c = color_;
    c.a = a;
    setColor(c);
}

void Material::setFloat(std::string_view name, float value) {
    if (const float* v = findParam(floats_, name); v && *v == value) return;
    setParam(floats_, name, value);
    touch();
}
float Material::getFloat(std::string_view name, float fallback) const {
    const float* v = findParam(floats_, name);
    return v ? *v : fallback;
}
bool Material::hasFloat(std::string_view name) const {
    return findParam(floats_, name) != nullptr;
}

void Material::setVector(std::string_view name, Vec4 value) {
    if (const Vec4* v = findParam(vectors_, name); v && *v == value) return;
    setParam(vectors_, name, value);
    touch();
}
Vec4 Material::getVector(std::string_view name, Vec4 fallback) const {
    const Vec4* v = findParam(vectors_, name);
    return v ? *v : fallback;
}
bool Material::hasVector(std::string_view name) const {
    return findParam(vectors_, name) != nullptr;
}

void Material::setColor(std::string_view name, Color value) {
    if (name == kMainColor) return setColor(value);
    if (const Color* v = findParam(colors_, name); v && *v == value) return;
    setParam(colors_, name, value);
    touch();
}
Color Material::getColor(std::string_view name, Color fallback) const {
    if (name == kMainColor) return color_;
    const Color* v = findParam(colors_, name);
    return v ? *v : fallback;
}
bool Material::hasColor(std::string_view name) const {
    return name == kMainColor || findParam(colors_, name) != nullptr;
}

TextureSlot& Material::slot(std::string_view name) {
    if (TextureSlot* s = findParam(textures_, name)) return *s;
    textures_.push_back({std::string(name), TextureSlot{}});
    return textures_.back().value;
}
const TextureSlot* Material::findSlot(std::string_view name) const {
    return findParam(textures_, name);
}

void Material::setTexture(std::string_view name, std::string texture) {
    TextureSlot& s = slot(name);
    s.texture = std::move(texture);
    touch();
}
std::string Material::getTexture(std::string_view name) const {
    const TextureSlot* s = findSlot(name);
    return s ? s->texture : std::string();
}
void Material::setTextureScale(std::string_view name, Vec2 scale) {
    slot(name).scale = scale;
    touch();
}
Vec2 Material::getTextureScale(std::string_view name) const {
    const TextureSlot* s = findSlot(name);
    return s ? s->scale : Vec2(1.0f);
}
void Material::setTextureOffset(std::string_view name, Vec2 offset) {
    slot(name).offset = offset;
    touch();
}
Vec2 Material::getTextureOffset(std::string_view name) const {
    const TextureSlot* s = findSlot(name);
    return s ? s->offset : Vec2(0.0f);
}
bool Material::hasTexture(std::string_view name) const {
    return findSlot(name) != nullptr;
}

void Material::setRenderQueue(int q) {
    if (q == renderQueue_) return;
    renderQueue_ = q;
    touch();
}
void Material::setTransparent(bool t) {
    if (t == transparent_) return;
    transparent_ = t;
    // Transparent materials sort into the transparent queue unless a queue was chosen by hand.
    if (t && renderQueue_ == kQueueOpaque) renderQueue_ = kQueueTransparent;
    if (!t && renderQueue_ == kQueueTransparent) renderQueue_ = kQueueOpaque;
    touch();
}

}  // namespace anvil
