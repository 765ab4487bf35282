// The 3D pass read back from the window: known colours in the expected places, lighting, blend
// shapes, batching, sprites, lines, text, blob shadows; and the UI pass with clipping.
#include <stb/stb_image_write.h>

#include <algorithm>
#include <filesystem>

#include "engine/anim/particle_system.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/gfx/image.h"
#include "engine/gfx/renderer.h"
#include "engine/gfx/texture_cache.h"
#include "engine/gfx/ui_pass.h"
#include "engine/render/blob_shadow.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/particle_renderer.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_atlas.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_mesh.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/panel.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "tests/engine/gfx/gl_fixture.h"

namespace {

using namespace anvil;

class SceneFixture : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (!window_) return;
        std::string error;
        renderer_ = GlRenderer::create(assetRoot(), &error);
        ASSERT_NE(renderer_, nullptr) << error;
        GameObject& camObj = engine_->createObject("Camera");
        camObj.transform().setPosition({0, 0, -10});
        camera_ = &camObj.addComponent<Camera>();
        camera_->setMain(true);
        camera_->setClearColor(kClear);
        renderer_->setSkyGradient(SkyGradient{kClear, kClear});
    }
    void TearDown() override {
        renderer_.reset();
        WindowFixture::TearDown();
    }
    Image frame() {
        const int w = engine_->screen().width(), h = engine_->screen().height();
        renderer_->render(*engine_, w, h);
        return readFramebuffer(w, h);
    }
    // Where a world point lands in the read-back image.
    Vec2 at(Vec3 world) const {
        Vec3 s = camera_->worldToScreenPoint(world);
        return {s.x, s.y};
    }
    MeshRenderer& box(const char* name, Vec3 pos, Color color, const char* shader = "Unlit",
                      Vec3 size = Vec3(1.0f)) {
        GameObject& o = engine_->createObject(name);
        o.transform().setPosition(pos);
        auto mat = std::make_shared<Material>(shader, color);
        return o.addComponent<MeshRenderer>(meshes::box(size), mat);
    }
    static constexpr Color kClear{0.1f, 0.1f, 0.1f, 1};
    std::unique_ptr<GlRenderer> renderer_;
    Camera* camera_ = nullptr;
};

void expectSceneColor(Color got, Color want, float tol, const std::string& where) {
    EXPECT_NEAR(got.r, want.r, tol) << where;
    EXPECT_NEAR(got.g, want.g, tol) << where;
    EXPECT_NEAR(got.b, want.b, tol) << where;
}

Color sample(const Image& img, Vec2 p, int r = 2) {
    return img.average(int(p.x) - r, int(p.y) - r, int(p.x) + r + 1, int(p.y) + r + 1);
}

using Scene = SceneFixture;

TEST_F(Scene, KnownColoursLandWhereTheCameraProjectsThem) {
    box("Red", {-1.5f, 2, 0}, {1, 0, 0, 1});
    box("Green", {1.5f, 2, 0}, {0, 1, 0, 1});
    GameObject& blueObj = engine_->createObject("Blue");
    blueObj.transform().setPosition({0, -2, 0});
    blueObj.addComponent<MeshRenderer>(meshes::sphere(0.8f),
                                       std::make_shared<Material>("Unlit", Color{0, 0, 1, 1}));
    Image img = frame();
    expectSceneColor(sample(img, at({-1.5f, 2, 0})), {1, 0, 0, 1}, 0.02f, "red box");
    expectSceneColor(sample(img, at({1.5f, 2, 0})), {0, 1, 0, 1}, 0.02f, "green box");
    expectSceneColor(sample(img, at({0, -2, 0})), {0, 0, 1, 1}, 0.02f, "blue sphere");
    expectSceneColor(sample(img, at({0, 4.5f, 0})), kClear, 0.02f, "background");
    // Nearer hides farther: a yellow box in front of the red one covers it.
    box("Yellow", {-1.5f, 2, -2}, {1, 1, 0, 1}, "Unlit", Vec3(0.5f));
    img = frame();
    expectSceneColor(sample(img, at({-1.5f, 2, -2})), {1, 1, 0, 1}, 0.02f, "front box");
}

