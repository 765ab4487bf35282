// Walks the asset root and loads each content file the way the game would.
#include "engine/content/validator.h"

#include <algorithm>
#include <set>

namespace anvil {

namespace fs = std::filesystem;

ContentChecks& ContentChecks::global() {
    static ContentChecks checks;
    return checks;
}

void ContentChecks::addAssetCheck(std::string typeName, AssetCheck check) {
    assetChecks_.emplace_back(std::move(typeName), std::move(check));
}
void ContentChecks::addSetCheck(SetCheck check) { setChecks_.push_back(std::move(check)); }

void ContentChecks::run(const std::vector<LoadedDataAsset>& assets, ContentErrors& errors) const {
    for (auto& a : assets)
        for (auto& [type, check] : assetChecks_)
            if (a.asset->typeName() == type) check(a, errors);
    for (auto& check : setChecks_) check(assets, errors);
}

ValidationReport validateContent(const fs::path& root, const TypeRegistry& registry, const ContentChecks& checks) {
    ValidationReport report;
    ContentErrors all;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        report.errors.push_back({root.string(), "", "", "the asset root is not a folder"});
        return report;
    }
    AssetDatabase db(root, registry);
    std::vector<std::string> files;
    // Data first, then what uses it, so the report reads from the bottom up.
    for (const char* folder : {"data", "resources", "templates", "scenes"}) {
        const std::size_t start = files.size();
        for (auto it = fs::recursive_directory_iterator(root / folder, fs::directory_options::follow_directory_symlink, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory()) continue;
            std::string rel = fs::relative(it->path(), root, ec).generic_string();
            if (rel.ends_with(".json")) files.push_back(rel);
        }
        ec.clear();
        std::sort(files.begin() + std::ptrdiff_t(start), files.end());
    }
    std::vector<LoadedDataAsset> data;
    for (const std::string& rel : files) {
        ++report.files;
        if (rel.starts_with("scenes/")) {
            constexpr std::string_view kSuffix = ".scene.json";
            if (!rel.ends_with(kSuffix)) {
                all.push_back({rel, "", "", "a file under scenes/ must be named <Name>.scene.json"});
                continue;
            }
            std::string name = rel.substr(7, rel.size() - 7 - kSuffix.size());
            std::vector<std::unique_ptr<GameObject>> roots;
            db.buildScene(name, roots, all);
            continue;
        }
        std::string path = rel.substr(0, rel.size() - 5);
        auto asset = db.load(path, all);
        if (asset.data) data.push_back({path, asset.data});
    }
    checks.run(data, all);
    // A broken template shows up once per file that places it; report each problem once.
    std::set<std::string> seen;
    for (auto& e : all)
        if (seen.insert(e.text()).second) report.errors.push_back(std::move(e));
    return report;
}

}  // namespace anvil
