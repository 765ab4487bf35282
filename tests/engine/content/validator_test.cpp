// Validation over a whole asset root: every file, every problem once, and registered rules.
#include "engine/content/validator.h"

#include <gtest/gtest.h>

#include <map>

#include "test_types.h"
#include "test_util.h"

using namespace anvil;
using namespace testtypes;

// Builds small asset trees in scratch folders, validates them and matches both the number of
// problems and their wording. The first test mixes built-in errors with two registered rules, one
// run per asset and one over the whole set. The second covers symbolic links. Exact counts matter
// as much as the texts, since a problem reported twice would still pass a text search.
TEST(Validator, ChecksEveryFileAndRunsRegisteredRules) {
    testutil::TempDir dir;
    testutil::writeFile(dir / "data/A.json", R"({"type": "Probe", "fields": {"count": 1}})");
    testutil::writeFile(dir / "data/B.json", R"({"type": "Probe", "fields": {"count": 1}})");
    // Breaks only the per-asset rule: -4 is used once, so the uniqueness rule stays quiet.
    testutil::writeFile(dir / "data/C.json", R"({"type": "Probe", "fields": {"count": -4}})");
    testutil::writeFile(
        dir / "templates/Bad.json",
        R"({"objects": [{"name": "Bad", "components": [{"type": "Health", "fields": {"hp": "x"}}]}]})");
    testutil::writeFile(dir / "scenes/One.scene.json",
                        R"({"objects": [{"template": "templates/Bad"}, {"template": "templates/Bad"}]})");
    // Lies outside the checked content, so its invalid JSON must add neither an error nor a file
    // to the count.
    testutil::writeFile(dir / "fonts/notes.json", "not content, not checked");

    ContentChecks checks;
    checks.addAssetCheck("Probe", [](const LoadedDataAsset& a, ContentErrors& errors) {
        // The static cast relies on this check being registered under "Probe"; the set check below
        // sees every type and needs a dynamic cast.
        if (static_cast<const Probe&>(*a.asset).count < 0)
            errors.push_back({a.path + ".json", "", "Probe.count", "must not be negative"});
    });
    checks.addSetCheck([](const std::vector<LoadedDataAsset>& all, ContentErrors& errors) {
        std::map<int, std::string> owner;
        for (auto& a : all) {
            auto* p = dynamic_cast<const Probe*>(a.asset.get());
            if (!p) continue;
            // The first asset to use a count keeps it. A stores 1, then B fails to insert 1, so
            // the error lands on B and names A.
            auto [it, fresh] = owner.try_emplace(p->count, a.path);
            if (!fresh)
                errors.push_back({a.path + ".json", "", "Probe.count",
                                  "id " + std::to_string(p->count) + " is also used by " + it->second});
        }
    });
    ValidationReport report = validateContent(dir.path(), registry(), checks);
    // Three data files, one template and one scene.
    EXPECT_EQ(report.files, 5u);
    const std::string text = joinErrors(report.errors);
    // The four are the text in hp, the scene that cannot place Bad, B's duplicate count and C's
    // negative count.
    EXPECT_EQ(report.errors.size(), 4u) << text;  // each problem once, though the template is placed twice
    EXPECT_NE(text.find("scenes/One.scene.json: object \"Bad\", field \"template\": cannot place template"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("templates/Bad.json: object \"Bad\", field \"Health.hp\": expected a number"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("data/B.json: field \"Probe.count\": id 1 is also used by data/A"), std::string::npos)
        << text;
    EXPECT_NE(text.find("data/C.json: field \"Probe.count\": must not be negative"), std::string::npos)
        << text;
    EXPECT_FALSE(report.ok());

    // A root that does not exist must fail, not pass as an empty set.
    EXPECT_FALSE(validateContent(dir / "nowhere", registry(), checks).ok());
}

// Linked folders: a loop or a second link to a folder is walked once, a link out of the root is
// reported for each file, and nothing stops the walk early.
TEST(Validator, LinkedFoldersAreWalkedOnceAndLinksOutAreRefused) {
    testutil::TempDir dir, outside;
    testutil::writeFile(dir / "templates/A/Ok.json", R"({"objects": [{"name": "Ok"}]})");
    testutil::writeFile(dir / "templates/Z/Typo.json",
                        R"({"objects": [{"name": "Typo", "postion": [0, 0, 0]}]})");
    testutil::writeFile(outside / "Secret.json", R"({"objects": [{"name": "Secret"}]})");
    // Points back at its own ancestor, so a walk that simply followed links would never end.
    std::filesystem::create_symlink(dir / "templates", dir / "templates/A/loop");
    // A second route to Z; the typo must still be reported once, under the real path.
    std::filesystem::create_symlink(dir / "templates/Z", dir / "templates/Again");
    std::filesystem::create_symlink(outside.path(), dir / "templates/Out");
    ValidationReport report;
    // The report is declared outside because the macro puts its statement in an inner scope.
    ASSERT_NO_THROW(report = validateContent(dir.path(), registry(), ContentChecks()));
    const std::string text = joinErrors(report.errors);
    // The link out of the root is refused as a whole: nothing behind it is listed or read.
    EXPECT_EQ(report.files, 2u) << text;
    EXPECT_NE(text.find("templates/Z/Typo.json: object \"Typo\", field \"postion\""), std::string::npos)
        << text;
    EXPECT_NE(text.find("templates/Out: is a link to a folder outside the asset root; it is not followed"),
              std::string::npos)
        << text;
    // The name occurs only behind the outside link, so finding it would mean that folder was
    // listed or read.
    EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
    EXPECT_EQ(report.errors.size(), 2u) << text;
}