TEST_F(Scene, MirroredAndFlattenedObjectsStillDrawAndLight) {
    GameObject& lightObj = engine_->createObject("Sun");
    lightObj.transform().setRotation(math::lookRotation(Vec3(0, 0, 1)));  // from behind the camera
    lightObj.addComponent<Light>().setAmbient({0.2f, 0.2f, 0.2f, 1});
    struct Case {
        const char* what;
        Vec3 scale;
    };
    // A mirrored box keeps its outside faces; a box flattened to nothing along z (a scale tween
    // starting from 0) still lights its face instead of turning into NaN colours.
    const Case cases[] = {
        {"mirrored in x", {-1, 1, 1}}, {"mirrored in two axes", {-1, -1, 1}}, {"flat along z", {1, 1, 0}}};
    Color plain;
    {
        MeshRenderer& ref = box("Reference", {0, 0, 0}, Color::white(), "Standard", Vec3(2.0f));
        plain = sample(frame(), at({0, 0, -1}));
        engine_->destroy(ref.gameObject());
        engine_->step(1.0f / 60);
    }
    for (const Case& c : cases) {
        MeshRenderer& r = box(c.what, {0, 0, 0}, Color::white(), "Standard", Vec3(2.0f));
        r.transform().setLocalScale(c.scale);
        Color got = sample(frame(), at({0, 0, c.scale.z == 0 ? 0.0f : -1.0f}));
        expectSceneColor(got, plain, 0.03f, c.what);
        engine_->destroy(r.gameObject());
        engine_->step(1.0f / 60);
    }
}

TEST_F(Scene, CameraLayersVisibilityAndDepthOrderDecideWhatIsDrawn) {
    MeshRenderer& hidden = box("Hidden", {-2, 0, 0}, {1, 0, 0, 1});
    hidden.setVisible(false);
    MeshRenderer& other = box("OtherLayer", {2, 0, 0}, {0, 1, 0, 1});
    other.gameObject().setLayer(5);
    camera_->setCullingMask(~(1u << 5));
    Image img = frame();
    expectSceneColor(sample(img, at({-2, 0, 0})), kClear, 0.02f, "invisible renderer");
    expectSceneColor(sample(img, at({2, 0, 0})), kClear, 0.02f, "layer outside the mask");

    // A second camera with a higher depth draws over the first without clearing colour.
    GameObject& overlayCam = engine_->createObject("OverlayCamera");
    overlayCam.transform().setPosition({0, 0, -10});
    Camera& second = overlayCam.addComponent<Camera>();
    second.setDepth(1);
    second.setClearFlags(CameraClear::DepthOnly);
    second.setCullingMask(1u << 5);
    img = frame();
    expectSceneColor(sample(img, at({2, 0, 0})), {0, 1, 0, 1}, 0.02f, "drawn by the second camera");
}

TEST_F(Scene, DirectionalLightShadesFacesSoftlyWithAmbient) {
    GameObject& lightObj = engine_->createObject("Sun");
    // Shining towards the camera: the face the camera sees is the far side from the light.
    lightObj.transform().setRotation(math::lookRotation(Vec3(0, 0, -1)));
    Light& sun = lightObj.addComponent<Light>();
    sun.setAmbient({0.2f, 0.2f, 0.2f, 1});
    MeshRenderer& lit = box("Lit", {0, 0, 0}, {1, 1, 1, 1}, "Standard", Vec3(2.0f));
    Image img = frame();
    Color back = sample(img, at({0, 0, -1}));
    lightObj.transform().setRotation(math::lookRotation(Vec3(0, 0, 1)));  // from behind the camera
    img = frame();
    Color front = sample(img, at({0, 0, -1}));
    EXPECT_GT(front.r, back.r + 0.5f);
    EXPECT_NEAR(front.r, 1.0f, 0.05f);  // full light plus ambient saturates white
    EXPECT_GT(back.r, 0.1f);            // ambient keeps the dark side readable
    // Side-on light gives the soft middle, not black.
    lightObj.transform().setRotation(math::lookRotation(Vec3(1, 0, 0)));
    img = frame();
    Color side = sample(img, at({0, 0, -1}));
    EXPECT_GT(side.r, back.r + 0.1f);
    EXPECT_LT(side.r, front.r - 0.1f);
    // Colour multiplies the light.
    lit.setColor({1, 0, 0, 1});
    img = frame();
    EXPECT_LT(sample(img, at({0, 0, -1})).g, 0.25f);
}

