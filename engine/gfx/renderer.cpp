// Frame orchestration of the GL backend: sky, scene, UI, overlay.
#include "engine/gfx/renderer.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/gfx/internal/font_cache.h"
#include "engine/gfx/internal/quad_batch.h"
#include "engine/gfx/internal/scene_pass.h"
#include "engine/render/render_world.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/ui_module.h"

namespace anvil {

namespace {
constexpr const char* kSkyVertex = R"(
out float vHeight;
void main() {
    // One triangle that covers the screen.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vHeight = p.y;
    gl_Position = vec4(p * 2.0 - 1.0, 1.0, 1.0);
}
)";
constexpr const char* kSkyFragment = R"(
in float vHeight;
uniform vec4 uTop;
uniform vec4 uBottom;
layout(location = 0) out vec4 outColor;
void main() {
    float t = smoothstep(0.0, 1.0, clamp(vHeight, 0.0, 1.0));
    outColor = mix(uBottom, uTop, t);
}
)";
}  // namespace

std::unique_ptr<GlRenderer> GlRenderer::create(const std::string& assetRoot, std::string* error) {
    std::unique_ptr<GlRenderer> r(new GlRenderer());
    if (!r->init(assetRoot, error)) return nullptr;
    return r;
}

GlRenderer::~GlRenderer() = default;

std::size_t GlRenderer::cachedMeshCount() const {
    return scene_->cachedMeshCount();
}

bool GlRenderer::init(const std::string& assetRoot, std::string* error) {
    assetRoot_ = assetRoot;
    emptyVao_ = gl::makeVertexArray();
    quads_ = std::make_unique<QuadBatch>();
    scene_ = std::make_unique<ScenePass>();
    textures_.init(assetRoot_);
    // The UI is in every frame; the 3D pass, the sky and the overlay are built when first needed.
    return ui_.init(error);
}

bool GlRenderer::prepareScene(std::string* error) {
    if (sceneState_ == SceneState::Failed && error) *error = sceneError_;
    if (sceneState_ != SceneState::Unbuilt) return sceneState_ == SceneState::Ready;
    std::string why;
    skyProgram_ = gl::buildProgram("sky", kSkyVertex, kSkyFragment, &why);
    if (skyProgram_ && scene_->init(textures_, assetRoot_, &why)) {
        uSkyTop_ = glGetUniformLocation(skyProgram_.id(), "uTop");
        uSkyBottom_ = glGetUniformLocation(skyProgram_.id(), "uBottom");
        sceneState_ = SceneState::Ready;
        return true;
    }
    sceneState_ = SceneState::Failed;
    sceneError_ = why;
    if (error) *error = why;
    return false;
}

SkyGradient GlRenderer::skyFor(Color clear) const {
    if (sky_) return *sky_;
    Color horizon = Color::lerp(clear, Color::white(), 0.45f);
    horizon.a = clear.a;
    return {clear, horizon};
}

void GlRenderer::drawSky(const SkyGradient& sky) {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glUseProgram(skyProgram_.id());
    glUniform4f(uSkyTop_, sky.top.r, sky.top.g, sky.top.b, sky.top.a);
    glUniform4f(uSkyBottom_, sky.bottom.r, sky.bottom.g, sky.bottom.b, sky.bottom.a);
    glBindVertexArray(emptyVao_.id());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    ++stats_.drawCalls;
    ++stats_.triangles;
}

