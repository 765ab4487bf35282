// The physics layer settings asset: names, collision matrix and ignore-taps layers from content,
// and clear errors for broken settings and configured values.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/content/asset_database.h"
#include "engine/content/validator.h"
#include "engine/core/log.h"
#include "engine/physics/physics_registry.h"
#include "engine/physics/ragdoll.h"
#include "physics_fixture.h"

using namespace physics_test;

namespace {
// The lambda runs on the first call only, and the static result lives until the program ends, so
// it outlives the databases and validations that are handed it. The tests that call this share one
// registry.
const TypeRegistry& physicsRegistry() {
    static TypeRegistry r = [] {
        TypeRegistry t;
        registerEnginePhysicsTypes(t);
        return t;
    }();
    return r;
}

// A throwaway content root whose folder lives as long as the object. Unseeded, rand() gives the
// same sequence in each process, so the pid keeps test processes running side by side apart, while
// the random number separates roots within one process. Do not copy it: each copy would delete the
// folder when destroyed.
struct TempRoot {
    std::filesystem::path path;
    TempRoot() {
        path = std::filesystem::temp_directory_path() /
               ("physics_settings_" + std::to_string(std::rand()) + "_" + std::to_string(::getpid()));
        // An ofstream does not create missing folders, so write() needs them beforehand. Tests
        // that write to templates create that folder themselves.
        std::filesystem::create_directories(path / "data");
    }
    // Also runs when a failed ASSERT leaves the test early. Declare the root before the database
    // that reads it, so the files go last.
    ~TempRoot() { std::filesystem::remove_all(path); }
    // The temporary stream is flushed and closed at the end of the statement, so the text is on
    // disk before a database opens the file.
    void write(const std::string& rel, const std::string& text) const { std::ofstream(path / rel) << text; }
};
}  // namespace

TEST(PhysicsSettings, TheGamesSettingsLoadWithTheWorld) {
    // Layer names are static state shared by the tests in this process. Without the reset, names
    // loaded by an earlier test could satisfy or upset the checks below.
    Layers::reset();
    // Must exist before the world is first asked for, because that is when the settings are read.
    // The path is relative, so the test depends on the working directory.
    AssetDatabase db("assets", physicsRegistry());
    Engine engine;
    PhysicsWorld& world = PhysicsWorld::of(engine);  // reads data/PhysicsLayers from the current database
    // nameToLayer gives -1 for an unknown name, so zero or more means the name is in the table.
    for (const char* name :
         {"Default", "CharCollider", "Ragdoll", "DeadEnemy", "Box", "Floor", "Ignore Raycast"})
        EXPECT_GE(Layers::nameToLayer(name), 0) << name;
    const int ragdoll = Layers::nameToLayer("Ragdoll");
    EXPECT_FALSE(world.layersCollide(ragdoll, Layers::nameToLayer("CharCollider")));
    EXPECT_FALSE(world.layersCollide(Layers::nameToLayer("DeadEnemy"), ragdoll));
    EXPECT_TRUE(world.layersCollide(ragdoll, Layers::nameToLayer("Floor")));
    EXPECT_TRUE(world.layersCollide(ragdoll, ragdoll));
    // Compares whole masks, so an extra ignored layer fails as well as a missing one.
    EXPECT_EQ(world.ignoreTapsMask(), Layers::mask({"Ignore Raycast"}));
    // The file passes the content validator's physics check.
    ValidationReport report = validateContent("assets", physicsRegistry());
    // Only errors against this one file count here; problems in other content do not fail the
    // test.
    for (auto& e : report.errors) EXPECT_NE(e.file, "data/PhysicsLayers.json") << e.text();
    Layers::reset();
}