TEST_F(Scene, PointAndSpotLightsBrightenWhatIsInTheirRange) {
    GameObject& sunObj = engine_->createObject("Sun");
    sunObj.transform().setRotation(math::lookRotation(Vec3(0, 0, -1)));  // lights the far side only
    Light& sun = sunObj.addComponent<Light>();
    sun.setAmbient({0.1f, 0.1f, 0.1f, 1});
    box("Wall", {0, 0, 1}, Color::white(), "Standard", Vec3(8, 8, 1));
    const Vec3 left{-2, 0, 0.5f}, right{2, 0, 0.5f};
    Image img = frame();
    const float dark = sample(img, at(left)).r;
    EXPECT_NEAR(sample(img, at(right)).r, dark, 0.02f);

    GameObject& lampObj = engine_->createObject("Lamp");
    lampObj.transform().setPosition({-2, 0, -0.5f});
    Light& lamp = lampObj.addComponent<Light>();
    lamp.setType(LightType::Point);
    lamp.setColor({1, 0.5f, 0, 1});
    lamp.setRange(2);
    img = frame();
    Color lit = sample(img, at(left));
    EXPECT_GT(lit.r, dark + 0.15f);  // warm light on the wall beside it
    EXPECT_GT(lit.r, lit.g);
    EXPECT_NEAR(sample(img, at(right)).r, dark, 0.02f);  // out of range

    // A spot pointing away leaves the wall dark; turned at it, it lights a disc.
    lamp.setType(LightType::Spot);
    lamp.setSpotAngle(60);
    lampObj.transform().setRotation(math::lookRotation(Vec3(0, 0, -1)));
    img = frame();
    EXPECT_NEAR(sample(img, at(left)).r, dark, 0.02f);
    lampObj.transform().setRotation(math::lookRotation(Vec3(0, 0, 1)));
    img = frame();
    EXPECT_GT(sample(img, at(left)).r, dark + 0.15f);
}

TEST_F(Scene, ParticlesAreCameraFacingBillboardsBlendedAlphaOrAdditive) {
    auto system = [&](const char* name, const char* shader, std::vector<Particle> ps) -> ParticleSystem& {
        GameObject& o = engine_->createObject(name);
        ParticleSettings settings;
        settings.playOnAwake = false;
        settings.simulationSpace = ParticleSpace::World;
        auto& sys = o.addComponent<ParticleSystem>(settings);
        auto& pr = o.addComponent<ParticleRenderer>();
        auto mat = std::make_shared<Material>(shader, Color::white());
        mat->setTexture("_MainTex", "");  // the built-in soft dot
        pr.setSharedMaterial(mat);
        for (auto& p : ps) p.lifetime = 0;  // live until replaced
        sys.setParticles(ps);
        return sys;
    };
    auto particle = [](Vec3 at, Color c, float size) {
        Particle p;
        p.position = at;
        p.color = c;
        p.size = size;
        return p;
    };
    // Alpha: a far blue dot and a near red one at the same screen point, handed over far-last;
    // near must end up in front. Additive: two green dots add up.
    system(
        "Alpha", "Particles/Alpha",
        {particle({-1.5f, 0, -2}, {1, 0, 0, 1}, 1.2f), particle({-1.5f * 1.2f, 0, 0}, {0, 0, 1, 1}, 1.5f)});
    system("Additive", "Particles/Additive",
           {particle({1.5f, 0, 0}, {0, 0.4f, 0, 1}, 1.5f), particle({1.5f, 0, 0}, {0, 0.4f, 0, 1}, 1.5f)});
    Image img = frame();
    Color front = sample(img, at({-1.5f, 0, -2}), 1);
    EXPECT_GT(front.r, 0.8f);
    EXPECT_LT(front.b, 0.15f);
    Color added = sample(img, at({1.5f, 0, 0}), 1);
    EXPECT_GT(added.g, 0.1f + 0.6f);  // clear 0.1 plus two times 0.4 at the dot's centre
    EXPECT_LT(added.r, 0.2f);
    expectSceneColor(sample(img, at({1.5f, 1.2f, 0}), 1), kClear, 0.02f, "beyond the dot");
    EXPECT_LE(renderer_->stats().drawCalls, 3);  // sky + one draw per blend
}

