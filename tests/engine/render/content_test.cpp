// Render components and assets loaded through the real content loader from a small fixture
// (tests/engine/render/content), then placed in the world.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/content/asset_database.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/render_types.h"
#include "engine/render/render_world.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_mesh.h"

using namespace anvil;

namespace {
// A game-side component that keeps a sprite to show later.
class FaceSwap : public Component {
    ANVIL_COMPONENT(FaceSwap)
public:
    // Binds the content key "deadFace" to the member. A template can fill the field only through
    // this entry.
    static void reflect(TypeBuilder<FaceSwap>& t) { t.field("deadFace", &FaceSwap::deadFace); }
    SpriteRef deadFace;
};

// The registry is filled before the database is created, so template loads can find these types,
// FaceSwap included. The pointer allows that order, since the database is built in the constructor
// body. Keep the registry as the first member: it is then destroyed after the database that was
// given it.
struct Fixture {
    TypeRegistry registry;
    std::unique_ptr<AssetDatabase> db;
    Fixture() {
        registerEngineRenderTypes(registry);
        registry.addComponent<FaceSwap>();
        db = std::make_unique<AssetDatabase>(RENDER_CONTENT_DIR, registry);
    }
};
}  // namespace

TEST(RenderContent, MaterialAssetsLoadWithEveryParameterKind) {
    Fixture f;
    ContentErrors errors;
    // Paths are relative to the content root and have no file extension. Failures are collected in
    // errors, which is why the assertion prints them.
    auto beam = f.db->loadData<Material>("resources/Materials/Beam", errors);
    ASSERT_TRUE(beam) << joinErrors(errors);
    EXPECT_EQ(beam->shader(), "Beam");
    EXPECT_TRUE(beam->transparent());
    EXPECT_EQ(beam->renderQueue(), 3000);
    EXPECT_EQ(beam->getFloat("_Distance"), 10);
    EXPECT_EQ(beam->getVector("_StartPoint"), Vec4(0, 1, 0, 0));
    // Textures are kept by path, so the material can be checked without loading an image.
    EXPECT_EQ(beam->getTexture("_MainTex"), "Textures/Beam");
    EXPECT_EQ(beam->getTextureScale("_MainTex"), Vec2(4, 1));
    EXPECT_EQ(beam->getTextureOffset("_Noise"), Vec2(0.5f, 0));
    EXPECT_EQ(beam->assetPath(), "resources/Materials/Beam");
    // Every user shares the one loaded asset.
    EXPECT_EQ(f.db->loadData<Material>("resources/Materials/Beam", errors), beam);
}

TEST(RenderContent, ATemplateOfRenderComponentsWorksInTheWorld) {
    Fixture f;
    ContentErrors errors;
    auto enemy = f.db->loadTemplate("templates/Enemy", errors);
    ASSERT_TRUE(enemy) << joinErrors(errors);
    // The database hands out one object per asset, so this pointer can be compared with what the
    // template's renderers hold.
    auto red = f.db->loadData<Material>("resources/Materials/Red", errors);
    ASSERT_TRUE(red);

    Engine engine;
    RenderWorld& world = RenderWorld::of(engine);
    GameObject& a = engine.instantiate(*enemy);
    GameObject& b = engine.instantiate(*enemy);
    EXPECT_EQ(world.skinnedMeshRenderers().size(), 2u);
    // Each enemy adds one plain renderer, its head. The skinned bodies are not counted here as
    // well.
    EXPECT_EQ(world.meshRenderers().size(), 2u);

    auto* body = a.getComponent<SkinnedMeshRenderer>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->sharedMaterial(), red);  // shared until asked for its own
    ASSERT_EQ(body->blendShapeCount(), 1u);
    body->setBlendShapeWeight(0, 100);
    EXPECT_TRUE(body->deformed());
    EXPECT_FALSE(b.getComponent<SkinnedMeshRenderer>()->deformed());
    // Both bodies still use one mesh after the first was inflated: the deformation belongs to the
    // renderer.
    EXPECT_EQ(b.getComponent<SkinnedMeshRenderer>()->sharedMesh(), body->sharedMesh());

    // The head's configured colour tints its own copy; the asset stays red.
    auto* head = a.findChild("Head")->getComponent<MeshRenderer>();
    EXPECT_EQ(head->mesh(), meshes::builtin("Sphere", true));
    EXPECT_EQ(head->color(), Color(0, 1, 0));
    // Setting a colour has to make a private material first, otherwise the tint would reach
    // everything that uses the red asset.
    EXPECT_TRUE(head->hasInstancedMaterial());
    EXPECT_EQ(head->peekMaterial()->getFloat("_Glossiness"), 0.25f);
    EXPECT_EQ(red->color(), Color(1, 0, 0));
    // peekMaterial looks without making a copy, whereas material() would create one and so spoil
    // the check. Each instance needs its own tinted material.
    EXPECT_NE(b.findChild("Head")->getComponent<MeshRenderer>()->peekMaterial(), head->peekMaterial());

    auto* face = a.findChild("Face")->getComponent<SpriteRenderer>();
    ASSERT_TRUE(face->sprite());
    EXPECT_EQ(SpriteAtlas::worldSize(*face->sprite()), Vec2(0.5f, 0.5f));

    auto* beam = a.findChild("Beam")->getComponent<LineRenderer>();
    EXPECT_EQ(beam->positionCount(), 2u);
    EXPECT_EQ(beam->peekMaterial()->shader(), "Beam");
    beam->material()->setTextureScale("_MainTex", {8, 1});  // the laser's per-frame tiling stays local
    // Only the first beam asked for its own material, so the second still reads the asset's tiling
    // of 4 by 1.
    EXPECT_EQ(b.findChild("Beam")->getComponent<LineRenderer>()->peekMaterial()->getTextureScale("_MainTex"),
              Vec2(4, 1));

    auto* title = a.findChild("Title")->getComponent<TextMesh>();
    EXPECT_EQ(title->alignment(), TextAlignment::Center);
    // Guards the runs()[0] read below.
    ASSERT_EQ(title->runs().size(), 1u);
    EXPECT_EQ(title->runs()[0].color, Color(1, 0, 0));

    auto* eye = a.findChild("Eye")->getComponent<Camera>();
    EXPECT_EQ(Camera::main(), eye);  // the first instance's camera was enabled first
    EXPECT_EQ(eye->clearFlags(), CameraClear::DepthOnly);
    CameraView view;
    // The engine finds the main camera itself and fills the view, so the angle of 50 shows that
    // the configured value gets all the way through.
    ASSERT_TRUE(engine.mainCameraView(view));
    EXPECT_EQ(view.fieldOfView, 50);
    EXPECT_EQ(a.findChild("Eye")->getComponent<Light>()->type(), LightType::Spot);
}

