// Framebuffer read-back and PNG writing.
#include "engine/gfx/image.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/gfx/gl.h"

namespace anvil {

// Reads the framebuffer into an Image, samples colours from it and writes it as a PNG.
// readFramebuffer turns GL's bottom-up rows into top-down storage, which writePng passes on
// unchanged, while pixel flips y back: with height 4, y 0 reads stored row 3. Coordinates outside
// the image give the clear colour.
Color Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return Color::clear();
    std::size_t i = (std::size_t(height - 1 - y) * std::size_t(width) + std::size_t(x)) * 4;
    return {rgba[i] / 255.0f, rgba[i + 1] / 255.0f, rgba[i + 2] / 255.0f, rgba[i + 3] / 255.0f};
}

Color Image::average(int x0, int y0, int x1, int y1) const {
    // Clamping to width and height, not one less, suits the exclusive upper bounds: x from -5 to
    // 10 covers columns 0 to 9.
    x0 = std::clamp(x0, 0, width), x1 = std::clamp(x1, 0, width);
    y0 = std::clamp(y0, 0, height), y1 = std::clamp(y1, 0, height);
    double sum[4] = {0, 0, 0, 0};
    long n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            Color c = pixel(x, y);
            sum[0] += c.r, sum[1] += c.g, sum[2] += c.b, sum[3] += c.a;
            ++n;
        }
    // An inverted rectangle, or one wholly outside the image, visits no pixel; this avoids
    // dividing by zero.
    if (n == 0) return Color::clear();
    return {float(sum[0] / n), float(sum[1] / n), float(sum[2] / n), float(sum[3] / n)};
}

Image readFramebuffer(int width, int height) {
    Image img;
    if (width <= 0 || height <= 0) return img;
    img.width = width;
    img.height = height;
    std::vector<std::uint8_t> bottomUp(std::size_t(width) * std::size_t(height) * 4);
    // A pack alignment of 8 set elsewhere would pad rows of odd width beyond the tightly sized
    // buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    img.rgba.resize(bottomUp.size());
    const std::size_t row = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(&img.rgba[std::size_t(y) * row], &bottomUp[std::size_t(height - 1 - y) * row], row);
    // The window's alpha channel is not what a viewer should see: screenshots are opaque.
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    return img;
}

bool writePng(const std::string& path, const Image& image, std::string* error) {
    if (image.empty()) {
        if (error) *error = "nothing to write to " + path + ": the image is empty";
        return false;
    }
    // Probe the path first: stb reports no reason when the file cannot be opened.
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        // Opening for writing has already created or emptied the file, so a failed encode below
        // removes it.
        std::fclose(f);
    } else {
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4)) {
        if (error) *error = "cannot write " + path + ": PNG encoding failed";
        std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace anvil
