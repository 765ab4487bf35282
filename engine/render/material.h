// Material: a shader name, a main colour and named parameters (floats, vectors, colours and
// texture tilings such as "_MainTex", "_Noise", "_StartPoint", "_EndPoint", "_Distance",
// "_Dissolve", "_Scale"). Materials are shared by pointer: a renderer's shared material is the
// asset many renderers use; asking a renderer for its material gives it its own copy
// (see renderer.h). `version()` changes on every edit so the backend can refresh uniforms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/math.h"

namespace anvil {

// A texture by asset path with its tiling (scale) and offset.
struct TextureSlot {
    std::string texture;
    Vec2 scale{1.0f};
    Vec2 offset{0.0f};
    bool operator==(const TextureSlot&) const = default;
    static void reflect(TypeBuilder<TextureSlot>& t);
};

// A loadable asset (assets/resources/Materials/Red.json, referenced as "resources/Materials/Red"):
//   {"type": "Material", "fields": {"shader": "Standard", "color": "#ff3030",
//    "floats": [{"name": "_Dissolve", "value": 0}],
//    "textures": [{"name": "_MainTex", "value": {"texture": "Textures/Beam", "scale": [4, 1]}}]}}
class Material : public DataAsset {
    ANVIL_DATA_ASSET(Material)
public:
    static constexpr int kQueueOpaque = 2000;
    static constexpr int kQueueTransparent = 3000;

    Material();
    explicit Material(std::string shader, Color color = Color::white());

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& shader() const { return shader_; }
    void setShader(std::string shader);

    // The main colour ("_Color").
    Color color() const { return color_; }
    void setColor(Color c);
    float alpha() const { return color_.a; }
    void setAlpha(float a);

    // Named parameters. Getters return the fallback when the name is absent.
    void setFloat(std::string_view name, float value);
    float getFloat(std::string_view name, float fallback = 0) const;
    bool hasFloat(std::string_view name) const;
    void setVector(std::string_view name, Vec4 value);
    Vec4 getVector(std::string_view name, Vec4 fallback = Vec4(0.0f)) const;
    bool hasVector(std::string_view name) const;
    // "_Color" is the main colour.
    void setColor(std::string_view name, Color value);
    Color getColor(std::string_view name, Color fallback = Color::white()) const;
    bool hasColor(std::string_view name) const;
    void setTexture(std::string_view name, std::string texture);
    std::string getTexture(std::string_view name) const;
    void setTextureScale(std::string_view name, Vec2 scale);
    Vec2 getTextureScale(std::string_view name) const;  // (1, 1) when absent
    void setTextureOffset(std::string_view name, Vec2 offset);
    Vec2 getTextureOffset(std::string_view name) const;
    bool hasTexture(std::string_view name) const;

    // Draw order: lower queues draw first. Transparent materials (alpha blended, drawn back to
    // front after the opaque ones) move the default queue to kQueueTransparent.
    int renderQueue() const { return renderQueue_; }
    void setRenderQueue(int q);
    bool transparent() const { return transparent_; }
    void setTransparent(bool t);

    template <class T>
    struct Param {
        std::string name;
        T value{};
        static void reflect(TypeBuilder<Param>& t) {
            t.field("name", &Param::name);
            t.field("value", &Param::value);
        }
    };
    const std::vector<Param<float>>& floats() const { return floats_; }
    const std::vector<Param<Vec4>>& vectors() const { return vectors_; }
    const std::vector<Param<Color>>& colors() const { return colors_; }
    const std::vector<Param<TextureSlot>>& textures() const { return textures_; }

    std::uint64_t version() const { return version_; }
    // Identity that stays with this object (copies get a new one), for batching.
    std::uint64_t id() const { return id_; }

    // Copying gives a new identity; the parameters are copied. Assigning keeps the identity.
    Material(const Material& other);
    Material& operator=(const Material& other);

    static void reflect(TypeBuilder<Material>& t);
    // Live reload rewrote the parameters: the backend refreshes its uniforms.
    void onReloaded() override { touch(); }

private:
    TextureSlot& slot(std::string_view name);
    const TextureSlot* findSlot(std::string_view name) const;
    void touch() { ++version_; }

    std::string name_;
    std::string shader_ = "Standard";
    Color color_ = Color::white();
    std::vector<Param<float>> floats_;
    std::vector<Param<Vec4>> vectors_;
    std::vector<Param<Color>> colors_;
    std::vector<Param<TextureSlot>> textures_;
    std::int32_t renderQueue_ = kQueueOpaque;
    bool transparent_ = false;
    std::uint64_t version_ = 1;
    std::uint64_t id_ = 0;
};

using MaterialPtr = std::shared_ptr<Material>;

}  // namespace anvil
