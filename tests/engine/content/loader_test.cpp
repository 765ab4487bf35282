// Loading templates, scenes and data assets: every field kind, references, instantiation,
// overrides, bad content and path safety.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/content/asset_database.h"
#include "engine/content/asset_path.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "test_types.h"
#include "test_util.h"

using namespace anvil;
using namespace testtypes;
namespace fs = std::filesystem;

namespace {

class Content : public ::testing::Test {
protected:
    testutil::TempDir dir;
    void file(const std::string& rel, const std::string& text) { testutil::writeFile(dir / rel, text); }
    AssetDatabase db{dir.path(), registry()};

    std::shared_ptr<GameObject> templ(const std::string& path) {
        ContentErrors errors;
        auto t = db.loadTemplate(path, errors);
        EXPECT_TRUE(t) << joinErrors(errors);
        return t;
    }
    // The joined error text of a load that must fail.
    std::string templateErrors(const std::string& path) {
        ContentErrors errors;
        auto t = db.loadTemplate(path, errors);
        EXPECT_FALSE(t);
        EXPECT_FALSE(errors.empty());
        return joinErrors(errors);
    }
};

const char* kAllKinds = R"({"objects": [{
  "name": "Root", "id": "root", "layer": 2, "tag": "Player",
  "position": [1, 2, 3], "rotation": [10, 20, 30], "scale": [2, 2, 2],
  "components": [
    {"type": "AllKinds", "fields": {
      "b": true, "i": -2147483648, "f": 0.1, "s": "h\u00e9llo", "mode": "Jump",
      "v2": [1, 2], "v3": [1, 2, 3], "v4": [1, 2, 3, 4], "q": [0, 90, 0],
      "color": "#ff800040",
      "curve": [{"time": 1, "value": 2, "inTangent": 0.5, "outTangent": -0.5}, {"time": 0, "value": 1}],
      "pivot": {"target": {"ref": "arm"}, "weight": 0.25, "offset": [0, 1, 0]},
      "ints": [3, 7, 12], "triple": [1.5, 2.5, 3.5],
      "pivots": [{"target": {"ref": "root"}}, {"target": {"ref": "root/Arm/Hand"}, "weight": 2}],
      "modes": ["Run", "Idle"],
      "obj": {"ref": "arm"}, "tr": {"ref": "root/Arm/Hand"}, "health": {"ref": "hand:Health"},
      "objs": [{"ref": "root"}, null, {"ref": "arm"}],
      "healths": [{"ref": "rootHealth"}, {"ref": "hand"}],
      "prefab": "templates/Small", "probe": "data/Probe"
    }},
    {"type": "Health", "id": "rootHealth", "enabled": false, "fields": {"hp": 5, "buddy": {"ref": "hand"}}}
  ],
  "children": [
    {"name": "Arm", "id": "arm", "active": false, "children": [
      {"name": "Hand", "id": "hand", "components": [{"type": "Health", "fields": {"buddy": {"ref": "rootHealth"}}}]}
    ]}
  ]
}]})";

}  // namespace