TEST(PhysicsSettings, BrokenSettingsAreReportedAndChangeNothing) {
    struct Case {
        const char* fields;
        const char* expected;
    };
    // Each entry holds one fault and the text its report must contain. The name and the index are
    // checked separately: "Default" at 20 clashes because that name belongs to layer 0, and
    // "Enemies" at 9 clashes because that index already belongs to "Ragdoll". In the duplicate
    // case the second entry is blamed, hence layers[1].
    const Case cases[] = {
        {R"({"layers": [{"index": 40, "name": "Far"}]})", "layers[0].index 40 is not in 0..31"},
        {R"({"layers": [{"index": 20, "name": ""}]})", "layers[0].name is empty"},
        {R"({"layers": [{"index": 20, "name": "A"}, {"index": 20, "name": "B"}]})",
         "layers[1].index 20 is named twice"},
        {R"({"layers": [{"index": 20, "name": "Default"}]})", "is already layer 0"},
        {R"({"layers": [{"index": 9, "name": "Enemies"}]})",
         "layers[0].index 9 is already layer \"Ragdoll\""},
        {R"({"ignoreCollisions": [{"a": "Default", "b": "Lava"}]})",
         "ignoreCollisions[0].b names unknown layer \"Lava\""},
        {R"({"ignoreTapsLayers": ["Nowhere"]})", "ignoreTapsLayers[0] names unknown layer"},
    };
    for (const Case& c : cases) {
        // Each case starts from the built-in names, with its own root, database and engine, so
        // nothing carries over from the case before.
        Layers::reset();
        TempRoot root;
        root.write("data/PhysicsLayers.json",
                   std::string(R"({"type": "PhysicsLayerSettings", "fields": )") + c.fields + "}");
        AssetDatabase db(root.path, physicsRegistry());
        // Capture has to start before PhysicsWorld::of, since the errors are logged while the
        // world reads its settings.
        ScopedLogCapture log;
        Engine engine;
        PhysicsWorld& world = PhysicsWorld::of(engine);
        EXPECT_TRUE(log->contains(LogLevel::Error, "data/PhysicsLayers.json: ")) << c.expected;
        EXPECT_TRUE(log->contains(LogLevel::Error, c.expected)) << c.expected;
        // Compares with a freshly constructed matrix, so even a partly applied file would show up.
        EXPECT_EQ(world.collisionMatrix(), CollisionMatrix());  // defaults kept
        EXPECT_EQ(Layers::nameToLayer("Far"), -1);
        // The validator reports the same problem against the file.
        ValidationReport report = validateContent(root.path, physicsRegistry());
        // Exactly one error is expected for one fault, and the assertion guards the errors[0]
        // reads that follow.
        ASSERT_EQ(report.errors.size(), 1u) << joinErrors(report.errors);
        EXPECT_EQ(report.errors[0].file, "data/PhysicsLayers.json");
        EXPECT_NE(report.errors[0].message.find(c.expected), std::string::npos);
    }
    Layers::reset();
}

TEST(PhysicsSettings, ConfiguredValuesThatMakeNoShapeAreReportedWithObjectAndField) {
    Layers::reset();
    TempRoot root;
    std::filesystem::create_directories(root.path / "templates");
    // Four values are impossible: the size's -2, the radius -1, the direction 5 and the mass 0.
    // The template still loads, as they are judged only when the object is instantiated. The size
    // must come back as (1, 2, 1), with just the sign dropped. No layer settings file is written,
    // so "Box" comes from the built-in names.
    root.write("templates/Crate.json", R"({"objects": [{"name": "Crate", "layer": "Box", "components": [
        {"type": "BoxCollider", "fields": {"size": [1, -2, 1], "center": [0, 0.5, 0]}},
        {"type": "CapsuleCollider", "fields": {"radius": -1, "direction": 5}},
        {"type": "Rigidbody", "fields": {"mass": 0, "isKinematic": false}}]}]})");
    AssetDatabase db(root.path, physicsRegistry());
    Engine engine;
    PhysicsWorld::of(engine);
    ContentErrors errors;
    auto templ = db.loadTemplate("templates/Crate", errors);
    ASSERT_TRUE(templ) << joinErrors(errors);
    // Starts after loading, so the errors found below can only come from instantiate.
    ScopedLogCapture log;
    GameObject& crate = engine.instantiate(*templ);
    EXPECT_TRUE(log->contains(LogLevel::Error, "BoxCollider on Crate: field \"size\" must not be negative"));
    EXPECT_TRUE(log->contains(LogLevel::Error, "CapsuleCollider on Crate: field \"radius\""));
    EXPECT_TRUE(log->contains(LogLevel::Error, "CapsuleCollider on Crate: field \"direction\""));
    EXPECT_TRUE(log->contains(LogLevel::Error, "Rigidbody on Crate: field \"mass\""));
    // The object still works as a falling crate.
    EXPECT_EQ(crate.getComponent<BoxCollider>()->size(), Vec3(1, 2, 1));
    EXPECT_EQ(crate.layerName(), "Box");
    // Ten steps make 0.2 seconds. The crate starts at y = 0, so any fall gives a negative height
    // and shows that the zero mass did not leave it hanging.
    for (int i = 0; i < 10; ++i) engine.step(0.02f);
    EXPECT_LT(crate.transform().position().y, 0);
    Layers::reset();
}