TEST_F(Scene, BoxesSharingAMeshAreOneInstancedDraw) {
    auto mesh = meshes::box();
    for (int i = 0; i < 50; ++i) {
        GameObject& o = engine_->createObject("Box");
        o.transform().setPosition({float(i % 10) - 4.5f, float(i / 10) - 2, 0});
        // Different materials, same look family: colours ride in the instance data.
        o.addComponent<MeshRenderer>(
            mesh, std::make_shared<Material>("Standard", Color{float(i) / 50, 0.5f, 0.5f, 1}));
    }
    frame();
    const int withBoxes = renderer_->stats().drawCalls;
    EXPECT_LE(withBoxes, 2);  // sky + boxes
    EXPECT_EQ(renderer_->stats().instances, 50);
}

TEST_F(Scene, MeshesOutsideTheViewCostNoDraw) {
    auto mesh = meshes::box();
    auto mat = std::make_shared<Material>("Unlit", Color{1, 1, 0, 1});
    for (Vec3 p : {Vec3(0, 0, -20), Vec3(60, 0, 0), Vec3(0, -60, 5),
                   Vec3(0, 0, 2000)})  // behind, beside, below, past far
        engine_->createObject("Away").addComponent<MeshRenderer>(mesh, mat).transform().setPosition(p);
    frame();
    EXPECT_EQ(renderer_->stats().instances, 0);
    // A big object whose centre is off screen but which reaches into the view is drawn.
    MeshRenderer& wall =
        engine_->createObject("Wall").addComponent<MeshRenderer>(meshes::box({40, 1, 1}), mat);
    wall.transform().setPosition({22, 0, 0});
    Image img = frame();
    EXPECT_EQ(renderer_->stats().instances, 1);
    expectSceneColor(sample(img, at({3, 0, 0})), {1, 1, 0, 1}, 0.02f, "the wall's near end");
}

TEST_F(Scene, TransparentMaterialsBlendOverWhatIsBehind) {
    box("Back", {0, 0, 2}, {0, 0, 1, 1}, "Unlit", Vec3(3.0f));
    auto glass = std::make_shared<Material>("Unlit", Color{1, 0, 0, 0.5f});
    glass->setTransparent(true);
    GameObject& front = engine_->createObject("Glass");
    front.addComponent<MeshRenderer>(meshes::box(), glass);
    Image img = frame();
    expectSceneColor(sample(img, at({0, 0, -0.5f})), {0.5f, 0, 0.5f, 1}, 0.04f, "half red over blue");
}

TEST_F(Scene, BlendShapesMoveTheDrawnSurface) {
    GameObject& o = engine_->createObject("Swelling");
    auto mesh = meshes::builtinInflated("Box", 1.0f);
    auto& body =
        o.addComponent<SkinnedMeshRenderer>(mesh, std::make_shared<Material>("Unlit", Color{1, 0, 1, 1}));
    const Vec3 justOutside{0.9f, 0, -0.5f};  // beyond the base box, inside the swollen one
    Image img = frame();
    expectSceneColor(sample(img, at(justOutside)), kClear, 0.02f, "base box");
    body.setBlendShapeWeight(0, 100);
    img = frame();
    expectSceneColor(sample(img, at(justOutside)), {1, 0, 1, 1}, 0.02f, "swollen box");
    body.setBlendShapeWeight(0, 0);
    img = frame();
    expectSceneColor(sample(img, at(justOutside)), kClear, 0.02f, "back to the base");
}

