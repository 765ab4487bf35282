// Sprite atlases and the toolkit's shared resources. A UIAtlas is one RGBA bitmap cut into named
// sprites (pixel rectangles with optional nine-slice borders). The game's atlas, "UI", is drawn
// by code the first time it is asked for (rounded panels, buttons, circles and rings, a coin, a
// hand, bar fills, icons; see docs/ui.md for the sprite names). UIResources finds atlases and
// fonts by name and lists every bitmap the graphics backend may have to upload.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/draw_list.h"

namespace anvil {

class UIFont;

struct UIAtlasSprite {
    std::string name;
    int x = 0, y = 0;           // top-left pixel in the atlas bitmap (rows counted from the top)
    int width = 0, height = 0;  // pixels
    Vec4 border{0.0f};          // nine-slice border in pixels: left, bottom, right, top
};

class UIAtlas {
public:
    explicit UIAtlas(std::string name);

    const std::string& name() const { return name_; }
    UIBitmap& bitmap() { return bitmap_; }
    const UIBitmap& bitmap() const { return bitmap_; }
    // UI units per atlas pixel, for a sprite's natural size and its borders.
    float pixelSize() const { return pixelSize_; }
    void setPixelSize(float s) { pixelSize_ = s; }

    // A sprite whose name is already present replaces it.
    void add(UIAtlasSprite sprite);
    const UIAtlasSprite* find(std::string_view name) const;
    const std::vector<UIAtlasSprite>& sprites() const { return sprites_; }
    // Sprites must not be added once widgets use the atlas (they keep pointers to its sprites);
    // build a new atlas and add it to UIResources instead.
    // Texture coordinates of a sprite as (u0, v0, u1, v1), with v0 at the sprite's bottom edge,
    // shrunk by half a texel so that bilinear sampling stays inside the sprite.
    Vec4 uvRect(const UIAtlasSprite& sprite) const;

private:
    std::string name_;
    UIBitmap bitmap_;
    float pixelSize_ = 1;
    std::vector<UIAtlasSprite> sprites_;
};

// Draws the game's atlas ("UI") by code.
std::shared_ptr<UIAtlas> buildGameAtlas();

// Process-wide UI resources (main thread).
class UIResources {
public:
    // The atlas with that name, or null. "UI" (also the name used when a sprite names none) is
    // built on first use.
    static UIAtlas* atlas(std::string_view name);
    // Starts drawing "UI" on a worker thread (procedural art, about 15 ms), so the first frame
    // that shows the UI finds it made: the window game calls it as it starts. atlas("UI") takes
    // it over, waiting for the worker if it is not done yet.
    static void prebuildGameAtlas();
    // Adds or replaces an atlas. Sprites that used a replaced one look it up again.
    static void addAtlas(std::shared_ptr<UIAtlas> atlas);
    // Changes whenever an atlas is added or replaced.
    static std::uint64_t atlasGeneration();

    // Fonts by file stem ("OpenSans-Regular", "OpenSans-Bold"), loaded from <asset root>/fonts on
    // first use. A font that cannot be loaded is logged once (with its path) and reads as null;
    // labels using it measure as empty and draw nothing.
    static UIFont* font(std::string_view name);
    static constexpr std::string_view kDefaultFont = "OpenSans-Regular";
    // Where fonts are found (<root>/fonts). Unless set: the current AssetDatabase's root, else
    // "assets" when it exists in the working directory, else the source tree's assets folder.
    // Fonts already loaded stay loaded.
    static void setAssetRoot(std::string root);
    static const std::string& assetRoot();

    // The glyph atlas shared by every font.
    static UIBitmap& glyphBitmap();
    // Changes whenever the glyph atlas grows or is cleared, which moves glyphs already handed out.
    static std::uint64_t glyphGeneration();
    // Every bitmap a draw list may name (atlases loaded so far and the glyph atlas).
    static std::vector<const UIBitmap*> bitmaps();
};

}  // namespace anvil