TEST(PhysicsSettings, ARagdollCharacterTemplateFromContent) {
    // What a game template of primitives looks like: named bones with colliders, the controller
    // pointing at the skeleton, configured weights; placed twice.
    Layers::reset();
    TempRoot root;
    std::filesystem::create_directories(root.path / "templates");
    root.write("templates/Zombie.json",
               R"({"objects": [{"name": "Zombie", "layer": "CharCollider", "components": [
        {"type": "CapsuleCollider", "fields": {"radius": 0.3, "height": 1.8, "center": [0, 0.9, 0]}},
        {"type": "Rigidbody", "fields": {"isKinematic": true}},
        {"type": "RagdollController", "fields": {"targetRoot": {"ref": "skeleton"}, "pinWeight": 0.8,
            "deadMuscleWeight": 0.1,
            "description": {"muscles": [
              {"name": "Pelvis", "shape": "Box", "size": [0.3, 0.2, 0.2], "mass": 8},
              {"name": "Spine", "parent": "Pelvis", "shape": "Capsule", "size": [0.12, 0.4, 0], "center": [0, 0.2, 0], "mass": 10},
              {"name": "Head", "parent": "Spine", "shape": "Sphere", "size": [0.12, 0, 0], "center": [0, 0.1, 0], "mass": 3}]}}}],
      "children": [{"name": "Skeleton", "id": "skeleton", "children": [
        {"name": "Pelvis", "position": [0, 0.95, 0], "children": [
          {"name": "Spine", "position": [0, 0.1, 0], "children": [
            {"name": "Head", "position": [0, 0.5, 0],
             "components": [{"type": "SphereCollider", "fields": {"radius": 0.15, "center": [0, 0.12, 0]}}]}]}]}]}]}]})");
    // Declared before the database and the engine, so it is destroyed after both.
    TypeRegistry registry;
    registerEnginePhysicsTypes(registry);
    AssetDatabase db(root.path, registry);
    Engine engine;
    // Needed before the first instantiate, so that reflected references such as targetRoot can be
    // redirected into each copy. The isChildOf check below covers this.
    installReflectedRemapping(engine, registry);
    PhysicsWorld& world = PhysicsWorld::of(engine);
    // The box is 1 high and centred at -0.5, so its top lies at y = 0. It reaches 25 units each
    // way, enough to hold characters at x = 0 and x = 4.
    GameObject& f = engine.createObject("Floor");
    f.transform().setPosition({0, -0.5f, 0});
    f.addComponent<BoxCollider>().setSize({50, 1, 50});
    ContentErrors errors;
    auto templ = db.loadTemplate("templates/Zombie", errors);
    ASSERT_TRUE(templ) << joinErrors(errors);
    GameObject& a = engine.instantiate(*templ, Vec3(0, 0, 0), math::identity());
    GameObject& b = engine.instantiate(*templ, Vec3(4, 0, 0), math::identity());
    auto* ra = a.getComponent<RagdollController>();
    auto* rb = b.getComponent<RagdollController>();
    ASSERT_EQ(ra->muscleCount(), 3u);
    ASSERT_EQ(rb->muscleCount(), 3u);
    EXPECT_TRUE(rb->muscleBone(0)->isChildOf(b.transform()));  // its own skeleton, not the template's
    EXPECT_FLOAT_EQ(ra->pinWeight(), 0.8f);
    // The head bone's collider became the head muscle's shape.
    auto* head = rb->findMuscle("Head")->gameObject().getComponent<SphereCollider>();
    ASSERT_NE(head, nullptr);
    // The bone's collider has radius 0.15 while the muscle description says 0.12, so this value
    // tells which of the two was used.
    EXPECT_FLOAT_EQ(head->radius(), 0.15f);
    // The character's own capsule does not fight its muscles (the matrix keeps them apart), so a
    // pinned body stands; a dead one falls.
    world.setLayersCollide(Layers::nameToLayer("Ragdoll"), Layers::nameToLayer("CharCollider"), false);
    // Only the second character dies; the first is the control. Death swaps in the configured
    // deadMuscleWeight.
    rb->setState(RagdollState::Dead);
    EXPECT_FLOAT_EQ(rb->muscleWeight(), 0.1f);
    // 100 steps of 0.02 are 2 seconds. Both pelvises start at 0.95, so the living one may sag by
    // less than 0.1 while the dead one must drop below 0.4.
    for (int i = 0; i < 100; ++i) engine.step(0.02f);
    EXPECT_GT(ra->pelvis()->position().y, 0.85f);
    EXPECT_LT(rb->pelvis()->position().y, 0.4f);
    Layers::reset();
}
