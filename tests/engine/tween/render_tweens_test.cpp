// Material, renderer and 3D-text shortcuts: which material a tween edits, and target lives.
#include "engine/tween/render_tweens.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/render/renderer.h"
#include "engine/render/text_mesh.h"

using namespace anvil;

namespace {

// Runs material, renderer and text mesh tweens on a real engine and reads the results back from
// the objects they edit. The fixture's shared material starts black and opaque, and steps advances
// the engine by quarter seconds unless told otherwise, so a linear tween of one second stands at
// its midpoint after two steps. The tests tell apart a renderer's own copy from the material it
// shares, and check that tweens stop when they are killed or their material is freed.
class RenderTweenTest : public ::testing::Test {
protected:
    Engine engine;
    MaterialPtr shared = std::make_shared<Material>("Standard", Color(0, 0, 0, 1));
    void steps(int n, float dt = 0.25f) {
        for (int i = 0; i < n; ++i) engine.step(dt);
    }
};

TEST_F(RenderTweenTest, RendererColourTweensItsOwnCopyAndLeavesTheSharedOne) {
    auto& a = engine.createObject("a").addComponent<MeshRenderer>();
    auto& b = engine.createObject("b").addComponent<MeshRenderer>();
    a.setSharedMaterial(shared);
    b.setSharedMaterial(shared);
    tween::color(a, Color(1, 1, 1, 1), 1).setEase(Ease::Linear);
    steps(2);
    EXPECT_TRUE(a.hasInstancedMaterial());
    EXPECT_FLOAT_EQ(a.color().r, 0.5f);
    EXPECT_FLOAT_EQ(shared->color().r, 0);
    EXPECT_EQ(b.sharedMaterial(), shared);

    // A tween of the shared material changes every renderer that still uses it.
    tween::color(shared, Color(0, 0, 1, 1), 0.5f).setEase(Ease::Linear);
    // These two steps finish the new half-second tween and also the second half of the tween on a.
    steps(2);
    EXPECT_EQ(b.color(), Color(0, 0, 1, 1));
    EXPECT_EQ(a.color(), Color(1, 1, 1, 1));  // its own copy finished its own tween
}

TEST_F(RenderTweenTest, NamedParametersFadeAndKill) {
    shared->setFloat("_Dissolve", 0);
    tween::floatParam(shared, "_Dissolve", 1, 1).setEase(Ease::Linear);
    tween::vectorParam(shared, "_EndPoint", Vec4(4, 0, 0, 0), 1).setEase(Ease::Linear);
    tween::textureScale(shared, "_MainTex", Vec2(3, 1), 1).setEase(Ease::Linear);
    tween::fade(shared, 0, 1).setEase(Ease::Linear);
    // Halfway, the vector has gone from 0 to 2 of 4, the texture scale from 1 to 2 of 3, and alpha
    // from 1 to 0.5.
    steps(2);
    EXPECT_FLOAT_EQ(shared->getFloat("_Dissolve"), 0.5f);
    EXPECT_FLOAT_EQ(shared->getVector("_EndPoint").x, 2);
    EXPECT_FLOAT_EQ(shared->getTextureScale("_MainTex").x, 2);
    EXPECT_FLOAT_EQ(shared->alpha(), 0.5f);
    // The material's address is the target key shared by the four tweens above, whichever property
    // they edit.
    EXPECT_EQ(tween::killAll(shared.get()), 4);
    steps(2);
    EXPECT_FLOAT_EQ(shared->alpha(), 0.5f);
}

TEST_F(RenderTweenTest, AFreedMaterialStopsItsTween) {
    auto own = std::make_shared<Material>();
    Tween t = tween::fade(own, 0, 1);
    steps(1);
    // This has to be the last owning reference: a tween that kept the material alive would go on
    // running and fail the check below.
    own.reset();
    steps(2);  // would write freed memory if it still ran
    EXPECT_FALSE(t.active());
}

TEST_F(RenderTweenTest, TextMeshTypingFontSizeAndColour) {
    auto& text = engine.createObject("title").addComponent<TextMesh>();
    text.setText("Create Weapon");
    text.setFontSize(1);
    tween::typeText(text, "<color=red>Ice Gun</color>", 1, {.scramble = true});
    tween::color(text, Color(1, 0, 0, 1), 0.1f);
    tween::fontSize(text, 2.1f, 0.5f).setEase(Ease::Linear);
    steps(1);
    // Halfway through its 0.5 s: 1 + (2.1 - 1) / 2 = 1.55.
    EXPECT_NEAR(text.fontSize(), 1.55f, 1e-5f);
    EXPECT_EQ(text.color(), Color(1, 0, 0, 1));
    steps(3);
    EXPECT_EQ(text.text(), "<color=red>Ice Gun</color>");
    EXPECT_NEAR(text.fontSize(), 2.1f, 1e-5f);
}

}  // namespace
