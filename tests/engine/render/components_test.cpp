// Skinned meshes with blend-shape weights, lines, sprites by name from an atlas, and configured
// fields written the way the content loader writes them.
#include <gtest/gtest.h>

#include "engine/content/reflect.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/line_renderer.h"
#include "engine/render/render_types.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_mesh.h"

using namespace anvil;

namespace {
// Works on a copy, because the built-in sphere is shared and must not gain the shape. Each call
// returns a new mesh. At weight 100 "Swell" moves the surface out by 0.2, so the radius is 0.5 +
// 0.2 * weight / 100.
MeshPtr swellingBody() {
    auto m = std::make_shared<Mesh>(*meshes::builtin("Sphere"));
    m->addInflateShape("Swell", 0.2f);
    return m;
}
}  // namespace

TEST(SkinnedMesh, WeightsDeformTheMeshAndInvalidateTheCache) {
    SkinnedMeshRenderer r(swellingBody());
    EXPECT_EQ(r.blendShapeCount(), 1u);
    EXPECT_FALSE(r.deformed());
    // With no weight set, the mesh's own positions come back unchanged.
    EXPECT_EQ(r.deformedPositions(), r.sharedMesh()->positions());

    // Users of the geometry can compare versions to see whether it changed. The test asks only
    // that the number grows, not by how much.
    std::uint64_t v = r.deformVersion();
    r.setBlendShapeWeight(0, 50);
    EXPECT_GT(r.deformVersion(), v);
    EXPECT_TRUE(r.deformed());
    EXPECT_EQ(r.getBlendShapeWeight(0), 50);
    // Half of the 0.2 inflation is added to the radius: 0.5 + 0.1 = 0.6. Vertex 10 is an arbitrary
    // pick, since the points of a sphere are equally far from the centre.
    EXPECT_NEAR(glm::length(r.deformedPositions()[10]), 0.6f, 1e-4f);

    // Weights beyond 100 keep stretching (a body swells until it bursts at 150).
    for (int i = 0; i < 100; ++i) r.setBlendShapeWeight(0, r.getBlendShapeWeight(0) + 1);
    // 100 steps of 1 on top of 50. Whole numbers this small are exact in a float, so plain
    // equality works.
    EXPECT_EQ(r.getBlendShapeWeight(0), 150);
    // 0.5 + 0.2 * 1.5 = 0.8; a clamp at 100 would stop at 0.7.
    EXPECT_NEAR(glm::length(r.deformedPositions()[10]), 0.8f, 1e-4f);

    // The overload taking a name returns whether the mesh has such a shape, so callers can detect
    // a misspelt one.
    EXPECT_TRUE(r.setBlendShapeWeight("Swell", 0));
    EXPECT_FALSE(r.deformed());
    EXPECT_FALSE(r.setBlendShapeWeight("Shrink", 10));

    // Editing the mesh itself also refreshes the deformed geometry.
    v = r.deformVersion();
    // The edit goes through the mesh and not the renderer, so the renderer's version has to follow
    // changes in the mesh as well as in its weights.
    r.sharedMesh()->recalculateNormals();
    EXPECT_GT(r.deformVersion(), v);
}

TEST(SkinnedMesh, BadIndicesAndValuesAreLoggedAndIgnored) {
    SkinnedMeshRenderer r(swellingBody());
    ScopedLogCapture log;
    r.setBlendShapeWeight(1, 10);
    r.setBlendShapeWeight(-1, 10);
    r.setBlendShapeWeight(0, std::nanf(""));
    // Reading a missing index gives 0 and also warns. With the two bad indices and the NaN above,
    // that makes the four warnings counted next.
    EXPECT_EQ(r.getBlendShapeWeight(3), 0);
    EXPECT_EQ(log->count(LogLevel::Warning), 4u);
    EXPECT_FALSE(r.deformed());
    // A renderer without a mesh must answer with empty results, not fail.
    SkinnedMeshRenderer empty;
    EXPECT_EQ(empty.blendShapeCount(), 0u);
    EXPECT_TRUE(empty.deformedPositions().empty());
}

TEST(SkinnedMesh, CopiesKeepTheirOwnWeightsAndANewMeshDropsOldOnes) {
    Engine engine;
    auto& r = engine.createObject("Enemy").addComponent<SkinnedMeshRenderer>(swellingBody());
    r.setBlendShapeWeight(0, 30);
    // The clone takes the weights as they are at this moment; from then on the two are
    // independent.
    auto* copy = engine.instantiate(r.gameObject()).getComponent<SkinnedMeshRenderer>();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getBlendShapeWeight(0), 30);
    copy->setBlendShapeWeight(0, 80);
    EXPECT_EQ(r.getBlendShapeWeight(0), 30);
    // At weights 80 and 30 the radii are 0.66 and 0.56, so the deformed geometry cannot be shared
    // even where the mesh is.
    EXPECT_NE(copy->deformedPositions(), r.deformedPositions());

    // The new mesh has the same "Swell" shape, yet the weight still returns to 0: weights are not
    // carried over by name or index.
    r.setSharedMesh(swellingBody());
    EXPECT_EQ(r.getBlendShapeWeight(0), 0);
}