TEST_F(Scene, LinesAreCameraFacingStripsWithTheirWidthsAndColours) {
    GameObject& o = engine_->createObject("Beam");
    auto& line = o.addComponent<LineRenderer>();
    line.setPositions({{-3, 0, 0}, {3, 0, 0}});
    line.setWidth(0.6f);
    line.setStartColor({1, 1, 0, 1});
    line.setEndColor({1, 1, 0, 1});
    auto mat = std::make_shared<Material>("Unlit", Color::white());
    line.setSharedMaterial(mat);
    Image img = frame();
    Color middle = sample(img, at({0, 0, 0}), 1);
    EXPECT_GT(middle.r, 0.5f);
    EXPECT_GT(middle.g, 0.5f);
    EXPECT_LT(middle.b, 0.3f);
    expectSceneColor(sample(img, at({0, 0.6f, 0}), 1), kClear, 0.02f, "beyond the width");
    expectSceneColor(sample(img, at({3.6f, 0, 0}), 1), kClear, 0.02f, "beyond the end");

    // A beam texture that cannot be loaded still shows its tiling: scrolling the offset moves the bands.
    mat->setTexture("_MainTex", "Textures/NoSuchBeam");
    mat->setTextureScale("_MainTex", {4, 1});
    ScopedLogCapture quiet;
    img = frame();
    const Vec2 probe = at({0.2f, 0, 0});
    float before = sample(img, probe, 0).r;
    mat->setTextureOffset("_MainTex", {0.5f, 0});
    img = frame();
    EXPECT_GT(std::abs(sample(img, probe, 0).r - before), 0.1f);
    EXPECT_TRUE(quiet.sink().contains(LogLevel::Warning, "Textures/NoSuchBeam"));
}

TEST_F(Scene, TextMeshDrawsGlyphsInItsColour) {
    GameObject& o = engine_->createObject("Title");
    auto& text = o.addComponent<TextMesh>();
    text.setText("<color=#00ff00>HHHH</color>");
    text.setCharacterSize(0.05f);
    text.setFontSize(20);
    text.setAnchor(TextAnchor::MiddleCenter);
    Image img = frame();
    // Some green pixels around the origin, none far away.
    int green = 0, far = 0;
    Vec2 c = at({0, 0, 0});
    for (int y = int(c.y) - 30; y < int(c.y) + 30; ++y)
        for (int x = int(c.x) - 60; x < int(c.x) + 60; ++x)
            green += img.pixel(x, y).g > 0.6f && img.pixel(x, y).r < 0.3f;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < img.width; ++x) far += img.pixel(x, y).g > 0.6f;
    EXPECT_GT(green, 30);
    EXPECT_EQ(far, 0);

    // Another bundled font by name, and an unknown one: the text still shows (default font), logged.
    auto countGreen = [&](const Image& im) {
        int n = 0;
        for (int y = int(c.y) - 30; y < int(c.y) + 30; ++y)
            for (int x = int(c.x) - 60; x < int(c.x) + 60; ++x)
                n += im.pixel(x, y).g > 0.6f && im.pixel(x, y).r < 0.3f;
        return n;
    };
    text.setFont("OpenSans-Bold");
    const int bold = countGreen(frame());
    EXPECT_GT(bold, green);  // heavier strokes
    ScopedLogCapture log;
    text.setFont("NoSuchFont");
    EXPECT_EQ(countGreen(frame()), green);
    EXPECT_TRUE(log.sink().contains(LogLevel::Warning, "NoSuchFont"));
}

TEST_F(Scene, BlobShadowDarkensTheGroundUnderItsObjectAndFadesWithHeight) {
    camera_->transform().setPosition({0, 6, -6});
    camera_->transform().setRotation(math::lookRotation(Vec3(0, -1, 1)));
    GameObject& floor = engine_->createObject("Floor");
    floor.addComponent<MeshRenderer>(meshes::plane(Vec2(20.0f)),
                                     std::make_shared<Material>("Unlit", Color{0.8f, 0.8f, 0.8f, 1}));
    GameObject& hero = engine_->createObject("Hero");
    hero.transform().setPosition({0, 0, 0});
    auto& shadow = hero.addComponent<BlobShadow>();
    shadow.setRadius(1);
    shadow.setOpacity(0.6f);
    Image img = frame();
    float under = sample(img, at({0, 0, 0})).r, aside = sample(img, at({3, 0, 0})).r;
    EXPECT_LT(under, aside - 0.25f);
    EXPECT_NEAR(aside, 0.8f, 0.02f);
    hero.transform().setPosition({0, 2.9f, 0});  // nearly at the fade height
    img = frame();
    EXPECT_GT(sample(img, at({0, 0, 0})).r, under + 0.2f);

    // A camera that does not see the object's layer does not see its shadow either.
    hero.transform().setPosition({0, 0, 0});
    hero.setLayer(5);
    camera_->setCullingMask(~(1u << 5));
    img = frame();
    EXPECT_NEAR(sample(img, at({0, 0, 0})).r, 0.8f, 0.02f) << "shadow of a culled layer";

    // A copy made while the original is on screen casts its own shadow, and outlives the original's.
    hero.setLayer(0);
    GameObject& copy = engine_->instantiate(hero, Vec3(-3, 0, 0), Quat(1, 0, 0, 0));
    engine_->step(1.0f / 60);
    img = frame();
    EXPECT_LT(sample(img, at({-3, 0, 0})).r, 0.55f) << "the copy's shadow";
    engine_->destroy(hero);
    engine_->step(1.0f / 60);
    img = frame();
    EXPECT_NEAR(sample(img, at({0, 0, 0})).r, 0.8f, 0.02f) << "the destroyed original's shadow";
    EXPECT_LT(sample(img, at({-3, 0, 0})).r, 0.55f) << "the copy's shadow after the original is gone";
    (void)copy;
}

