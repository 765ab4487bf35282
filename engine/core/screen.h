// Screen size in pixels; the window backend (or a test) sets it, listeners hear of changes.
#pragma once

#include "engine/core/event.h"

namespace anvil {

class Screen {
public:
    int width() const { return width_; }
    int height() const { return height_; }
    float dpiScale() const { return dpiScale_; }
    void setDpiScale(float s) { dpiScale_ = s; }
    // Raises `resized` when the size changes.
    void setSize(int width, int height);
    Event<int, int> resized;

private:
    int width_ = 414;
    int height_ = 896;
    float dpiScale_ = 1;
};

}  // namespace anvil
