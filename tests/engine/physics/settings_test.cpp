// The physics layer settings asset: names, collision matrix and ignore-taps layers from content,
// and clear errors for broken settings and configured values.
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "engine/content/asset_database.h"
#include "engine/content/validator.h"
#include "engine/core/log.h"
#include "engine/physics/physics_registry.h"
#include "physics_fixture.h"

using namespace physics_test;

namespace {
const TypeRegistry& physicsRegistry() {
    static TypeRegistry r = [] {
        TypeRegistry t;
        registerEnginePhysicsTypes(t);
        return t;
    }();
    return r;
}

struct TempRoot {
    std::filesystem::path path;
    TempRoot() {
        path = std::filesystem::temp_directory_path() /
               ("physics_settings_" + std::to_string(std::rand()) + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "data");
    }
    ~TempRoot() { std::filesystem::remove_all(path); }
    void write(const std::string& rel, const std::string& text) const { std::ofstream(path / rel) << text; }
};
}  // namespace

TEST(PhysicsSettings, TheGamesSettingsLoadWithTheWorld) {
    Layers::reset();
    AssetDatabase db("assets", physicsRegistry());
    Engine engine;
    PhysicsWorld& world = PhysicsWorld::of(engine);  // reads data/PhysicsLayers from the current database
    for (const char* name : {"Default", "CharCollider", "Ragdoll", "DeadEnemy", "Box", "Floor", "Ignore Raycast"})
        EXPECT_GE(Layers::nameToLayer(name), 0) << name;
    const int ragdoll = Layers::nameToLayer("Ragdoll");
    EXPECT_FALSE(world.layersCollide(ragdoll, Layers::nameToLayer("CharCollider")));
    EXPECT_FALSE(world.layersCollide(Layers::nameToLayer("DeadEnemy"), ragdoll));
    EXPECT_TRUE(world.layersCollide(ragdoll, Layers::nameToLayer("Floor")));
    EXPECT_TRUE(world.layersCollide(ragdoll, ragdoll));
    EXPECT_EQ(world.ignoreTapsMask(), Layers::mask({"Ignore Raycast"}));
    // The file passes the content validator's physics check.
    ValidationReport report = validateContent("assets", physicsRegistry());
    for (auto& e : report.errors) EXPECT_NE(e.file, "data/PhysicsLayers.json") << e.text();
    Layers::reset();
}

TEST(PhysicsSettings, BrokenSettingsAreReportedAndChangeNothing) {
    struct Case {
        const char* fields;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"layers": [{"index": 40, "name": "Far"}]})", "layers[0].index 40 is not in 0..31"},
        {R"({"layers": [{"index": 20, "name": ""}]})", "layers[0].name is empty"},
        {R"({"layers": [{"index": 20, "name": "A"}, {"index": 20, "name": "B"}]})", "layers[1].index 20 is named twice"},
        {R"({"layers": [{"index": 20, "name": "Default"}]})", "is already layer 0"},
        {R"({"ignoreCollisions": [{"a": "Default", "b": "Lava"}]})", "ignoreCollisions[0].b names unknown layer \"Lava\""},
        {R"({"ignoreTapsLayers": ["Nowhere"]})", "ignoreTapsLayers[0] names unknown layer"},
    };
    for (const Case& c : cases) {
        Layers::reset();
        TempRoot root;
        root.write("data/PhysicsLayers.json", std::string(R"({"type": "PhysicsLayerSettings", "fields": )") + c.fields + "}");
        AssetDatabase db(root.path, physicsRegistry());
        ScopedLogCapture log;
        Engine engine;
        PhysicsWorld& world = PhysicsWorld::of(engine);
        EXPECT_TRUE(log->contains(LogLevel::Error, "data/PhysicsLayers.json: ")) << c.expected;
        EXPECT_TRUE(log->contains(LogLevel::Error, c.expected)) << c.expected;
        EXPECT_EQ(world.collisionMatrix(), CollisionMatrix());  // defaults kept
        EXPECT_EQ(Layers::nameToLayer("Far"), -1);
        // The validator reports the same problem against the file.
        ValidationReport report = validateContent(root.path, physicsRegistry());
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
    ScopedLogCapture log;
    GameObject& crate = engine.instantiate(*templ);
    EXPECT_TRUE(log->contains(LogLevel::Error, "BoxCollider on Crate: field \"size\" must not be negative"));
    EXPECT_TRUE(log->contains(LogLevel::Error, "CapsuleCollider on Crate: field \"radius\""));
    EXPECT_TRUE(log->contains(LogLevel::Error, "CapsuleCollider on Crate: field \"direction\""));
    EXPECT_TRUE(log->contains(LogLevel::Error, "Rigidbody on Crate: field \"mass\""));
    // The object still works as a falling crate.
    EXPECT_EQ(crate.getComponent<BoxCollider>()->size(), Vec3(1, 2, 1));
    EXPECT_EQ(crate.layerName(), "Box");
    for (int i = 0; i < 10; ++i) engine.step(0.02f);
    EXPECT_LT(crate.transform().position().y, 0);
    Layers::reset();
}
