// Texture loading from the asset root, with built-in fallbacks.
#include "engine/gfx/texture_cache.h"

#include <stb/stb_image.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "engine/content/asset_path.h"
#include "engine/core/log.h"

namespace anvil {

namespace {
// Supplies GL textures by content path. init uploads three generated fallbacks and stores the
// asset root; get then loads each path on first use, keeps the outcome in entries_, failed or not,
// and returns the loaded texture or the requested fallback. Loaded images and fallbacks all go
// through upload, so init has to run first, and both it and get need a current GL context.
gl::Texture upload(int w, int h, const unsigned char* rgba, bool repeat, bool mipmaps) {
    gl::Texture t = gl::makeTexture();
    glBindTexture(GL_TEXTURE_2D, t.id());
    // Rows are tightly packed; setting this here avoids depending on what earlier code left
    // behind.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL's default minifying filter expects mipmaps, and a texture without them would then be
    // incomplete, so the filter has to match whether they are generated.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    return t;
}
}  // namespace

bool TextureCache::init(std::string assetRoot) {
    root_ = std::move(assetRoot);
    const unsigned char white[4] = {255, 255, 255, 255};
    white_ = upload(1, 1, white, true, false);
    // Beam: soft across the width (v), bright bands along the length (u), so a scrolling offset shows.
    {
        const int w = 64, h = 16;
        std::vector<unsigned char> px(std::size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float v = (float(y) + 0.5f) / h, u = (float(x) + 0.5f) / w;
                // Sampled at pixel centres, so v stays strictly between 0 and 1 and the sine is
                // positive, as pow with a fractional exponent needs. Alpha is near 0 at the edges
                // and near 1 in the middle rows.
                float across = std::pow(std::sin(v * 3.14159265f), 1.5f);
                // Exactly one cosine period fits the width, so the texture repeats without a seam.
                // Brightness runs from 1 at the ends to 0.4 at u = 0.5.
                float band = 0.7f + 0.3f * std::cos(u * 6.2831853f);
                unsigned char* p = &px[(std::size_t(y) * w + std::size_t(x)) * 4];
                p[0] = p[1] = p[2] = static_cast<unsigned char>(255 * std::min(1.0f, band));
                p[3] = static_cast<unsigned char>(255 * across);
            }
        beam_ = upload(w, h, px.data(), true, false);
    }
    // Soft dot: the default particle.
    {
        const int n = 32;
        std::vector<unsigned char> px(std::size_t(n) * n * 4);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                float dx = (float(x) + 0.5f) / n * 2 - 1, dy = (float(y) + 0.5f) / n * 2 - 1;
                float d = std::sqrt(dx * dx + dy * dy);
                // With s = 1 - d this is the smoothstep curve s * s * (3 - 2 * s), zero from the
                // circle's edge outwards. At d = 0.5 it gives 0.5, which the factor 1.2 below
                // raises to 0.6; the clamp keeps the centre from overflowing a byte.
                float a = d >= 1 ? 0.0f : (1 - d) * (1 - d) * (3 - 2 * (1 - d)) / 1.0f;
                unsigned char* p = &px[(std::size_t(y) * n + std::size_t(x)) * 4];
                p[0] = p[1] = p[2] = 255;
                p[3] = static_cast<unsigned char>(255 * std::min(1.0f, a * 1.2f));
            }
        dot_ = upload(n, n, px.data(), false, false);
    }
    return true;
}

// White leaves the switch for the final return, so a value outside the enum gives the white
// texture too.
GLuint TextureCache::fallback(Fallback f) const {
    switch (f) {
        case Fallback::Beam:
            return beam_.id();
        case Fallback::SoftDot:
            return dot_.id();
        case Fallback::White:
            break;
    }
    return white_.id();
}

// Applies the same root check and ".png" rule as get, but drops the error text.
std::string TextureCache::resolve(const std::string& root, std::string_view path) {
    ResolvedPath r = resolveAssetFileOrWithExtension(root, path, ".png");
    return r.file.string();
}

GLuint TextureCache::get(std::string_view path, Fallback f) {
    if (path.empty()) return fallback(f);
    auto it = entries_.find(std::string(path));
    if (it == entries_.end()) {
        // The entry is stored even when loading fails, so a bad path costs one disk access and one
        // log message, not one per frame. A file that appears later is not picked up.
        Entry e;
        ResolvedPath resolved = resolveAssetFileOrWithExtension(root_, path, ".png");
        const std::string file = resolved.file.string();
        if (file.empty()) {
            Log::error("texture \"" + std::string(path) + "\": " + resolved.error);
        } else {
            int w = 0, h = 0, n = 0;
            // stb_image delivers the top row first, while GL puts v = 0 at the first row. The flag
            // belongs to the calling thread, so it is set right where the load happens.
            stbi_set_flip_vertically_on_load_thread(1);
            // The last argument forces four channels whatever the file holds, matching the RGBA
            // layout upload reads; n receives the file's own count and is not used.
            unsigned char* data = stbi_load(file.c_str(), &w, &h, &n, 4);
            if (data) {
                e.texture = upload(w, h, data, true, true);
                e.ok = true;
                stbi_image_free(data);
            } else {
                Log::warning("texture \"" + std::string(path) + "\" (" + file +
                             "): " + (stbi_failure_reason() ? stbi_failure_reason() : "cannot load") +
                             "; drawn without it");
            }
        }
        it = entries_.emplace(std::string(path), std::move(e)).first;
    }
    // The fallback is chosen on each call and not stored, so two callers can get different
    // fallbacks for the same broken path.
    return it->second.ok ? it->second.texture.id() : fallback(f);
}

// Only looks at earlier results and never starts a load: a path not yet requested through get
// reports false.
bool TextureCache::loaded(std::string_view path) const {
    auto it = entries_.find(std::string(path));
    return it != entries_.end() && it->second.ok;
}

}  // namespace anvil
