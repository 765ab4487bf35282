// Walks the asset root and loads each content file the way the game would.
#include "engine/content/validator.h"

#include <algorithm>
#include <array>
#include <new>
#include <set>

#include "engine/content/internal/path_inside.h"

namespace anvil {

namespace fs = std::filesystem;

ContentChecks& ContentChecks::global() {
    static ContentChecks checks;
    return checks;
}

void ContentChecks::addAssetCheck(std::string typeName, AssetCheck check) {
    assetChecks_.emplace_back(std::move(typeName), std::move(check));
}
void ContentChecks::addSetCheck(SetCheck check) {
    setChecks_.push_back(std::move(check));
}

void ContentChecks::run(const std::vector<LoadedDataAsset>& assets, ContentErrors& errors) const {
    for (auto& a : assets)
        for (auto& [type, check] : assetChecks_)
            if (a.asset->typeName() == type) check(a, errors);
    for (auto& check : setChecks_) check(assets, errors);
}

void ContentChecks::addSceneCheck(SceneCheck check) {
    sceneChecks_.push_back(std::move(check));
}

void ContentChecks::runScene(const std::string& file, const std::vector<std::unique_ptr<GameObject>>& roots,
                             ContentErrors& errors) const {
    for (auto& check : sceneChecks_) check(file, roots, errors);
}

namespace {

// Every .json below `dir`, as paths relative to the root. A folder that cannot be read is a
// problem of its own rather than a silently shorter check. Linked folders are put off into
// `linked` so real folders are walked first, and a folder already walked (a symlink loop, a
// second link to one folder) is not walked again.
void collectFiles(const fs::path& root, const fs::path& dir, int depth, std::set<fs::path>& visited,
                  std::vector<std::pair<fs::path, int>>& linked, std::vector<std::string>& files,
                  ContentErrors& errors) {
    std::error_code ec;
    // Lexically, so a file reached through a link is named by the path the game would use.
    auto relative = [&](const fs::path& p) {
        std::string rel = p.lexically_relative(root).generic_string();
        return rel.empty() ? p.generic_string() : rel;
    };
    const fs::path real = fs::canonical(dir, ec);
    if (ec) {
        errors.push_back({relative(dir), "", "", "cannot be checked: " + ec.message()});
        return;
    }
    // A folder is walked only when it really lies inside the root: a link to / would otherwise
    // list the whole host.
    if (std::error_code rc; !detail::pathInside(fs::canonical(root, rc), real)) {
        errors.push_back(
            {relative(dir), "", "", "is a link to a folder outside the asset root; it is not followed"});
        return;
    }
    if (!visited.insert(real).second) return;
    if (depth > 64) {
        errors.push_back({relative(dir), "", "", "cannot be checked: folders are nested more than 64 deep"});
        return;
    }
    std::vector<fs::path> entries;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        entries.push_back(it->path());
    if (ec) errors.push_back({relative(dir), "", "", "cannot be checked: " + ec.message()});
    std::sort(entries.begin(), entries.end());
    for (const fs::path& p : entries) {
        std::error_code st;
        const bool isDir = fs::is_directory(p, st);
        if (st) {
            errors.push_back({relative(p), "", "", "cannot be checked: " + st.message()});
        } else if (isDir && fs::is_symlink(p, st)) {
            linked.emplace_back(p, depth + 1);  // walked after the real folders (and refused if it leads out)
        } else if (isDir) {
            if (p.extension() == ".json")
                errors.push_back({relative(p), "", "", "is a folder where a content file is expected"});
            collectFiles(root, p, depth + 1, visited, linked, files, errors);
        } else if (p.extension() == ".json") {
            files.push_back(relative(p));
        }
        if (isDir && fs::is_symlink(p, st) && p.extension() == ".json")
            errors.push_back({relative(p), "", "", "is a folder where a content file is expected"});
    }
}

}  // namespace

ValidationReport validateContent(const fs::path& root, const TypeRegistry& registry,
                                 const ContentChecks& checks) {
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
    constexpr std::array<const char*, 4> kFolders = {"data", "resources", "templates", "scenes"};
    std::set<fs::path> visited;
    std::vector<std::pair<fs::path, int>> linked;
    for (const char* folder : kFolders)
        if (fs::exists(root / folder, ec)) collectFiles(root, root / folder, 0, visited, linked, files, all);
    for (std::size_t i = 0; i < linked.size(); ++i) {
        auto [dir, depth] = linked[i];  // a copy: the walk may add to `linked`
        collectFiles(root, dir, depth, visited, linked, files, all);
    }
    auto rank = [&](const std::string& rel) {
        for (std::size_t i = 0; i < kFolders.size(); ++i)
            if (rel.starts_with(std::string(kFolders[i]) + "/")) return i;
        return kFolders.size();
    };
    std::sort(files.begin(), files.end(), [&](const std::string& a, const std::string& b) {
        return std::pair(rank(a), a) < std::pair(rank(b), b);
    });
    std::vector<LoadedDataAsset> data;
    for (const std::string& rel : files) {
        ++report.files;
        // What cannot be held is said, file by file, and the check goes on with the next one.
        try {
            if (rel.starts_with("scenes/")) {
                constexpr std::string_view kSuffix = ".scene.json";
                if (!rel.ends_with(kSuffix)) {
                    all.push_back({rel, "", "", "a file under scenes/ must be named <Name>.scene.json"});
                    continue;
                }
                std::string name = rel.substr(7, rel.size() - 7 - kSuffix.size());
                {
                    std::vector<std::unique_ptr<GameObject>> roots;
                    if (db.buildScene(name, roots, all)) checks.runScene(rel, roots, all);
                }
                // Checked once: the built scene is not kept, so memory follows the largest scene
                // rather than all of them (a template of millions placed in every level).
                db.forgetScene(name);
                continue;
            }
            std::string path = rel.substr(0, rel.size() - 5);
            auto asset = db.load(path, all);
            if (asset.data) data.push_back({path, asset.data});
        } catch (const std::bad_alloc&) {
            all.push_back({rel, "", "", "cannot be checked: it needs more memory than this machine gives"});
        }
    }
    checks.run(data, all);
    // A broken template shows up once per file that places it; report each problem once.
    std::set<std::string> seen;
    for (auto& e : all)
        if (seen.insert(e.text()).second) report.errors.push_back(std::move(e));
    return report;
}

}  // namespace anvil
