// Content validation: loads every content file under an asset root and collects every problem,
// plus the extra rules that folders register for their data (identity rules of a recipe book,
// for instance). Used by tools/validate-content and its test over the real assets/.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/asset_database.h"
#include "engine/content/content_error.h"

namespace anvil {

struct LoadedDataAsset {
    std::string path;  // asset path, "data/Recipes/Fire"
    std::shared_ptr<DataAsset> asset;
};

class ContentChecks {
public:
    // One data asset of the given type at a time.
    using AssetCheck = std::function<void(const LoadedDataAsset&, ContentErrors&)>;
    // Every data asset that loaded, at once (rules across files: unique ids, ...).
    using SetCheck = std::function<void(const std::vector<LoadedDataAsset>&, ContentErrors&)>;
    // One scene that built without errors: its file ("scenes/Level1.scene.json") and root objects
    // (rules on what a scene must hold, such as a level's player and enemies).
    using SceneCheck = std::function<void(
        const std::string& file, const std::vector<std::unique_ptr<GameObject>>& roots, ContentErrors&)>;

    // The checks folders register alongside their types.
    static ContentChecks& global();

    void addAssetCheck(std::string typeName, AssetCheck check);
    void addSetCheck(SetCheck check);
    void addSceneCheck(SceneCheck check);
    void run(const std::vector<LoadedDataAsset>& assets, ContentErrors& errors) const;
    void runScene(const std::string& file, const std::vector<std::unique_ptr<GameObject>>& roots,
                  ContentErrors& errors) const;

private:
    std::vector<std::pair<std::string, AssetCheck>> assetChecks_;
    std::vector<SetCheck> setChecks_;
    std::vector<SceneCheck> sceneChecks_;
};

struct ValidationReport {
    std::size_t files = 0;  // content files checked
    ContentErrors errors;   // every problem, each once, in file order
    bool ok() const { return errors.empty(); }
};

// Checks scenes/*.scene.json and every .json under templates/, resources/ and data/. Other
// folders (fonts, ...) are not content and are left alone.
ValidationReport validateContent(const std::filesystem::path& root, const TypeRegistry& registry,
                                 const ContentChecks& checks = ContentChecks::global());

}  // namespace anvil
