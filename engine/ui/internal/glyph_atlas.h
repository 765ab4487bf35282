// The glyph atlas: one RGBA bitmap (white, alpha = coverage) into which fonts rasterise glyphs
// with a shelf packer. It starts small and doubles up to 2048 x 2048; when that is full it is
// cleared and filled again with what is drawn next. Internal to the toolkit.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "engine/ui/draw_list.h"

namespace anvil {

class GlyphAtlas {
public:
    struct Slot {
        bool valid = false;
        int x = 0, y = 0, w = 0, h = 0;  // pixel rectangle in the bitmap
        Vec4 box{0.0f};                  // relative to the pen, pixels, y up
    };
    GlyphAtlas();
    UIBitmap& bitmap() { return bitmap_; }
    std::uint64_t generation() const { return generation_; }

    const Slot* find(std::uint64_t key) const {
        auto it = slots_.find(key);
        return it == slots_.end() ? nullptr : &it->second;
    }
    // Reserves a w x h rectangle and records the slot; null when even a cleared atlas cannot hold it.
    Slot* insert(std::uint64_t key, int w, int h, Vec4 box);
    void storeEmpty(std::uint64_t key) { slots_[key] = Slot{}; }
    Vec4 uv(const Slot& s) const;

private:
    bool place(int w, int h, int& x, int& y);
    void grow();
    void reset();
    UIBitmap bitmap_;
    std::unordered_map<std::uint64_t, Slot> slots_;
    int cursorX_ = 1, cursorY_ = 1, shelf_ = 0;
    std::uint64_t generation_ = 0;
};

GlyphAtlas& glyphAtlas();

}  // namespace anvil
