// Files that content names by path or name (textures, the fonts of UI labels and of 3D text) go
// through the content's checked resolver: ".." and symlinks out of the asset root are refused at
// each of these entry points, as they are for JSON assets (tests/engine/content/loader_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/log.h"
#include "engine/gfx/font_atlas.h"
#include "engine/gfx/texture_cache.h"
#include "engine/ui/atlas.h"
#include "engine/ui/font.h"
#include "tests/engine/content/test_util.h"

namespace {

using namespace anvil;
namespace fs = std::filesystem;

class AssetPaths : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path font = fs::path("assets/fonts/OpenSans-Regular.ttf");
        fs::create_directories(root / "fonts");
        fs::create_directories(root / "Textures");
        fs::copy_file(font, root / "fonts/Inside.ttf");
        fs::copy_file(font, outside / "Outside.ttf");
        testutil::writeFile(root / "Textures/Inside.png", "not read here");
        testutil::writeFile(outside / "Secret.png", "outside");
        fs::create_symlink(outside / "Outside.ttf", root / "fonts/Linked.ttf");
        fs::create_symlink(outside.path(), root / "Textures/Out");
        fs::create_symlink(outside / "Secret.png", root / "Textures/Linked.png");
        up = "../" + outside.path().filename().string();
    }
    testutil::TempDir root, outside;
    std::string up;  // from the root to the outside folder
};

TEST_F(AssetPaths, TexturesOutsideTheRootAreRefused) {
    const std::string r = root.path().string();
    EXPECT_FALSE(TextureCache::resolve(r, "Textures/Inside").empty());
    EXPECT_FALSE(TextureCache::resolve(r, "Textures/Inside.png").empty());
    EXPECT_FALSE(TextureCache::resolve(r, "Textures/Missing").empty());  // reported when drawn
    for (const std::string& bad :
         {up + "/Secret", "Textures/../" + up + "/Secret", std::string("Textures/Out/Secret"),
          std::string("Textures/Linked"), (outside / "Secret").string()})
        EXPECT_TRUE(TextureCache::resolve(r, bad).empty()) << bad;
}

TEST_F(AssetPaths, FontsOutsideTheRootAreRefusedForLabelsAnd3DText) {
    const std::string r = root.path().string();
    std::string error;
    ASSERT_NE(loadFontFile(r, "Inside", error), nullptr) << error;
    struct Case {
        std::string name;
        const char* expect;
    };
    const Case cases[] = {
        {"Linked", "outside the asset root"},
        {up + "/Outside", "file stem"},
        {"..", "'..' segments"},
        {"Missing", "missing file fonts/Missing.ttf"},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_EQ(loadFontFile(r, c.name, error), nullptr) << c.name;
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.name << ": " << error;
    }

    // The UI's font store and 3D text's atlas take their bytes from the same loader.
    ScopedLogCapture log;
    UIResources::setAssetRoot(r);
    EXPECT_NE(UIResources::font("Inside"), nullptr);
    EXPECT_EQ(UIResources::font("Linked"), nullptr);
    EXPECT_TRUE(log->contains(LogLevel::Error, "outside the asset root"));
    UIResources::setAssetRoot("");
    FontAtlas atlas;
    auto file = loadFontFile(r, "Inside", error);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(atlas.load(*file, 32, &error)) << error;
}

}  // namespace