TEST_F(Content, EveryFieldKindLoadsFromAFile) {
    file("templates/All.json", kAllKinds);
    file("templates/Small.json", R"({"objects": [{"name": "Small"}]})");
    file("data/Probe.json", R"({"type": "Probe", "fields": {"count": 3, "names": ["a", "b"]}})");
    auto root = templ("templates/All");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), "Root");
    EXPECT_EQ(root->layer(), 2);
    EXPECT_EQ(root->tag(), "Player");
    EXPECT_EQ(root->transform().localPosition(), Vec3(1, 2, 3));
    EXPECT_NEAR(root->transform().localEulerAngles().y, 20, 1e-3);
    EXPECT_EQ(root->transform().localScale(), Vec3(2));
    GameObject* arm = root->findChild("Arm");
    GameObject* hand = root->findChild("Arm/Hand");
    ASSERT_TRUE(arm && hand);
    EXPECT_FALSE(arm->activeSelf());

    auto* a = root->getComponent<AllKinds>();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->b);
    EXPECT_EQ(a->i, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(a->f, 0.1f);
    EXPECT_EQ(a->s, "h\xc3\xa9llo");
    EXPECT_EQ(a->mode, Mode::Jump);
    EXPECT_EQ(a->v2, Vec2(1, 2));
    EXPECT_EQ(a->v3, Vec3(1, 2, 3));
    EXPECT_EQ(a->v4, Vec4(1, 2, 3, 4));
    EXPECT_NEAR(math::angle(a->q, math::fromEuler({0, 90, 0})), 0, 1e-2);
    EXPECT_NEAR(a->color.r, 1, 1e-6);
    EXPECT_NEAR(a->color.g, 128 / 255.0f, 1e-6);
    EXPECT_NEAR(a->color.a, 64 / 255.0f, 1e-6);
    ASSERT_EQ(a->curve.keys().size(), 2u);
    EXPECT_EQ(a->curve.keys()[0].time, 0);  // sorted by time
    EXPECT_EQ(a->curve.keys()[1].outTangent, -0.5f);
    EXPECT_EQ(a->pivot.target.get(), &arm->transform());
    EXPECT_EQ(a->pivot.weight, 0.25f);
    EXPECT_EQ(a->ints, (std::vector<std::int32_t>{3, 7, 12}));
    EXPECT_EQ(a->triple, (std::array<float, 3>{1.5f, 2.5f, 3.5f}));
    ASSERT_EQ(a->pivots.size(), 2u);
    EXPECT_EQ(a->pivots[0].target.get(), &root->transform());
    EXPECT_EQ(a->pivots[1].target.get(), &hand->transform());
    EXPECT_EQ(a->pivots[1].weight, 2);
    EXPECT_EQ(a->modes, (std::vector<Mode>{Mode::Run, Mode::Idle}));
    EXPECT_EQ(a->obj.get(), arm);
    EXPECT_EQ(a->tr.get(), &hand->transform());
    EXPECT_EQ(a->health.get(), hand->getComponent<Health>());
    ASSERT_EQ(a->objs.size(), 3u);
    EXPECT_EQ(a->objs[0].get(), root.get());
    EXPECT_FALSE(a->objs[1].wasSet());
    EXPECT_EQ(a->objs[2].get(), arm);
    auto* rootHealth = root->getComponent<Health>();
    EXPECT_EQ(a->healths[0].get(), rootHealth);
    EXPECT_EQ(a->healths[1].get(), hand->getComponent<Health>());
    EXPECT_FALSE(rootHealth->enabled());
    EXPECT_EQ(rootHealth->hp, 5);
    EXPECT_EQ(hand->getComponent<Health>()->buddy.get(), rootHealth);
    EXPECT_EQ(hand->getComponent<Health>()->hp, 100);  // not given: the type's default
    ASSERT_TRUE(a->prefab);
    EXPECT_EQ(a->prefab->name(), "Small");
    ASSERT_TRUE(a->probe);
    EXPECT_EQ(a->probe->count, 3);
    EXPECT_EQ(a->probe->names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a->probe->assetPath(), "data/Probe");
}