TEST(RenderContent, ASpriteFieldNamesAnAtlasAndASprite) {
    Fixture f;
    ContentErrors errors;
    auto head = f.db->loadTemplate("templates/Face", errors);
    ASSERT_TRUE(head) << joinErrors(errors);
    // The loaded template is examined directly, without an engine or an instance.
    auto* face = head->getComponent<SpriteRenderer>();
    // Refers to the field inside the template's component, so it is valid only while head keeps
    // the template alive.
    const SpriteRef& dead = head->getComponent<FaceSwap>()->deadFace;
    ASSERT_TRUE(dead.get());
    // The face begins with a different sprite, so the later match must come from setSprite.
    EXPECT_FALSE(face->shows(dead));
    face->setSprite(dead);
    EXPECT_TRUE(face->shows(dead));
    EXPECT_EQ(face->sprite()->rect, Vec4(128, 0, 128, 128));
}

TEST(RenderContent, BadReferencesAndNamesAreContentErrors) {
    Fixture f;
    struct Case {
        const char* path;
        const char* fragment;
    };
    // A mesh error must quote the unknown value, and a material error must name the field. Both
    // must also name the component type, so a content author can find the place.
    for (Case c : {Case{"templates/BadMesh", "Teapot"}, Case{"templates/BadMaterial", "materials"}}) {
        SCOPED_TRACE(c.path);
        // Fresh for each case, so text left by the first cannot satisfy the second.
        ContentErrors errors;
        EXPECT_FALSE(f.db->loadTemplate(c.path, errors));
        ASSERT_FALSE(errors.empty());
        std::string text = joinErrors(errors);
        EXPECT_NE(text.find(c.fragment), std::string::npos) << text;
        EXPECT_NE(text.find("MeshRenderer"), std::string::npos) << text;
    }
}

// Content writes fields past the setters; values that would break the projection are reported
// with the object's path when the component comes alive, and replaced so the frame still draws.
TEST(RenderContent, ImpossibleCameraAndLightValuesAreReportedWhenEnabled) {
    TypeRegistry registry;
    registerEngineRenderTypes(registry);
    // Built by hand and kept outside any engine, so nothing is enabled or checked until the
    // instance is made.
    GameObject prefab("Rig");
    GameObject& eye = prefab.createChild("Eye");
    auto camera = registry.find("Camera")->createComponent();
    *static_cast<float*>(registry.find("Camera")->findField("fieldOfView")->address(camera.get())) = 0;
    *static_cast<float*>(registry.find("Camera")->findField("farClip")->address(camera.get())) = 0.1f;
    // Ownership moves to the object and the local pointer is empty afterwards, so the raw field
    // writes have to come first.
    eye.addComponent(std::move(camera));
    auto light = registry.find("Light")->createComponent();
    *static_cast<float*>(registry.find("Light")->findField("spotAngle")->address(light.get())) = 400;
    eye.addComponent(std::move(light));

    Engine engine;
    // Opened just before instantiate, because enabling the copies is what logs the errors.
    ScopedLogCapture log;
    GameObject& rig = engine.instantiate(prefab);
    EXPECT_TRUE(log->contains(LogLevel::Error, "Camera on Rig/Eye: fieldOfView 0"));
    EXPECT_TRUE(log->contains(LogLevel::Error, "Camera on Rig/Eye: farClip"));
    EXPECT_TRUE(log->contains(LogLevel::Error, "Light on Rig/Eye: spotAngle 400"));
    auto* cam = rig.findChild("Eye")->getComponent<Camera>();
    // The angle of 0 is replaced by 60, and the far distance by one beyond the near plane.
    EXPECT_EQ(cam->fieldOfView(), 60);
    EXPECT_GT(cam->farClip(), cam->nearClip());
    // With an angle of 0 or no depth between the planes, the projection could not be inverted and
    // the ray would hold infinities or NaN.
    Ray ray = cam->screenPointToRay({10, 10});
    EXPECT_TRUE(std::isfinite(ray.direction.x) && std::isfinite(ray.direction.y));
}
