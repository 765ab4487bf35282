// Pixels read back from the window: the sky, the overlay, screenshots; shaders in the ES subset.
#include <stb/stb_image.h>

#include <cstdio>
#include <filesystem>

#include "engine/gfx/gl.h"
#include "engine/gfx/image.h"
#include "engine/gfx/renderer.h"
#include "tests/engine/gfx/gl_fixture.h"

namespace {

class RenderFixture : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (!window_) return;
        std::string error;
        renderer_ = anvil::GlRenderer::create(assetRoot(), &error);
        ASSERT_NE(renderer_, nullptr) << error;
    }
    void TearDown() override {
        renderer_.reset();
        WindowFixture::TearDown();
    }
    anvil::Image frame() {
        const int w = engine_->screen().width(), h = engine_->screen().height();
        renderer_->render(*engine_, w, h);
        return anvil::readFramebuffer(w, h);
    }
    std::unique_ptr<anvil::GlRenderer> renderer_;
};

void expectColor(anvil::Color got, anvil::Color want, float tolerance, const char* where) {
    EXPECT_NEAR(got.r, want.r, tolerance) << where;
    EXPECT_NEAR(got.g, want.g, tolerance) << where;
    EXPECT_NEAR(got.b, want.b, tolerance) << where;
}

using Rendering = RenderFixture;

TEST_F(Rendering, SkyRunsFromTheTopColourToTheBottomColour) {
    renderer_->setSkyGradient(anvil::SkyGradient{{1, 0, 0, 1}, {0, 0, 1, 1}});
    anvil::Image img = frame();
    const int w = img.width, h = img.height;
    expectColor(img.average(0, h - 4, w, h), {1, 0, 0, 1}, 0.03f, "top rows");
    expectColor(img.average(0, 0, w, 4), {0, 0, 1, 1}, 0.03f, "bottom rows");
    anvil::Color mid = img.pixel(w / 2, h / 2);
    EXPECT_NEAR(mid.r, 0.5f, 0.1f);
    EXPECT_NEAR(mid.b, 0.5f, 0.1f);
    // Left and right of a row agree: the gradient is vertical only.
    expectColor(img.pixel(0, h / 3), img.pixel(w - 1, h / 3), 0.01f, "across a row");
}

TEST_F(Rendering, DefaultSkyStartsAtTheClearColourAndLightensTowardsTheHorizon) {
    anvil::Color clear{0.19f, 0.3f, 0.47f, 1};
    anvil::SkyGradient sky = renderer_->skyFor(clear);
    anvil::Image img = frame();
    expectColor(img.pixel(img.width / 2, img.height - 1), sky.top, 0.03f, "top");
    expectColor(img.pixel(img.width / 2, 0), sky.bottom, 0.03f, "bottom");
    EXPECT_GT(sky.bottom.r + sky.bottom.g + sky.bottom.b, clear.r + clear.g + clear.b);
}

TEST_F(Rendering, OverlayShowsFrameTimesInTheTopLeftCorner) {
    renderer_->setSkyGradient(anvil::SkyGradient{{0, 0, 0, 1}, {0, 0, 0, 1}});
    anvil::Image plain = frame();
    const int drawsWithout = renderer_->stats().drawCalls;
    renderer_->setOverlayVisible(true);
    frame();  // a second frame so there is a frame time to show
    anvil::Image shown = frame();
    EXPECT_GT(renderer_->stats().drawCalls, drawsWithout);
    // Text is light on the dark panel: some bright pixels near the top-left, none elsewhere.
    auto brightIn = [](const anvil::Image& img, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += img.pixel(x, y).g > 0.5f ? 1 : 0;
        return n;
    };
    const int h = shown.height;
    EXPECT_GT(brightIn(shown, 0, h - 60, 150, h), 20);
    EXPECT_EQ(brightIn(plain, 0, h - 60, 150, h), 0);
    EXPECT_EQ(brightIn(shown, 0, 0, shown.width, h / 2), 0);
}

TEST_F(Rendering, ScreenshotPngHoldsThePixelsTopRowFirst) {
    renderer_->setSkyGradient(anvil::SkyGradient{{0, 1, 0, 1}, {1, 0, 1, 1}});
    anvil::Image img = frame();
    std::string path = (std::filesystem::temp_directory_path() / "gfx_test_shot.png").string();
    std::string error;
    ASSERT_TRUE(anvil::writePng(path, img, &error)) << error;
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(w, img.width);
    EXPECT_EQ(h, img.height);
    EXPECT_GT(data[1], 240);  // first pixel of the file: the top of the screen, green
    EXPECT_LT(data[0], 15);
    const unsigned char* last = data + (std::size_t(w) * std::size_t(h) - 1) * 4;
    EXPECT_GT(last[0], 240);  // bottom row: magenta
    EXPECT_EQ(last[3], 255);
    stbi_image_free(data);
    std::remove(path.c_str());
}

TEST(Screenshot, WritingWhereNoFileCanBeMadeSaysWhy) {
    anvil::Image img;
    img.width = img.height = 1;
    img.rgba = {1, 2, 3, 255};
    std::string error;
    EXPECT_FALSE(anvil::writePng("/nonexistent-dir/shot.png", img, &error));
    EXPECT_NE(error.find("/nonexistent-dir/shot.png"), std::string::npos);
    error.clear();
    EXPECT_FALSE(anvil::writePng("/tmp/empty.png", anvil::Image{}, &error));
    EXPECT_NE(error.find("empty"), std::string::npos);
}

TEST_F(Rendering, EveryShaderCompilesAsGlslEs300) {
    // A phone build uses "#version 300 es"; desktop Mesa accepts it, so the subset is proven here.
    anvil::gl::setShaderHeader("#version 300 es");
    std::string error;
    auto es = anvil::GlRenderer::create(assetRoot(), &error);
    const bool scene = es && es->prepareScene(&error);  // the programs built after the first frame
    anvil::gl::setShaderHeader("");
    EXPECT_NE(es, nullptr) << error;
    EXPECT_TRUE(scene) << error;
}

TEST_F(Rendering, ABrokenShaderIsReportedByName) {
    std::string error;
    anvil::gl::Program p = anvil::gl::buildProgram("broken", "void main() { gl_Position = vec4(1.0) }",
                                                   "void main() {}", &error);
    EXPECT_FALSE(p);
    EXPECT_NE(error.find("\"broken\""), std::string::npos) << error;
    EXPECT_NE(error.find("vertex"), std::string::npos) << error;
}

}  // namespace
