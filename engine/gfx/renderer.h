// GlRenderer: draws one frame of an engine into the current GL framebuffer: the sky gradient,
// the 3D scene of the engine's RenderWorld, the UI, and the frame-time overlay (F3).
// RenderModule plugs it into the engine's drawing slot, so Engine::step draws the frame.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/math.h"
#include "engine/core/module.h"
#include "engine/gfx/font_atlas.h"
#include "engine/gfx/frame_stats.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/texture_cache.h"
#include "engine/gfx/ui_pass.h"

namespace anvil {

class Engine;
class QuadBatch;  // engine/gfx/internal
class ScenePass;

struct SkyGradient {
    Color top;
    Color bottom;
};

class GlRenderer {
public:
    // Needs a current GL 3.3 context. `assetRoot` is where fonts and textures are read from.
    // Returns null with the reason in `error` when a shader does not build. Only the UI's shader
    // is built here, as the first frame may show nothing else (see render).
    static std::unique_ptr<GlRenderer> create(const std::string& assetRoot, std::string* error);
    ~GlRenderer();

    // Builds the 3D pass and the sky (once; the first frame that draws the scene does it itself),
    // so a shader that does not build can be reported: false with the reason in `error`, and the
    // frames then go on without the scene.
    bool prepareScene(std::string* error);

    // Draws the frame for a framebuffer of width x height pixels. The first frame draws no
    // scene and no sky when one quad of the UI hides the whole screen (stats().sceneHidden).
    void render(Engine& engine, int width, int height);

    // Anti-aliasing: from the second frame on, the frame is drawn into a framebuffer of this many
    // samples (clamped to what the driver has) and resolved into the window's. The first frame
    // draws straight into the window: it shows at once, without the set-up, which costs a
    // software renderer (llvmpipe) more than 100 ms, and it is the start cover, with no edges
    // to smooth. 0: none. Where the driver refuses, a warning and the frames go on without.
    void setMultisamples(int samples) { samples_ = std::max(0, samples); }
    int multisamples() const { return samples_; }
    // Samples of the framebuffer the last frame was drawn into (0: the window's own).
    int activeMultisamples() const { return msaaActive_ ? msaaSamples_ : 0; }
    // What the last render did.
    const FrameStats& stats() const { return stats_; }

    bool overlayVisible() const { return overlay_; }
    void setOverlayVisible(bool visible) { overlay_ = visible; }

    // The sky behind the scene. Unset: from the main camera's clear colour at the top to a lighter
    // horizon below.
    void setSkyGradient(std::optional<SkyGradient> sky) { sky_ = sky; }
    SkyGradient skyFor(Color clearColor) const;

    // The overlay's font, baked the first time the overlay shows.
    const FontAtlas& font() const { return font_; }
    TextureCache& textures() { return textures_; }
    // GPU copies of meshes currently kept (drops as meshes die).
    std::size_t cachedMeshCount() const;
    GLuint fontTexture() const { return fontTexture_.id(); }

private:
    GlRenderer() = default;
    bool init(const std::string& assetRoot, std::string* error);
    void drawSky(const SkyGradient& sky);
    bool bindMultisampleTarget(int width, int height);
    void resolveMultisampleTarget(int width, int height);
    void drawOverlay(int width, int height);
    void loadOverlayFont();
    void drawText(std::string_view text, Vec2 pen, float size, Color color);

    FrameStats stats_;
    bool overlay_ = false;
    std::optional<SkyGradient> sky_;
    std::string assetRoot_;

    gl::Program skyProgram_;
    GLint uSkyTop_ = -1, uSkyBottom_ = -1;
    gl::VertexArray emptyVao_;  // core profile draws need a bound vertex array

    std::unique_ptr<QuadBatch> quads_;
    TextureCache textures_;
    std::unique_ptr<ScenePass> scene_;
    UIPass ui_;
    FontAtlas font_;
    gl::Texture fontTexture_;
    bool overlayFontTried_ = false;
    bool overlayReady_ = false;

    enum class SceneState { Unbuilt, Ready, Failed };
    SceneState sceneState_ = SceneState::Unbuilt;
    std::string sceneError_;
    bool sceneFailureLogged_ = false;

    // The multisampled target (see setMultisamples), made at the second frame.
    int samples_ = 4;
    long framesDrawn_ = 0;
    bool msaaActive_ = false;
    bool msaaRefused_ = false;
    bool canInvalidate_ = false;
    int msaaSamples_ = 0, msaaWidth_ = 0, msaaHeight_ = 0;
    gl::Framebuffer msaaFbo_;
    gl::Renderbuffer msaaColor_, msaaDepth_;

    // Frame times for the overlay (real seconds between renders).
    std::array<float, 120> frameTimes_{};
    std::size_t frameIndex_ = 0;
    std::size_t frameSamples_ = 0;
    std::chrono::steady_clock::time_point lastFrame_{};
    double lastCpuMs_ = 0;
};

// The engine's drawing slot: renders every frame at the engine's screen size. The engine keeps
// its modules until it dies, so detach it before the renderer (and its GL context) go away.
class RenderModule : public Module {
public:
    explicit RenderModule(GlRenderer& renderer) : renderer_(&renderer) {}
    void onDraw(Engine& engine) override;
    void detach() { renderer_ = nullptr; }

private:
    GlRenderer* renderer_;
};

}  // namespace anvil