void GlRenderer::render(Engine& engine, int width, int height) {
    auto start = std::chrono::steady_clock::now();
    if (lastFrame_.time_since_epoch().count() != 0) {
        frameTimes_[frameIndex_] = std::chrono::duration<float>(start - lastFrame_).count();
        frameIndex_ = (frameIndex_ + 1) % frameTimes_.size();
        frameSamples_ = std::min(frameSamples_ + 1, frameTimes_.size());
    }
    lastFrame_ = start;
    stats_.reset();
    width = std::max(1, width), height = std::max(1, height);
    msaaActive_ = framesDrawn_++ > 0 && bindMultisampleTarget(width, height);

    glViewport(0, 0, width, height);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    UIModule* uiModule = engine.module<UIModule>();
    const UIDrawList* ui = uiModule ? &uiModule->buildDrawList(engine) : nullptr;
    const auto afterUiBuild = std::chrono::steady_clock::now();
    // The first frame is the one a player waits for. Under an opaque full-screen UI (the start
    // cover) nothing of the scene shows, and a software driver compiles each shader at its first
    // draw, so drawing the scene there would only delay the frame. It is drawn from the next frame
    // on, while the cover still hides it.
    stats_.sceneHidden = framesDrawn_ == 1 && ui && coversOpaquely(*ui, Vec2(float(width), float(height)));
    if (!stats_.sceneHidden) {
        std::string error;
        if (!prepareScene(&error)) {
            if (!sceneFailureLogged_) Log::error("renderer: " + error + "; the scene is not drawn");
            sceneFailureLogged_ = true;
        } else {
            // With no camera there is nothing to look through: the sky alone, behind the UI.
            RenderWorld* world = RenderWorld::find(engine);
            auto sky = [this](Color clear) { drawSky(skyFor(clear)); };
            if (!world || !scene_->draw(*world, width, height, sky, stats_))
                drawSky(skyFor(Color{0.19f, 0.3f, 0.47f, 1}));
        }
    }
    auto afterScene = std::chrono::steady_clock::now();
    stats_.sceneMilliseconds = std::chrono::duration<double, std::milli>(afterScene - afterUiBuild).count();
    if (ui) ui_.draw(*ui, width, height, stats_);
    stats_.uiMilliseconds =
        std::chrono::duration<double, std::milli>(afterUiBuild - start).count() +
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - afterScene).count();

    if (overlay_) drawOverlay(width, height);
    if (msaaActive_) resolveMultisampleTarget(width, height);
    stats_.cpuMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    lastCpuMs_ = stats_.cpuMilliseconds;
}

bool GlRenderer::bindMultisampleTarget(int width, int height) {
    if (samples_ <= 0 || msaaRefused_) return false;
    if (msaaFbo_ && width == msaaWidth_ && height == msaaHeight_) {
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_.id());
        return true;
    }
    auto refuse = [&](const std::string& why) {
        Log::warning("renderer: no anti-aliasing (" + why + ")");
        msaaRefused_ = true;
        msaaFbo_.reset();
        msaaColor_.reset();
        msaaDepth_.reset();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return false;
    };
    // The resolve copies samples into the window's buffer, which needs the same colour format.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const GLenum back = gl::isDesktop() ? GL_BACK_LEFT : GL_BACK;
    GLint red = 0, green = 0, blue = 0, alpha = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, back, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &red);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, back, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE, &green);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, back, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, &blue);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, back, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    if (red != 8 || green != 8 || blue != 8 || (alpha != 0 && alpha != 8))
        return refuse("the window's colour buffer is " + std::to_string(red) + "/" + std::to_string(green) +
                      "/" + std::to_string(blue) + "/" + std::to_string(alpha) + " bits");
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    const int samples = std::min(samples_, int(maxSamples));
    if (samples < 2) return refuse("the driver has no multisampling");
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!msaaFbo_) {
        GLuint ids[3] = {0, 0, 0};
        glGenFramebuffers(1, &ids[0]);
        glGenRenderbuffers(2, &ids[1]);
        msaaFbo_ = gl::Framebuffer(ids[0]);
        msaaColor_ = gl::Renderbuffer(ids[1]);
        msaaDepth_ = gl::Renderbuffer(ids[2]);
        canInvalidate_ =
            !gl::isDesktop() || gl::version() >= 43 || gl::hasExtension("GL_ARB_invalidate_subdata");
    }
    glBindRenderbuffer(GL_RENDERBUFFER, msaaColor_.id());
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, alpha ? GL_RGBA8 : GL_RGB8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth_.id());
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_.id());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor_.id());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, msaaDepth_.id());
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return refuse("a " + std::to_string(samples) + "-sample framebuffer is incomplete");
    // One trial resolve: a driver that cannot copy into the window's buffer says so here, once.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo_.id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, 1, 1, 0, 0, 1, 1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (GLenum e = glGetError(); e != GL_NO_ERROR)
        return refuse("the resolve into the window fails, GL error " + std::to_string(e));
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_.id());
    msaaSamples_ = samples, msaaWidth_ = width, msaaHeight_ = height;
    return true;
}

void GlRenderer::resolveMultisampleTarget(int width, int height) {
    glDisable(GL_SCISSOR_TEST);  // the copy obeys the scissor
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo_.id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (canInvalidate_) {
        // The samples are not needed after the copy: a tiled GPU then never writes them out.
        const GLenum attachments[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_STENCIL_ATTACHMENT};
        glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, 2, attachments);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GlRenderer::drawText(std::string_view text, Vec2 pen, float size, Color color) {
    if (!font_.loaded()) return;
    float left = pen.x;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = nextCodepoint(text, i);
        if (cp == '\n') {
            pen.x = left;
            pen.y -= font_.lineHeight(size);
            continue;
        }
        GlyphQuad q;
        if (font_.glyph(cp, size, pen, q))
            quads_->quad(q.min, q.max, q.uvMin, q.uvMax, color, fontTexture_.id());
    }
}