// Writing a loaded tree out and loading it again gives the same tree, for every field kind.
TEST_F(Content, EveryFieldKindRoundTripsThroughADump) {
    file("templates/All.json", kAllKinds);
    file("templates/Small.json", R"({"objects": [{"name": "Small"}]})");
    file("data/Probe.json", R"({"type": "Probe", "fields": {"count": 3}})");
    auto first = templ("templates/All");
    ASSERT_TRUE(first);
    const std::string dumped = dumpTemplate(*first, registry());
    file("templates/Again.json", dumped);
    auto second = templ("templates/Again");
    ASSERT_TRUE(second);
    EXPECT_EQ(dumpTemplate(*second, registry()), dumped);
    // The references are structural, not just textual: they point into the new tree.
    auto* a = second->getComponent<AllKinds>();
    EXPECT_EQ(a->tr.get(), &second->findChild("Arm/Hand")->transform());
    EXPECT_EQ(a->health.get(), second->findChild("Arm/Hand")->getComponent<Health>());
    EXPECT_EQ(a->healths[0].get(), second->getComponent<Health>());
    EXPECT_EQ(a->f, 0.1f);
    EXPECT_EQ(a->i, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(a->probe.get(), first->getComponent<AllKinds>()->probe.get());  // the shared cached asset
}

TEST_F(Content, TemplatesAndDataAssetsAreCachedByPath) {
    file("templates/Small.json", R"({"objects": [{"name": "Small"}]})");
    file("data/Probe.json", R"({"type": "Probe", "fields": {"prefab": "templates/Small"}})");
    auto t1 = templ("templates/Small");
    ContentErrors errors;
    auto p = db.loadData<Probe>("data/Probe", errors);
    ASSERT_TRUE(p) << joinErrors(errors);
    EXPECT_EQ(templ("templates/Small"), t1);
    EXPECT_EQ(p->prefab.shared(), t1);
    EXPECT_EQ(db.loadData<Probe>("data/Probe", errors), p);
    // Asking for the wrong data type, or a template as data, is an error, not a bad cast.
    EXPECT_FALSE(db.loadData<Different>("data/Probe", errors));
    EXPECT_FALSE(db.loadData("templates/Small", errors));
    EXPECT_FALSE(db.loadTemplate("data/Probe", errors));
    EXPECT_NE(joinErrors(errors).find("is a Probe, expected a Different"), std::string::npos);
    EXPECT_NE(joinErrors(errors).find("is a template, not a data asset"), std::string::npos);
    EXPECT_NE(joinErrors(errors).find("is a data asset (Probe), not a template"), std::string::npos);
}

// Instantiation copies the tree: references inside point at the copies, references out stay.
TEST_F(Content, InstantiationRemapsInternalReferencesAndKeepsExternalOnes) {
    file("templates/All.json", kAllKinds);
    file("templates/Small.json", R"({"objects": [{"name": "Small"}]})");
    file("data/Probe.json", R"({"type": "Probe"})");
    auto tpl = templ("templates/All");
    ASSERT_TRUE(tpl);
    Engine engine;
    installReflectedRemapping(engine, registry());
    GameObject& outside = engine.createObject("Outside");
    auto& outsideHealth = outside.addComponent<Health>();
    // A live original that points both inside itself and at an object outside it.
    GameObject& live = engine.instantiate(*tpl);
    auto* la = live.getComponent<AllKinds>();
    la->objs.push_back(Ref<GameObject>(&outside));
    la->healths.push_back(Ref<Health>(&outsideHealth));
    la->pivots.push_back({Ref<Transform>(&outside.transform()), 3, Vec3(0)});

    for (const GameObject* original :
         {static_cast<const GameObject*>(tpl.get()), static_cast<const GameObject*>(&live)}) {
        GameObject& copy = engine.instantiate(*original);
        auto* a = copy.getComponent<AllKinds>();
        GameObject* arm = copy.findChild("Arm");
        GameObject* hand = copy.findChild("Arm/Hand");
        EXPECT_EQ(a->obj.get(), arm);
        EXPECT_EQ(a->tr.get(), &hand->transform());
        EXPECT_EQ(a->health.get(), hand->getComponent<Health>());
        EXPECT_EQ(a->pivot.target.get(), &arm->transform());
        EXPECT_EQ(a->pivots[1].target.get(), &hand->transform());
        EXPECT_EQ(a->objs[0].get(), &copy);
        EXPECT_EQ(a->objs[2].get(), arm);
        EXPECT_EQ(a->healths[0].get(), copy.getComponent<Health>());
        EXPECT_EQ(hand->getComponent<Health>()->buddy.get(), copy.getComponent<Health>());
        if (original == &live) {
            EXPECT_EQ(a->objs[3].get(), &outside);
            EXPECT_EQ(a->healths[2].get(), &outsideHealth);
            EXPECT_EQ(a->pivots[2].target.get(), &outside.transform());
        }
        EXPECT_EQ(a->prefab.get(), tpl->getComponent<AllKinds>()->prefab.get());  // assets are shared
    }
}

// Later loads of a scene copy the first build: every load gets its own objects, references
// between its roots point within that load, and an edited file is built afresh.
TEST_F(Content, LaterLoadsOfASceneAreCopiesOfTheFirstAndFollowEdits) {
    file("templates/Enemy.json", R"({"objects": [{"name": "Enemy", "id": "e", "components": [
        {"type": "Health", "fields": {"hp": 30}}], "children": [{"name": "Head", "components": [
        {"type": "Health", "fields": {"buddy": {"ref": "e"}}}]}]}]})");
    const std::string scene = R"({"objects": [
        {"name": "Player", "id": "player", "components": [{"type": "Health", "id": "ph", "fields": {"hp": HP}}]},
        {"template": "templates/Enemy", "name": "Grunt", "id": "grunt", "overrides": {":Health": {"buddy": {"ref": "ph"}}},
         "children": [{"name": "Aim", "components": [{"type": "AllKinds", "fields": {
            "obj": {"ref": "player"}, "health": {"ref": "grunt/Head"}, "objs": [{"ref": "grunt"}, null]}}]}]}]})";
    auto withHp = [&](const char* hp) {
        std::string s = scene;
        s.replace(s.find("HP"), 2, hp);
        return s;
    };
    file("scenes/Main.scene.json", withHp("100"));
    auto build = [&] {
        std::vector<std::unique_ptr<GameObject>> roots;
        ContentErrors errors;
        EXPECT_TRUE(db.buildScene("Main", roots, errors)) << joinErrors(errors);
        return roots;
    };
    auto check = [](std::vector<std::unique_ptr<GameObject>>& roots, float hp) {
        ASSERT_EQ(roots.size(), 2u);
        GameObject& player = *roots[0];
        GameObject& grunt = *roots[1];
        EXPECT_EQ(player.getComponent<Health>()->hp, hp);
        EXPECT_EQ(grunt.getComponent<Health>()->hp, 30);
        EXPECT_EQ(grunt.getComponent<Health>()->buddy.get(), player.getComponent<Health>());  // across roots
        GameObject* head = grunt.findChild("Head");
        ASSERT_TRUE(head);
        EXPECT_EQ(head->getComponent<Health>()->buddy.get(), grunt.getComponent<Health>());
        auto* aim = grunt.findChild("Aim")->getComponent<AllKinds>();
        EXPECT_EQ(aim->obj.get(), &player);
        EXPECT_EQ(aim->health.get(), head->getComponent<Health>());
        ASSERT_EQ(aim->objs.size(), 2u);
        EXPECT_EQ(aim->objs[0].get(), &grunt);
        EXPECT_EQ(aim->objs[1].get(), nullptr);
    };
    auto first = build();
    check(first, 100);
    first[0]->getComponent<Health>()->hp = 1;  // what a load does to its objects stays with it
    auto second = build();
    check(second, 100);
    EXPECT_NE(second[0].get(), first[0].get());
    EXPECT_TRUE(db.scenePrepared("Main"));

    // Edited between loads: the next load reads the new file.
    file("scenes/Main.scene.json", withHp("250"));
    auto third = build();
    check(third, 250);

    // Broken since: the load fails with the file's problem, not an old copy.
    file("scenes/Main.scene.json", R"({"objects": [{"name": "X", "colour": 1}]})");
    std::vector<std::unique_ptr<GameObject>> roots;
    ContentErrors errors;
    EXPECT_FALSE(db.buildScene("Main", roots, errors));
    EXPECT_NE(joinErrors(errors).find("colour"), std::string::npos) << joinErrors(errors);
    EXPECT_TRUE(roots.empty());
}