TEST(SkinnedMesh, ConfiguredPrimitiveWithInflateIsSharedBetweenRenderers) {
    SkinnedMeshRenderer a, b;
    a.setPrimitive(PrimitiveMesh::Capsule, 0.1f);
    b.setPrimitive(PrimitiveMesh::Capsule, 0.1f);
    ASSERT_TRUE(a.sharedMesh());
    // Compares pointers: equal primitive and inflate values give one mesh object, so many
    // configured renderers do not each build their own.
    EXPECT_EQ(a.sharedMesh(), b.sharedMesh());
    EXPECT_NE(a.sharedMesh(), meshes::builtin("Capsule"));  // the plain primitive stays plain
    EXPECT_EQ(meshes::builtin("Capsule")->blendShapeCount(), 0u);
    EXPECT_EQ(a.sharedMesh()->blendShape(0).name, "Inflate");
    a.setBlendShapeWeight(0, 100);
    // The expected rise is the full 0.1, which holds because vertex 0 moves straight up. Another
    // vertex could need a different sum.
    EXPECT_NEAR(a.deformedPositions()[0].y, meshes::builtin("Capsule")->positions()[0].y + 0.1f, 1e-4f);
    // The mesh is shared but the weights are not, so inflating one renderer leaves the other
    // alone.
    EXPECT_FALSE(b.deformed());
}

TEST(Line, PointsWidthsColoursAndSpace) {
    Engine engine;
    auto& line = engine.createObject("Beam").addComponent<LineRenderer>();
    // New points start at the origin, as the read of point 0 shows.
    line.setPositionCount(2);
    line.setPosition(1, {0, 0, 10});
    EXPECT_EQ(line.getPosition(0), Vec3(0));
    // Reading past the end gives the origin, while writing past it, below, logs a warning and does
    // not add a point.
    EXPECT_EQ(line.getPosition(5), Vec3(0));
    ScopedLogCapture log;
    line.setPosition(2, {1, 1, 1});
    EXPECT_TRUE(log->contains(LogLevel::Warning, "point 2 is beyond its 2 points"));
    EXPECT_EQ(line.positionCount(), 2u);

    line.setStartWidth(0.2f);
    line.setEndWidth(0.0f);
    line.setStartColor(Color(1, 0, 0));
    line.setEndColor(Color(0, 0, 1));
    // Width runs linearly from start to end: halfway between 0.2 and 0 is 0.1.
    EXPECT_FLOAT_EQ(line.widthAt(0.5f), 0.1f);
    // The position along the line is held at the end. Carrying the slope on to 2 would give -0.2.
    EXPECT_FLOAT_EQ(line.widthAt(2), 0.0f);
    EXPECT_EQ(line.colorAt(0.5f), Color(0.5f, 0, 0.5f));

    line.transform().setPosition({5, 0, 0});
    EXPECT_EQ(line.worldPosition(1), Vec3(0, 0, 10));  // world space by default
    line.setUseWorldSpace(false);
    // The stored point (0, 0, 10) is now taken as local, so the object's offset of 5 in x is
    // added.
    EXPECT_EQ(line.worldPosition(1), Vec3(5, 0, 10));
    line.setColor(Color(0, 1, 0));
    // The end was blue before, so setColor has to replace the end colour too.
    EXPECT_EQ(line.colorAt(1), Color(0, 1, 0));
}

TEST(Sprites, NamedFromAnAtlas) {
    auto atlas = std::make_shared<SpriteAtlas>("Faces", "Textures/Faces", Vec2(256, 128));
    atlas->add({"Happy", {0, 0, 64, 64}, {0.5f, 0.5f}, Vec4(0), 64});
    atlas->add({"Angry", {64, 0, 128, 64}});
    atlas->add({"Happy", {0, 64, 64, 64}});  // same name replaces
    ASSERT_EQ(atlas->sprites().size(), 2u);
    const Sprite* happy = atlas->find("Happy");
    ASSERT_TRUE(happy);
    // The result is min u, min v, max u, max v, not a position and size: 0/256, 64/128, 64/256 and
    // 128/128. It uses the replacing "Happy" at y = 64; the first one would start at v = 0.
    EXPECT_EQ(atlas->uvRect(*happy), Vec4(0, 0.5f, 0.25f, 1));
    // "Angry" leaves its scale at the default of 100 pixels per unit, so 128 by 64 pixels become
    // 1.28 by 0.64.
    EXPECT_EQ(SpriteAtlas::worldSize(*atlas->find("Angry")), Vec2(1.28f, 0.64f));

    SpriteRenderer r;
    EXPECT_EQ(r.sprite(), nullptr);
    r.setAtlas(atlas);
    r.setSpriteName("Angry");
    ASSERT_TRUE(r.sprite());
    EXPECT_EQ(r.sprite()->rect, Vec4(64, 0, 128, 64));
    // An unknown name gives no sprite at all; the one shown before is not kept.
    r.setSpriteName("Sleepy");
    EXPECT_EQ(r.sprite(), nullptr);
}