void GlRenderer::loadOverlayFont() {
    // Baked the first time the overlay shows, not on the way to the first frame.
    overlayFontTried_ = true;
    std::string fontError;
    if (!quads_->init(&fontError)) {
        Log::warning("renderer: " + fontError + "; the overlay is not drawn");
        return;
    }
    overlayReady_ = true;
    auto defaultFont = loadFontFile(assetRoot_, FontCache::kDefaultFont, fontError);
    if (!defaultFont || !font_.load(*defaultFont, 32, &fontError))
        Log::warning("renderer: " + fontError + "; the overlay's text is not drawn");
    fontTexture_ = FontCache::upload(font_);
}

void GlRenderer::drawOverlay(int width, int height) {
    if (!overlayFontTried_) loadOverlayFont();
    if (!overlayReady_) return;
    // Counts of the frame so far (the overlay's own draws are not part of the picture it reports).
    FrameStats scene = stats_;
    float sum = 0, worst = 0;
    for (std::size_t k = 0; k < frameSamples_; ++k) {
        sum += frameTimes_[k];
        worst = std::max(worst, frameTimes_[k]);
    }
    float mean = frameSamples_ ? sum / float(frameSamples_) : 0;
    char text[256];
    std::snprintf(text, sizeof text, "%.1f ms  %.0f fps  (max %.1f ms)\ncpu %.2f ms  draws %d  tris %lld",
                  double(mean * 1000), mean > 0 ? double(1 / mean) : 0.0, double(worst * 1000), lastCpuMs_,
                  scene.drawCalls, static_cast<long long>(scene.triangles));

    float scale = std::max(1.0f, float(height) / 896.0f);
    float size = 14 * scale, pad = 6 * scale;
    float graphH = 36 * scale, graphW = std::min(float(width) - 2 * pad, 240 * scale);
    float textW = font_.loaded() ? font_.measure(text, size) : 0;
    float panelW = std::max(textW, graphW) + 2 * pad;
    float lineH = font_.loaded() ? font_.lineHeight(size) : size;
    float panelH = 2 * lineH + graphH + 3 * pad;
    Vec2 topLeft{pad, float(height) - pad};
    quads_->begin(width, height);
    quads_->quad({topLeft.x, topLeft.y - panelH}, {topLeft.x + panelW, topLeft.y}, {0, 0}, {1, 1},
                 {0, 0, 0, 0.6f}, 0);
    drawText(text, {topLeft.x + pad, topLeft.y - pad - font_.ascent(size)}, size, {1, 1, 1, 1});
    // Bars of recent frame times: green within 1/60 s, amber within 1/30 s, red above.
    float graphBottom = topLeft.y - panelH + pad;
    float barW = graphW / float(frameTimes_.size());
    for (std::size_t k = 0; k < frameSamples_; ++k) {
        std::size_t idx = (frameIndex_ + frameTimes_.size() - frameSamples_ + k) % frameTimes_.size();
        float t = frameTimes_[idx];
        float h = std::min(1.0f, t / (1.0f / 20)) * graphH;
        Color c = t <= 1.0f / 58   ? Color{0.3f, 0.9f, 0.4f, 1}
                  : t <= 1.0f / 29 ? Color{1, 0.75f, 0.2f, 1}
                                   : Color{1, 0.3f, 0.25f, 1};
        float x = topLeft.x + pad + barW * float(k + frameTimes_.size() - frameSamples_);
        quads_->quad({x, graphBottom}, {x + std::max(1.0f, barW - 0.5f), graphBottom + h}, {0, 0}, {1, 1}, c,
                     0);
    }
    float target = graphBottom + graphH * (20.0f / 60.0f);
    quads_->quad({topLeft.x + pad, target}, {topLeft.x + pad + graphW, target + 1}, {0, 0}, {1, 1},
                 {1, 1, 1, 0.5f}, 0);
    quads_->end(stats_);
}

void RenderModule::onDraw(Engine& engine) {
    if (renderer_) renderer_->render(engine, engine.screen().width(), engine.screen().height());
}

}  // namespace anvil