// The cache cleared while the preparer works on a scene (a content reload): the preparer must
// not leave an empty entry behind, which the next load would read through.
TEST_F(Content, ClearingTheCacheWhileAScenePreparesLeavesItLoadable) {
    std::string objects;
    for (int i = 0; i < 200; ++i)
        objects += std::string(i ? "," : "") + R"({"name": "O)" + std::to_string(i) +
                   R"(", "components": [{"type": "Health", "fields": {"hp": 5}}]})";
    file("scenes/A.scene.json", "{\"objects\": [" + objects + "]}");
    for (int round = 0; round < 40; ++round) {
        db.prepareScenes({"A"});
        for (int spin = 0; spin < round * 50; ++spin) std::this_thread::yield();
        db.clearCache();
        std::vector<std::unique_ptr<GameObject>> roots;
        ContentErrors errors;
        ASSERT_TRUE(db.buildScene("A", roots, errors)) << joinErrors(errors);
        ASSERT_EQ(roots.size(), 200u);
    }
}

TEST_F(Content, PreparedScenesLoadTheSameAndUncopyableOnesAreBuiltEachTime) {
    file("scenes/A.scene.json",
         R"({"objects": [{"name": "A", "components": [{"type": "Health", "fields": {"hp": 5}}]}]})");
    file("scenes/U.scene.json", R"({"objects": [{"name": "U", "components": [{"type": "Uncopyable"}]}]})");
    db.prepareScenes({"A", "U", "Missing"});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!db.scenePrepared("A") && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_TRUE(db.scenePrepared("A"));
    for (const char* name : {"A", "U", "A", "U"}) {
        SCOPED_TRACE(name);
        std::vector<std::unique_ptr<GameObject>> roots;
        ContentErrors errors;
        ASSERT_TRUE(db.buildScene(name, roots, errors)) << joinErrors(errors);
        ASSERT_EQ(roots.size(), 1u);
        EXPECT_EQ(roots[0]->name(), name);
        if (std::string(name) == "A") {
            EXPECT_EQ(roots[0]->getComponent<Health>()->hp, 5);
        } else {
            EXPECT_TRUE(roots[0]->getComponent<Uncopyable>());
        }
    }
    EXPECT_FALSE(db.scenePrepared("U"));  // a component that cannot be copied: built afresh
    std::vector<std::unique_ptr<GameObject>> roots;
    ContentErrors errors;
    EXPECT_FALSE(db.buildScene("Missing", roots, errors));  // the load reports what preparing met
    EXPECT_NE(joinErrors(errors).find("no scene named \"Missing\""), std::string::npos) << joinErrors(errors);
}

