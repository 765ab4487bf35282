// Tests of the object factory over resource templates.
#include "shell/object_factory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/content/asset_database.h"
#include "engine/content/scene_manager.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/ui_types.h"

using namespace Korvel;

namespace {
anvil::TypeRegistry& uiRegistry() {
    static anvil::TypeRegistry r = [] {
        anvil::TypeRegistry t;
        anvil::registerEngineUiTypes(t);
        return t;
    }();
    return r;
}
}  // namespace

TEST(ObjectFactory, BuildsFromTheResourcesUnderTheParentKeepingTheTemplatesLocalPose) {
    anvil::Engine engine;
    anvil::AssetDatabase db("assets", uiRegistry());
    anvil::installContent(engine, db);
    auto& parent = engine.createObject("Parent");
    parent.transform().setPosition({100, 50, 0});
    parent.transform().setLocalScale(anvil::Vec3(2));
    auto* sprite =
        ObjectFactory::Create<anvil::UISprite>("UI/TransitionView/PreloaderDot", &parent.transform());
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->gameObject().parentObject(), &parent);
    EXPECT_EQ(sprite->transform().localPosition(), anvil::Vec3(0));
    EXPECT_EQ(sprite->transform().localScale(), anvil::Vec3(1));
    EXPECT_EQ(sprite->width(), 36);
    EXPECT_EQ(ObjectFactory::Create<anvil::UIRoot>("UI/TransitionView/PreloaderDot", nullptr), nullptr)
        << "a type nowhere in the copy gives null";
}

TEST(ObjectFactory, ATypeTheRootLacksIsLookedForBelowIt) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "craftstrike-object-factory";
    fs::create_directories(root / "resources/UI/Nested");
    std::ofstream(root / "resources/UI/Nested/Nested.json")
        << R"({"objects": [{"name": "Nested", "children": [
        {"name": "Hidden", "active": false, "components": [{"type": "UISprite", "fields": {"width": 7}}]},
        {"name": "Shown", "components": [{"type": "UISprite", "fields": {"width": 9}}]}]}]})";
    anvil::Engine engine;
    anvil::AssetDatabase db(root, uiRegistry());
    anvil::installContent(engine, db);
    auto* sprite = ObjectFactory::Create<anvil::UISprite>("UI/Nested/Nested", nullptr);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->width(), 7) << "the first one in hierarchy order, active or not";
    fs::remove_all(root);
}

TEST(ObjectFactory, AMissingTemplateIsReportedWithItsPath) {
    anvil::ScopedLogCapture capture;
    anvil::Engine engine;
    anvil::AssetDatabase db("assets", uiRegistry());
    EXPECT_EQ(ObjectFactory::Create<anvil::UISprite>("UI/NoSuchView/NoSuchView", nullptr), nullptr);
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Assert, "Can't create `UI/NoSuchView/NoSuchView`"));
    EXPECT_TRUE(engine.roots(engine.activeScene()).empty()) << "nothing half-made is left behind";
}