// The loader writes configured fields straight into a fresh component; the renderer must honour
// them as if the setters had been called.
TEST(ConfiguredFields, LoaderWrittenFieldsDriveTheRenderers) {
    TypeRegistry registry;
    registerEngineRenderTypes(registry);
    // Turns a value's text into its number and stores it at the field's address, so no setter
    // runs. A failed ASSERT leaves only this lambda, not the whole test, and needs it to return
    // void.
    auto writeEnum = [](const TypeInfo& type, Component& c, const char* field, const char* value) {
        const FieldInfo* f = type.findField(field);
        ASSERT_TRUE(f) << field;
        ASSERT_EQ(f->type->kind, FieldKind::Enum);
        const std::int64_t* v = f->type->enumInfo->valueOf(value);
        ASSERT_TRUE(v) << value;
        f->type->enumSet(f->address(&c), *v);
    };

    const TypeInfo* meshType = registry.find("MeshRenderer");
    ASSERT_TRUE(meshType);
    auto mesh = meshType->createComponent();
    writeEnum(*meshType, *mesh, "mesh", "Capsule");
    const FieldInfo* materials = meshType->findField("materials");
    ASSERT_TRUE(materials);
    ASSERT_EQ(materials->type->kind, FieldKind::List);
    EXPECT_EQ(materials->type->element->refTypeName, "Material");
    void* list = materials->address(mesh.get());
    // The list starts without a slot for the material, so it must grow before listAt(list, 0) has
    // an element to give.
    materials->type->listResize(list, 1);
    auto red = std::make_shared<Material>("Standard", Color(1, 0, 0));
    red->setAssetPath("Materials/Red");
    // Puts in both the path and the loaded object, as a finished load would, so no database is
    // needed here.
    static_cast<AssetRefBase*>(materials->type->listAt(list, 0))->setResolved("Materials/Red", red);

    auto& r = static_cast<MeshRenderer&>(*mesh);
    // No setter told the renderer about the field, so mesh() has to work the primitive out from
    // the stored value.
    EXPECT_EQ(r.mesh(), meshes::builtin("Capsule"));
    EXPECT_EQ(r.sharedMaterial(), red);
    EXPECT_EQ(r.material()->color(), Color(1, 0, 0));  // own copy of the loaded asset
    EXPECT_EQ(red->color(), Color(1, 0, 0));

    const TypeInfo* skinnedType = registry.find("SkinnedMeshRenderer");
    ASSERT_TRUE(skinnedType);
    auto skinned = skinnedType->createComponent();
    writeEnum(*skinnedType, *skinned, "mesh", "Sphere");
    *static_cast<float*>(skinnedType->findField("inflate")->address(skinned.get())) = 0.25f;
    auto& s = static_cast<SkinnedMeshRenderer&>(*skinned);
    // The nonzero inflate field alone gives the mesh its blend shape. At full weight the radius
    // becomes 0.5 + 0.25 = 0.75.
    ASSERT_EQ(s.blendShapeCount(), 1u);
    s.setBlendShapeWeight(0, 100);
    EXPECT_NEAR(glm::length(s.deformedPositions()[20]), 0.75f, 1e-4f);

    // Every data asset and component of the layer is known by name, with its fields.
    for (const char* name : {"Material", "SpriteAtlas", "SpriteRenderer", "LineRenderer", "TextMesh",
                             "ParticleRenderer", "Camera", "Light"})
        EXPECT_TRUE(registry.find(name)) << name;
    EXPECT_TRUE(registry.find("TextMesh")->findField("materials"));  // base fields come along
    EXPECT_TRUE(registry.find("Camera")->findField("main"));
    EXPECT_EQ(registry.find("SpriteRenderer")->findField("atlas")->type->refTypeName, "SpriteAtlas");
}

TEST(Sprites, AConfiguredSpriteCanBeShownAndRecognised) {
    auto faces = std::make_shared<SpriteAtlas>("Faces", "Textures/Faces", Vec2(256, 256));
    faces->add({"Calm", {0, 0, 64, 64}});
    faces->add({"Dead", {64, 0, 64, 64}});
    auto other = std::make_shared<SpriteAtlas>("Other", "Textures/Other", Vec2(64, 64));
    other->add({"Dead", {0, 0, 64, 64}});
    // Holds an atlas together with a name, so a match needs both to agree.
    const SpriteRef dead(faces, "Dead");

    SpriteRenderer face;
    face.setAtlas(faces);
    face.setSpriteName("Calm");
    EXPECT_FALSE(face.shows(dead));
    face.setSprite(dead);
    EXPECT_TRUE(face.shows(dead));
    EXPECT_EQ(face.sprite(), faces->find("Dead"));
    EXPECT_FALSE(face.shows(SpriteRef(other, "Dead")));  // same name, another atlas
    EXPECT_EQ(dead.get(), faces->find("Dead"));
    // A name the atlas lacks and a reference with no atlas both give null, so callers must check
    // before using the result.
    EXPECT_EQ(SpriteRef(other, "Missing").get(), nullptr);
    EXPECT_EQ(SpriteRef().get(), nullptr);
}