TEST_F(Scene, MeshesThatDieLeaveTheGpuCache) {
    GameObject& o = engine_->createObject("Temp");
    o.addComponent<MeshRenderer>(meshes::sphere(0.5f, 8, 6), std::make_shared<Material>());
    frame();
    const std::size_t before = renderer_->cachedMeshCount();
    engine_->destroy(o);
    engine_->step(1.0f / 60);
    for (int i = 0; i < 130; ++i) frame();  // the pass sweeps dead meshes now and then
    EXPECT_LT(renderer_->cachedMeshCount(), before);
}

TEST_F(Scene, SpritesShowTheirAtlasRectangleFromAnAssetTexture) {
    // A 4 x 2 texture in a scratch asset root: left half red, right half green (same in both rows).
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / "gfx_sprite_assets";
    fs::create_directories(root / "Textures");
    std::uint8_t px[4 * 2 * 4] = {};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = &px[(y * 4 + x) * 4];
            p[x < 2 ? 0 : 1] = 255;
            p[3] = 255;
        }
    ASSERT_TRUE(stbi_write_png((root / "Textures/Faces.png").string().c_str(), 4, 2, 4, px, 16));
    std::string error;
    renderer_ = GlRenderer::create(root.string(), &error);
    ASSERT_NE(renderer_, nullptr) << error;
    renderer_->setSkyGradient(SkyGradient{kClear, kClear});

    auto atlas = std::make_shared<SpriteAtlas>("Faces", "Textures/Faces", Vec2(4, 2));
    atlas->add(Sprite{"right", {2, 0, 2, 2}, {0.5f, 0.5f}, Vec4(0.0f), 1});  // 2 x 2 world units
    GameObject& o = engine_->createObject("Face");
    auto& face = o.addComponent<SpriteRenderer>();
    face.setAtlas(atlas);
    face.setSpriteName("right");
    face.setColor({1, 1, 1, 1});
    Image img = frame();
    expectSceneColor(sample(img, at({0, 0, 0})), {0, 1, 0, 1}, 0.05f,
                     "the sprite's rectangle is the green half");
    expectSceneColor(sample(img, at({1.5f, 0, 0})), kClear, 0.02f, "outside the sprite");
    face.setColor({1, 1, 1, 0.5f});
    img = frame();
    expectSceneColor(sample(img, at({0, 0, 0})), {0.05f, 0.55f, 0.05f, 1}, 0.05f, "tinted half transparent");
    fs::remove_all(root);
}

