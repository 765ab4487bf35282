// Materials: named parameters, versions for the backend, and the shared-versus-own-copy rules
// renderers follow.
#include "engine/render/material.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"

using namespace anvil;

// A getter given a fallback returns it for an unknown name; without one, tiling reads as 1, offset
// as 0 and the texture path as empty.
TEST(Material, NamedParametersFallBackWhenAbsent) {
    Material m("Beam");
    EXPECT_EQ(m.getFloat("_Dissolve", -1), -1);
    EXPECT_EQ(m.getVector("_StartPoint", Vec4(7)), Vec4(7));
    EXPECT_EQ(m.getTextureScale("_MainTex"), Vec2(1));
    EXPECT_EQ(m.getTextureOffset("_MainTex"), Vec2(0));
    EXPECT_EQ(m.getTexture("_MainTex"), "");
    // This comes after the reads because a getter that inserted the missing name would turn one of
    // these true. Lookups must leave the parameter set as it was.
    EXPECT_FALSE(m.hasFloat("_Dissolve") || m.hasVector("_StartPoint") || m.hasTexture("_MainTex"));

    m.setFloat("_Dissolve", 0.5f);
    m.setFloat("_Distance", 12);
    m.setFloat("_Dissolve", 2.5f);  // replaces, does not add
    m.setVector("_EndPoint", {1, 2, 3, 0});
    m.setTextureScale("_Noise", {4, 0.5f});
    m.setColor("_EmissionColor", Color(2, 0, 0));
    EXPECT_EQ(m.getFloat("_Dissolve"), 2.5f);
    EXPECT_EQ(m.getFloat("_Distance"), 12);
    // Three writes under two names leave two entries, since the second "_Dissolve" write lands on
    // the existing one.
    EXPECT_EQ(m.floats().size(), 2u);
    EXPECT_EQ(m.getVector("_EndPoint"), Vec4(1, 2, 3, 0));
    EXPECT_EQ(m.getTextureScale("_Noise"), Vec2(4, 0.5f));
    EXPECT_TRUE(m.hasTexture("_Noise"));                      // a tiling alone makes the slot
    EXPECT_EQ(m.getColor("_EmissionColor"), Color(2, 0, 0));  // HDR values are kept
}

TEST(Material, MainColourIsTheColourNamedColor) {
    Material m;
    m.setColor(Color(1, 0, 0));
    EXPECT_TRUE(m.hasColor("_Color"));
    EXPECT_EQ(m.getColor("_Color"), Color(1, 0, 0));
    m.setColor("_Color", Color(0, 1, 0, 0.5f));
    EXPECT_EQ(m.color(), Color(0, 1, 0, 0.5f));
    // The main colour has a field of its own, and both the named and the unnamed setter write
    // there. A second entry in the colour map could drift apart from it, so the name "_Color" must
    // be redirected on reads and writes alike.
    EXPECT_TRUE(m.colors().empty());  // not stored twice
    m.setAlpha(0.25f);
    EXPECT_EQ(m.color(), Color(0, 1, 0, 0.25f));
}

TEST(Material, VersionMovesOnRealEditsOnlyAndCopiesGetTheirOwnIdentity) {
    Material m;
    // Versions are compared with the last value seen rather than with fixed numbers, so one edit
    // may move the counter by more than one step.
    std::uint64_t v = m.version();
    m.setFloat("_Scale", 1);
    EXPECT_GT(m.version(), v);
    v = m.version();
    // These three calls write values the material already holds. A setter therefore has to compare
    // before it bumps the version, or code that sets the same value each frame would look like a
    // stream of changes.
    m.setFloat("_Scale", 1);
    m.setColor(m.color());
    m.setShader(m.shader());
    EXPECT_EQ(m.version(), v);
    m.setTextureOffset("_MainTex", {0.5f, 0});
    EXPECT_GT(m.version(), v);

    Material copy(m);
    EXPECT_NE(copy.id(), m.id());
    EXPECT_EQ(copy.getTextureOffset("_MainTex"), Vec2(0.5f, 0));
    Material other;
    // Assignment takes over the parameters but keeps the target's id, whereas copy construction
    // makes a new one. Two live materials sharing an id could not be told apart by anything keyed
    // on it.
    std::uint64_t id = other.id();
    other = m;
    EXPECT_EQ(other.id(), id);
    EXPECT_EQ(other.getFloat("_Scale"), 1);
}

TEST(Material, TransparencyMovesTheDefaultQueueButNotAChosenOne) {
    Material m;
    EXPECT_EQ(m.renderQueue(), Material::kQueueOpaque);
    m.setTransparent(true);
    EXPECT_EQ(m.renderQueue(), Material::kQueueTransparent);
    m.setTransparent(false);
    EXPECT_EQ(m.renderQueue(), Material::kQueueOpaque);
    // Once a queue is set by hand it wins over the one derived from transparency, so the later
    // setTransparent(true) leaves 2450 in place.
    m.setRenderQueue(2450);
    m.setTransparent(true);
    EXPECT_EQ(m.renderQueue(), 2450);
}