TEST_F(Content, ScenesPlaceTemplatesWithNestedOverrides) {
    file("templates/Inner.json", R"({"objects": [{"name": "Inner", "components": [
        {"type": "Health", "fields": {"hp": 100}}, {"type": "Other", "fields": {"label": "inner"}}],
        "children": [{"name": "Eye", "components": [{"type": "Other", "fields": {"label": "eye"}}]}]}]})");
    file("templates/Outer.json", R"({"objects": [{"name": "Outer", "id": "outer", "children": [
        {"template": "templates/Inner", "id": "in", "overrides": {
            ":Health": {"hp": 50, "buddy": {"ref": "outerHealth"}}, ":Other": {"label": "outer"}}}],
        "components": [{"type": "Health", "id": "outerHealth", "fields": {"hp": 7}}]}]})");
    file("scenes/Main.scene.json", R"({"objects": [
        {"name": "Player", "id": "player", "components": [{"type": "Health", "id": "ph"}]},
        {"template": "templates/Outer", "name": "Placed", "id": "placed", "position": [5, 0, 0],
         "overrides": {
            "Inner:Health": {"hp": 25},
            "Inner/Eye": {"active": false, "position": [0, 1, 0], "name": "Left Eye"},
            "Inner/Eye:Other": {"label": "scene"},
            ":Health": {"buddy": {"ref": "ph"}}},
         "children": [{"name": "Extra", "components": [{"type": "AllKinds", "fields": {
            "obj": {"ref": "placed/Inner/Left Eye"}, "health": {"ref": "placed/Inner"}}}]}]}
    ]})");
    std::vector<std::unique_ptr<GameObject>> roots;
    ContentErrors errors;
    ASSERT_TRUE(db.buildScene("Main", roots, errors)) << joinErrors(errors);
    ASSERT_EQ(roots.size(), 2u);
    GameObject& placed = *roots[1];
    EXPECT_EQ(placed.name(), "Placed");
    EXPECT_EQ(placed.transform().localPosition(), Vec3(5, 0, 0));
    GameObject* inner = placed.findChild("Inner");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->getComponent<Health>()->hp, 25);         // scene wins
    EXPECT_EQ(inner->getComponent<Other>()->label, "outer");  // Outer's override kept
    EXPECT_EQ(inner->getComponent<Health>()->buddy.get(),
              placed.getComponent<Health>());  // remapped into the copy
    EXPECT_EQ(placed.getComponent<Health>()->hp, 7);
    EXPECT_EQ(placed.getComponent<Health>()->buddy.get(), roots[0]->getComponent<Health>());
    GameObject* eye = placed.findChild("Inner/Left Eye");
    ASSERT_TRUE(eye);
    EXPECT_FALSE(eye->activeSelf());
    EXPECT_EQ(eye->transform().localPosition(), Vec3(0, 1, 0));
    EXPECT_EQ(eye->getComponent<Other>()->label, "scene");
    GameObject* extra = placed.findChild("Extra");
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->getComponent<AllKinds>()->obj.get(), eye);
    EXPECT_EQ(extra->getComponent<AllKinds>()->health.get(), inner->getComponent<Health>());
    // The cached templates themselves are untouched by the placements.
    EXPECT_EQ(templ("templates/Outer")->findChild("Inner")->getComponent<Health>()->hp, 50);
    EXPECT_EQ(templ("templates/Inner")->getComponent<Health>()->hp, 100);
}