TEST(TextureCache, PathsThatLeaveTheAssetRootAreRefused) {
    struct Case {
        const char* path;
        bool allowed;
    };
    const Case cases[] = {
        {"Textures/Beam", true}, {"a/b/../c", false}, {"../secret", false},
        {"/etc/passwd", false},  {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!TextureCache::resolve("assets", c.path).empty(), c.allowed) << c.path;
}

TEST_F(Scene, ToolkitWidgetsDrawOverTheSceneWithAlphaDepthAndPanelClipping) {
    const int w = engine_->screen().width(), h = engine_->screen().height();
    GameObject& rootObj = engine_->createObject("UI Root");
    rootObj.addComponent<UIRoot>().setActiveHeight(h);  // one UI unit per pixel
    auto sprite = [&](Transform& parent, Vec3 pos, int size, Color c, int depth) -> UISprite& {
        GameObject& o = engine_->createObject("Sprite", &parent);
        o.transform().setLocalPosition(pos);
        auto& sp = o.addComponent<UISprite>();
        sp.setSpriteName("white");
        sp.setSize(size, size);
        sp.setColor(c);
        sp.setDepth(depth);
        return sp;
    };
    sprite(rootObj.transform(), {-50, 50, 0}, 60, {1, 0, 0, 1}, 0);
    sprite(rootObj.transform(), {-50, 50, 0}, 20, {0, 0, 1, 0.5f}, 1);  // in front, half transparent
    GameObject& panelObj = engine_->createObject("Clip", &rootObj.transform());
    panelObj.transform().setLocalPosition({50, -50, 0});
    auto& panel = panelObj.addComponent<UIPanel>();
    panel.setClipping(true);
    panel.setClipRegion({0, 0, 40, 40});
    sprite(panelObj.transform(), {0, 0, 0}, 100, {0, 1, 0, 1}, 0);
    box("Behind", {0, 0, 5}, {1, 1, 1, 1}, "Unlit", Vec3(40, 40, 1));  // the 3D scene fills the screen
    Image img = frame();
    const int cx = w / 2, cy = h / 2;
    expectSceneColor(img.pixel(cx - 50 + 20, cy + 50), {1, 0, 0, 1}, 0.03f, "sprite over the scene");
    expectSceneColor(img.pixel(cx - 50, cy + 50), {0.5f, 0, 0.5f, 1}, 0.05f,
                     "half-transparent sprite in front");
    expectSceneColor(img.pixel(cx + 50 + 15, cy - 50), {0, 1, 0, 1}, 0.03f, "inside the panel's clip");
    expectSceneColor(img.pixel(cx + 50 + 30, cy - 50), {1, 1, 1, 1}, 0.03f, "clipped away: the scene shows");
}

TEST_F(Scene, AFirstFrameUnderAnOpaqueFullScreenUiDrawsNoSceneAndTheNextOneDoes) {
    // The start cover: the first frame shows only it, so the scene's shaders are not compiled
    // for it; the scene comes in under the cover from the second frame, with the same picture.
    const int w = engine_->screen().width(), h = engine_->screen().height();
    GameObject& rootObj = engine_->createObject("UI Root");
    rootObj.addComponent<UIRoot>().setActiveHeight(h);
    GameObject& coverObj = engine_->createObject("Cover", &rootObj.transform());
    auto& cover = coverObj.addComponent<UISprite>();
    cover.setSpriteName("white");
    cover.setSize(w + 20, h + 20);
    cover.setColor({0.17f, 0.11f, 0.39f, 1});
    box("Behind", {0, 0, 5}, {1, 1, 1, 1}, "Unlit", Vec3(40, 40, 1));
    const Image first = frame();
    const FrameStats firstStats = renderer_->stats();
    const Image second = frame();
    const FrameStats secondStats = renderer_->stats();
    EXPECT_TRUE(firstStats.sceneHidden);
    EXPECT_EQ(firstStats.drawCalls, 1) << "the cover alone";
    EXPECT_FALSE(secondStats.sceneHidden);
    EXPECT_GT(secondStats.drawCalls, 1) << "the box and the sky beneath the cover";
    for (const Image* img : {&first, &second})
        for (Vec2 p : {Vec2{2, 2}, Vec2{float(w / 2), float(h / 2)}, Vec2{float(w - 3), float(h - 3)}})
            expectSceneColor(sample(*img, p, 1), {0.17f, 0.11f, 0.39f, 1}, 0.01f, "the cover everywhere");
}

// The UI pass on its own: a hand-made draw list with a texture and a clipped command.
TEST_F(Scene, UiDrawListIsDrawnInOrderWithItsTexturesAndClipping) {
    UIPass pass;
    std::string error;
    ASSERT_TRUE(pass.init(&error)) << error;
    UIBitmap bmp;
    bmp.id = 4242;
    bmp.resize(2, 2);
    // Top row red, bottom row blue: uv (0, 0) is the first pixel in memory (the top-left).
    for (int x = 0; x < 2; ++x) {
        std::uint8_t* t = bmp.at(x, 0);
        t[0] = 255, t[3] = 255;
        std::uint8_t* b = bmp.at(x, 1);
        b[2] = 255, b[3] = 255;
    }
    UIDrawList list;
    auto quad = [&](Vec4 r, Vec4 uv, Color c) {
        std::uint32_t base = std::uint32_t(list.vertices.size());
        list.vertices.push_back({{r.x, r.y}, {uv.x, uv.y}, c});
        list.vertices.push_back({{r.z, r.y}, {uv.z, uv.y}, c});
        list.vertices.push_back({{r.z, r.w}, {uv.z, uv.w}, c});
        list.vertices.push_back({{r.x, r.w}, {uv.x, uv.w}, c});
        for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) list.indices.push_back(base + k);
    };
    // 1: textured square, v0 (first row) at the bottom of the quad, sampled at texel centres.
    quad({10, 10, 90, 90}, {0.25f, 0.25f, 0.75f, 0.75f}, Color::white());
    list.commands.push_back({&bmp, 0, 6, false, {}});
    // 2: half-transparent white over its left half.
    quad({10, 10, 50, 90}, {0, 0, 1, 1}, {1, 1, 1, 0.5f});
    list.commands.push_back({nullptr, 6, 6, false, {}});
    // 3: a green quad clipped to a 20 x 20 box.
    quad({100, 10, 190, 90}, {0, 0, 1, 1}, {0, 1, 0, 1});
    list.commands.push_back({nullptr, 12, 6, true, {120, 20, 20, 20}});

    const int w = engine_->screen().width(), h = engine_->screen().height();
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    FrameStats stats;
    pass.draw(list, w, h, stats);
    Image img = readFramebuffer(w, h);
    EXPECT_EQ(stats.drawCalls, 3);
    expectSceneColor(img.pixel(70, 11), {1, 0, 0, 1}, 0.05f, "first bitmap row at v = 0");
    expectSceneColor(img.pixel(70, 88), {0, 0, 1, 1}, 0.05f, "second row");
    expectSceneColor(img.pixel(30, 11), {1, 0.5f, 0.5f, 1}, 0.05f, "alpha over the texture");
    expectSceneColor(img.pixel(130, 30), {0, 1, 0, 1}, 0.02f, "inside the clip");
    expectSceneColor(img.pixel(110, 30), {0, 0, 0, 1}, 0.02f, "outside the clip");
    expectSceneColor(img.pixel(130, 50), {0, 0, 0, 1}, 0.02f, "above the clip");

    // A changed bitmap is uploaded again.
    for (int x = 0; x < 2; ++x) bmp.at(x, 0)[1] = 255;
    ++bmp.version;
    glClear(GL_COLOR_BUFFER_BIT);
    pass.draw(list, w, h, stats);
    img = readFramebuffer(w, h);
    expectSceneColor(img.pixel(70, 11), {1, 1, 0, 1}, 0.05f, "after the bitmap changed");
}

}  // namespace

