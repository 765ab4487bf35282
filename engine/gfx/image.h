// Image: RGBA8 pixels read back from the framebuffer, and PNG output for screenshots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace anvil {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // rows from the top, as a PNG stores them

    bool empty() const { return width <= 0 || height <= 0; }
    // Pixel at (x, y) with y from the bottom, as engine pixels count; 0..1 per channel.
    Color pixel(int x, int y) const;
    // Mean colour of the rectangle [x0, x1) x [y0, y1) (engine pixels), clipped to the image.
    Color average(int x0, int y0, int x1, int y1) const;
};

// Reads the current framebuffer's colour (the back buffer before the swap). Needs a GL context.
Image readFramebuffer(int width, int height);

// Writes a PNG; false with the reason in `error` when the file cannot be written.
bool writePng(const std::string& path, const Image& image, std::string* error);

}  // namespace anvil