// Each kind of bad content yields an error naming the file, the object path and the field.
TEST_F(Content, BadContentIsReportedWithFileObjectAndField) {
    file("templates/Small.json", R"({"objects": [{"name": "Small"}]})");
    file("data/Other.json", R"({"type": "Different"})");
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expect;  // fragments of the error text
    };
    std::string deep = R"({"name": "Leaf"})";
    // Past the object limit (200) but within the nesting every value is held to (512 levels).
    for (int i = 0; i < 220; ++i) deep = R"({"name": "N", "children": [)" + deep + "]}";
    const std::vector<Case> cases = {
        {"unknown component type",
         R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Nope"}]}]}]})",
         {"templates/Bad.json", "object \"A/B\"", "components[0]", "unknown component type \"Nope\""}},
        {"missing template",
         R"({"objects": [{"name": "A", "children": [{"template": "templates/Gone", "name": "G"}]}]})",
         {"templates/Gone.json", "missing file", "object \"A/G\"", "cannot place template"}},
        {"missing asset",
         R"({"objects": [{"name": "A", "components": [{"type": "AllKinds", "fields": {"probe": "data/Gone"}}]}]})",
         {"object \"A\"", "AllKinds.probe", "cannot load data asset \"data/Gone\"",
          "data/Gone.json: missing file"}},
        {"wrongly typed asset",
         R"({"objects": [{"name": "A", "components": [{"type": "AllKinds", "fields": {"probe": "data/Other"}}]}]})",
         {"AllKinds.probe", "it is a Different, the field wants a Probe"}},
        {"template where data is wanted",
         R"({"objects": [{"name": "A", "components": [{"type": "AllKinds", "fields": {"probe": "templates/Small"}}]}]})",
         {"AllKinds.probe", "is a template, not a data asset"}},
        {"dangling reference",
         R"({"objects": [{"name": "A", "components": [{"type": "AllKinds", "fields": {"obj": {"ref": "nobody"}}}]}]})",
         {"object \"A\"", "AllKinds.obj", "dangling reference \"nobody\""}},
        {"dangling path",
         R"({"objects": [{"name": "A", "id": "a", "components": [{"type": "AllKinds", "fields": {"objs": [null, {"ref": "a/Nope"}]}}]}]})",
         {"AllKinds.objs[1]", "has no descendant \"Nope\""}},
        {"component where object wanted",
         R"({"objects": [{"name": "A", "components": [{"type": "Health", "id": "h"}, {"type": "AllKinds", "fields": {"tr": {"ref": "h"}}}]}]})",
         {"AllKinds.tr", "wrongly typed reference", "Health component"}},
        {"wrong component type",
         R"({"objects": [{"name": "A", "components": [{"type": "Other", "id": "o"}, {"type": "AllKinds", "fields": {"pivot": {"weight": 1}, "healths": [{"ref": "o"}]}}]}]})",
         {"AllKinds.healths[0]", "it is a Other, the field wants a Health"}},
        {"object without the component",
         R"({"objects": [{"name": "A", "id": "a", "components": [{"type": "AllKinds", "fields": {"health": {"ref": "a"}}}]}]})",
         {"AllKinds.health", "the object has no Health component"}},
        {"wrong kind",
         R"({"objects": [{"name": "A", "components": [{"type": "AllKinds", "fields": {"f": "fast"}}]}]})",
         {"object \"A\"", "AllKinds.f", "expected a number, got a string"}},
        {"wrong kind in a record list",
         R"({"objects": [{"name": "A", "components": [{"type": "AllKinds", "fields": {"pivots": [{"weight": true}]}}]}]})",
         {"AllKinds.pivots[0].weight", "expected a number, got a bool"}},
        {"int with a fraction",
         R"({"objects": [{"name": "A", "components": [{"type": "AllKinds", "fields": {"i": 1.5}}]}]})",
         {"AllKinds.i", "expected a 32-bit integer"}},
        {"int out of range",
         R"({"objects": [{"name": "A", "components": [{"type": "AllKinds", "fields": {"i": 3000000000}}]}]})",
         {"AllKinds.i", "does not fit in 32 bits"}},
        {"unknown enum name",
         R"({"objects": [{"name": "A", "components": [{"type": "AllKinds", "fields": {"mode": "Fly"}}]}]})",
         {"AllKinds.mode", "\"Fly\" is not a Mode", "Idle, Run, Jump"}},
        {"float out of range",
         R"({"objects": [{"name": "A", "components": [{"type": "AllKinds", "fields": {"f": 1e39}}]}]})",
         {"AllKinds.f", "out of range for a float"}},
        {"vector out of range",
         R"({"objects": [{"name": "A", "position": [0, 1e39, 0]}]})",
         {"field \"position\"", "expected [x, y, z]"}},
        {"nested too deep", R"({"objects": [)" + deep + "]}", {"nested deeper than 200 levels"}},
        {"array size",
         R"({"objects": [{"name": "A", "components": [{"type": "AllKinds", "fields": {"triple": [1, 2]}}]}]})",
         {"AllKinds.triple", "exactly 3"}},
        {"unknown field",
         R"({"objects": [{"name": "A", "components": [{"type": "AllKinds", "fields": {"spede": 1}}]}]})",
         {"AllKinds.spede", "AllKinds has no field \"spede\""}},
        {"unknown object property",
         R"({"objects": [{"name": "A", "postion": [0, 0, 0]}]})",
         {"object \"A\"", "postion", "unknown object property"}},
        {"duplicate id",
         R"({"objects": [{"name": "A", "id": "x", "children": [{"name": "B", "id": "x"}]}]})",
         {"object \"A/B\"", "field \"id\"", "duplicate id \"x\"", "already used by \"A\""}},
        {"unknown layer",
         R"({"objects": [{"name": "A", "layer": "Clouds"}]})",
         {"field \"layer\"", "unknown layer"}},
        {"bad colour",
         R"({"objects": [{"name": "A", "components": [{"type": "AllKinds", "fields": {"color": "#12"}}]}]})",
         {"AllKinds.color", "expected a colour"}},
        {"invalid JSON",
         "{\"objects\": [\n{\"name\": \"A\",,}]}",
         {"templates/Bad.json", "invalid JSON at line 2"}},
        {"two roots", R"({"objects": [{"name": "A"}, {"name": "B"}]})", {"exactly one root object"}},
        {"not content", R"({"hello": 1})", {"neither a template"}},
        {"uncopyable in a template",
         R"({"objects": [{"name": "A", "components": [{"type": "Uncopyable"}]}]})",
         {"object \"A\"", "cannot be copied"}},
        {"override of a missing child",
         R"({"objects": [{"name": "A", "children": [{"template": "templates/Small", "overrides": {"Nope:Health": {"hp": 1}}}]}]})",
         {"object \"A/Small\"", "overrides[\"Nope:Health\"]", "no object \"Nope\""}},
        {"override of a missing component",
         R"({"objects": [{"name": "A", "children": [{"template": "templates/Small", "overrides": {":Health": {"hp": 1}}}]}]})",
         {"overrides[\"", "no Health component"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.clearCache();
        file("templates/Bad.json", c.text);
        const std::string text = templateErrors("templates/Bad");
        for (auto& fragment : c.expect)
            EXPECT_NE(text.find(fragment), std::string::npos) << "missing \"" << fragment << "\" in:\n"
                                                              << text;
    }
}

TEST_F(Content, EveryProblemInAFileIsReportedNotJustTheFirst) {
    file("templates/Bad.json", R"({"objects": [{"name": "A", "components": [
        {"type": "Nope"}, {"type": "AllKinds", "fields": {"f": "x", "i": "y", "obj": {"ref": "none"}}}]}]})");
    ContentErrors errors;
    EXPECT_FALSE(db.loadTemplate("templates/Bad", errors));
    EXPECT_EQ(errors.size(), 4u) << joinErrors(errors);
}

