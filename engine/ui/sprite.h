// UISprite: a widget that draws a sprite of a named atlas, stretched over its rectangle (Simple),
// as a nine-slice whose borders keep their size (Sliced), or partly, by a fill amount, along a
// direction (Filled: horizontal, vertical, or radial around a corner, an edge's middle or the
// centre). A filled sprite with nine-slice borders fills horizontally and vertically as a cut
// nine-slice, so rounded bar ends keep their shape.
#pragma once

#include <cmath>
#include <string>

#include "engine/ui/widget.h"

namespace anvil {

struct UIAtlasSprite;
class UIAtlas;

enum class UISpriteType : std::uint8_t { Simple, Sliced, Filled };
enum class UIFillDirection : std::uint8_t { Horizontal, Vertical, Radial90, Radial180, Radial360 };
enum class UIFlip : std::uint8_t { Nothing, Horizontally, Vertically, Both };
const EnumInfo& reflectEnum(UISpriteType);
const EnumInfo& reflectEnum(UIFillDirection);
const EnumInfo& reflectEnum(UIFlip);

class UISprite : public UIWidget {
    ANVIL_COMPONENT(UISprite)
public:
    UISprite() = default;
    UISprite(const UISprite&) = default;
    static void reflect(TypeBuilder<UISprite>& t);

    // Empty: the game's atlas "UI".
    const std::string& atlasName() const { return atlas_; }
    void setAtlasName(std::string name) { atlas_ = std::move(name); }
    const std::string& spriteName() const { return spriteName_; }
    void setSpriteName(std::string name) { spriteName_ = std::move(name); }

    UISpriteType type() const { return type_; }
    void setType(UISpriteType t) { type_ = t; }
    UIFillDirection fillDirection() const { return fillDirection_; }
    void setFillDirection(UIFillDirection d) { fillDirection_ = d; }
    // 0..1 (values outside are clamped when drawn).
    float fillAmount() const { return fillAmount_; }
    void setFillAmount(float f) { fillAmount_ = f; }
    // Horizontal fills from the right, vertical from the top, radial fills counter-clockwise.
    bool invert() const { return invert_; }
    void setInvert(bool i) { invert_ = i; }
    // Mirrors the sprite's image (nine-slice borders follow).
    UIFlip flip() const { return flip_; }
    void setFlip(UIFlip f) { flip_ = f; }
    // Sliced sprites: draw the middle part.
    bool fillCenter() const { return fillCenter_; }
    void setFillCenter(bool f) { fillCenter_ = f; }

    UIAtlas* atlas() const;
    const UIAtlasSprite* sprite() const;
    // Sets the size to the sprite's own size in UI units.
    void makePixelPerfect();

    void buildGeometry(UIGeometry& out, const UIDrawContext& ctx) override;

    // The filled geometry of a rectangle (local units) with a uv rectangle, as a triangle fan
    // or quad; used by buildGeometry and by tests.
    static void buildFill(UIGeometry& out, Vec4 rect, Vec4 uv, Color color, UIFillDirection dir, float amount,
                          bool invert);
    // A nine-slice; only the part inside `clip` (local units) is emitted, which is how sliced
    // sprites fill horizontally and vertically.
    static void buildSliced(UIGeometry& out, Vec4 rect, Vec4 uv, Vec4 borderUnits, Vec4 borderUv, Color color,
                            bool fillCenter, Vec4 clip = Vec4(-INFINITY, -INFINITY, INFINITY, INFINITY));

private:
    std::string atlas_;
    std::string spriteName_;
    UISpriteType type_ = UISpriteType::Simple;
    UIFillDirection fillDirection_ = UIFillDirection::Horizontal;
    float fillAmount_ = 1;
    bool invert_ = false;
    bool fillCenter_ = true;
    UIFlip flip_ = UIFlip::Nothing;
    // The last missing sprite that was logged, so it is logged once.
    std::string warnedAtlas_, warnedSprite_;
    // Lookup cache: valid while the names and the resources' atlas generation are unchanged.
    mutable std::string cachedAtlas_, cachedSprite_;
    mutable std::uint64_t cachedGeneration_ = 0;
    mutable UIAtlas* cachedAtlasPtr_ = nullptr;
    mutable const UIAtlasSprite* cachedSpritePtr_ = nullptr;
    void lookup() const;
};

}  // namespace anvil