// The shared asset stays shared; asking a renderer for its material makes that renderer's own
// copy, once.
TEST(RendererMaterials, OwnCopyLeavesTheSharedAssetAndOtherRenderersAlone) {
    Engine engine;
    auto shared = std::make_shared<Material>("Standard", Color(1, 1, 1));
    shared->setAssetPath("Materials/Body");
    auto& a = engine.createObject("A").addComponent<MeshRenderer>(meshes::builtin("Box"), shared);
    auto& b = engine.createObject("B").addComponent<MeshRenderer>(meshes::builtin("Box"), shared);

    EXPECT_FALSE(a.hasInstancedMaterial());
    // material() is the call with a side effect: the first use copies the shared material into the
    // slot and marks the slot as own. sharedMaterial() just reports what the slot holds, so code
    // that only reads should use that one.
    MaterialPtr own = a.material();
    ASSERT_TRUE(own);
    EXPECT_NE(own, shared);
    EXPECT_TRUE(a.hasInstancedMaterial());
    EXPECT_EQ(a.material(), own);        // made once
    EXPECT_EQ(a.sharedMaterial(), own);  // and drawn from now on
    // The copy's name is built from the source's asset path plus " (Instance)".
    EXPECT_EQ(own->name(), "Materials/Body (Instance)");
    EXPECT_EQ(own->assetPath(), "");  // the copy is not the asset

    own->setColor(Color(4, 0, 0));
    EXPECT_EQ(shared->color(), Color(1, 1, 1));
    EXPECT_EQ(b.sharedMaterial(), shared);
    EXPECT_EQ(b.color(), Color(1, 1, 1));
    EXPECT_EQ(a.color(), Color(4, 0, 0));

    // Editing the shared asset reaches every renderer still sharing it.
    shared->setColor(Color(0, 0, 1));
    EXPECT_EQ(b.color(), Color(0, 0, 1));
    EXPECT_EQ(a.color(), Color(4, 0, 0));

    // Assigning a shared material again drops the own copy.
    a.setSharedMaterial(shared);
    EXPECT_FALSE(a.hasInstancedMaterial());
    EXPECT_EQ(a.sharedMaterial(), shared);
    // Asking again makes a second copy from the shared asset. The test still holds the old one in
    // own, so its address cannot be reused and the comparison is reliable.
    EXPECT_NE(a.material(), own);
}

TEST(RendererMaterials, SetColorOnARendererNeverTouchesTheSharedAsset) {
    Engine engine;
    auto shared = std::make_shared<Material>();
    auto& r = engine.createObject("A").addComponent<MeshRenderer>(nullptr, shared);
    // The renderer's setColor has to go through its own copy, as material() does, because writing
    // to the slot directly would recolour the shared asset.
    r.setColor(Color(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(shared->color(), Color::white());
    EXPECT_EQ(r.color(), Color(0.5f, 0.5f, 0.5f));
}

TEST(RendererMaterials, EmptySlotGivesADefaultOwnMaterial) {
    Engine engine;
    auto& r = engine.createObject("A").addComponent<MeshRenderer>();
    // Reading an empty slot must not fill it: both pointers stay null and the colour falls back to
    // white. The material appears when material() is called below.
    EXPECT_EQ(r.sharedMaterial(), nullptr);
    EXPECT_EQ(r.peekMaterial(), nullptr);
    EXPECT_EQ(r.color(), Color::white());
    MaterialPtr m = r.material();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->shader(), "Standard");
    EXPECT_EQ(r.materialCount(), 1u);
}

TEST(RendererMaterials, EverySlotCanBeMadeOwn) {
    Engine engine;
    auto m0 = std::make_shared<Material>(), m1 = std::make_shared<Material>();
    auto& r = engine.createObject("A").addComponent<MeshRenderer>();
    r.setSharedMaterials({m0, m1});
    auto own = r.materials();
    ASSERT_EQ(own.size(), 2u);
    EXPECT_NE(own[0], m0);
    EXPECT_NE(own[1], m1);
    EXPECT_TRUE(r.hasInstancedMaterial(1));
    // The vectors compare pointer by pointer, so a fresh copy in either slot would fail here.
    EXPECT_EQ(r.materials(), own);  // made once
    EXPECT_EQ(r.material(), own[0]);
}

// An instantiated copy draws with what the original drew with, but its first edit must not land
// in the original's own copy.
TEST(RendererMaterials, InstantiatedRendererMakesItsOwnCopyToo) {
    Engine engine;
    auto shared = std::make_shared<Material>();
    auto& original =
        engine.createObject("Enemy").addComponent<MeshRenderer>(meshes::builtin("Sphere"), shared);
    MaterialPtr originalOwn = original.material();
    originalOwn->setColor(Color(1, 0, 0));

    GameObject& copyObject = engine.instantiate(original.gameObject());
    auto* copy = copyObject.getComponent<MeshRenderer>();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->mesh(), original.mesh());
    EXPECT_EQ(copy->sharedMaterial(), originalOwn);
    // The new renderer points at the original's own copy without counting as its owner. If the own
    // flag were cloned along with the pointer, material() would hand back originalOwn and the
    // green below would recolour the original.
    EXPECT_FALSE(copy->hasInstancedMaterial());
    copy->material()->setColor(Color(0, 1, 0));
    EXPECT_EQ(originalOwn->color(), Color(1, 0, 0));
    EXPECT_EQ(copy->color(), Color(0, 1, 0));
}

TEST(RendererColour, EachKindTintsItsOwnWay) {
    Engine engine;
    auto& sprite = engine.createObject("S").addComponent<SpriteRenderer>();
    auto shared = std::make_shared<Material>();
    sprite.setSharedMaterial(shared);
    // Calling through the base type checks that the sprite's own colour handling is reached even
    // when the caller knows just a Renderer.
    Renderer& asRenderer = sprite;
    asRenderer.setColor(Color(0, 0, 0, 0.5f));
    EXPECT_EQ(sprite.color(), Color(0, 0, 0, 0.5f));
    EXPECT_FALSE(sprite.hasInstancedMaterial());  // sprites tint without a material copy
    EXPECT_EQ(shared->color(), Color::white());
}