TEST_F(Content, TemplatesThatPlaceEachOtherInACycleAreRefused) {
    file("templates/A.json", R"({"objects": [{"name": "A", "children": [{"template": "templates/B"}]}]})");
    file("templates/B.json", R"({"objects": [{"name": "B", "children": [{"template": "templates/A"}]}]})");
    EXPECT_NE(templateErrors("templates/A").find("cycle: templates/A -> templates/B -> templates/A"),
              std::string::npos);
    // Asset references count too: every asset is loaded with what it refers to.
    file("data/P.json", R"({"type": "Probe", "fields": {"next": "data/Q"}})");
    file("data/Q.json", R"({"type": "Probe", "fields": {"next": "data/P"}})");
    ContentErrors errors;
    EXPECT_FALSE(db.loadData("data/P", errors));
    EXPECT_NE(joinErrors(errors).find("cycle: data/P -> data/Q -> data/P"), std::string::npos)
        << joinErrors(errors);
}

TEST_F(Content, PathsThatLeaveTheAssetRootAreRefused) {
    testutil::TempDir outside;
    testutil::writeFile(outside / "secret.json", R"({"objects": [{"name": "Secret"}]})");
    file("templates/Ok.json", R"({"objects": [{"name": "Ok"}]})");
    fs::create_symlink(outside.path(), dir / "templates" / "link");
    fs::create_symlink(outside / "secret.json", dir / "templates" / "file.json");
    const std::string relOut = "../" + outside.path().filename().string() + "/secret";
    struct Case {
        std::string path;
        const char* expect;
    };
    const Case cases[] = {
        {relOut, "'..' segments"},
        {"templates/../" + relOut, "'..' segments"},
        {(outside / "secret").string(), "absolute"},
        {"templates/./Ok", "'.' segments"},
        {"templates//Ok", "empty segment"},
        {"templates\\Ok", "backslash"},
        {"", "empty"},
        {"templates/link/secret", "outside the asset root"},
        {"templates/file", "outside the asset root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ContentErrors errors;
        EXPECT_FALSE(db.loadTemplate(c.path, errors));
        EXPECT_NE(joinErrors(errors).find(c.expect), std::string::npos) << joinErrors(errors);
        EXPECT_FALSE(resolveAssetFile(dir.path(), c.path));
    }
    EXPECT_TRUE(templ("templates/Ok"));
    // A link that stays inside the root is fine.
    fs::create_symlink(dir / "templates", dir / "alias");
    EXPECT_TRUE(templ("alias/Ok"));
}

TEST_F(Content, DataAssetsRefuseSceneReferences) {
    file("data/P.json", R"({"type": "Probe", "fields": {"count": "three", "next": "data/P2"}})");
    file("data/P2.json", R"({"type": "Nope"})");
    ContentErrors errors;
    EXPECT_FALSE(db.loadData("data/P", errors));
    const std::string text = joinErrors(errors);
    EXPECT_NE(text.find("data/P.json: field \"Probe.count\": expected a 32-bit integer"), std::string::npos)
        << text;
    EXPECT_NE(text.find("data/P2.json: field \"type\": unknown data asset type \"Nope\""), std::string::npos)
        << text;

    // A data asset is shared by every scene, so it cannot point into one; null is fine.
    file("data/Owned.json", R"({"type": "Different", "fields": {"owner": {"ref": "player"}}})");
    file("data/Unowned.json", R"({"type": "Different", "fields": {"owner": null}})");
    errors.clear();
    EXPECT_FALSE(db.loadData("data/Owned", errors));
    EXPECT_NE(joinErrors(errors).find(
                  "data/Owned.json: field \"Different.owner\": a data asset cannot reference scene objects"),
              std::string::npos)
        << joinErrors(errors);
    EXPECT_TRUE(db.loadData<Different>("data/Unowned", errors)) << joinErrors(errors);
}