TEST_F(Scene, FromTheSecondFrameEdgesAreSmoothedAndTheFrameStillReachesTheWindow) {
    // The first frame goes straight to the window (it must show at once); the next ones are
    // drawn multisampled and resolved into it. A tilted white box shows the difference: with no
    // anti-aliasing its edges are only white or background, smoothed they have tones between.
    box("Tilted", {0, 0, 0}, {1, 1, 1, 1}, "Unlit", Vec3(3.0f))
        .gameObject()
        .transform()
        .setEulerAngles({0, 0, 30});
    auto between = [](const Image& img) {
        int n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const float g = img.pixel(x, y).g;
                n += g > 0.2f && g < 0.9f ? 1 : 0;
            }
        return n;
    };
    const Image first = frame();
    EXPECT_EQ(renderer_->activeMultisamples(), 0);
    const Image second = frame();
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    if (maxSamples < 2) GTEST_SKIP() << "the driver has no multisampling";
    EXPECT_EQ(renderer_->activeMultisamples(), std::min(4, int(maxSamples)));
    EXPECT_LT(between(first), 5);
    EXPECT_GT(between(second), 40) << "smoothed edges";
    expectSceneColor(sample(second, at({0, 0, 0})), {1, 1, 1, 1}, 0.02f, "the box, resolved into the window");
    expectSceneColor(sample(second, {5, 5}), kClear, 0.02f, "the background");

    renderer_->setMultisamples(0);
    const Image off = frame();
    EXPECT_EQ(renderer_->activeMultisamples(), 0);
    EXPECT_LT(between(off), 5);
}
