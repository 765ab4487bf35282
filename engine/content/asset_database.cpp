// The asset database: the cache of loaded templates and data assets, scene loading, and the live
// databases (the last opened is the current one). Files are built by FileBuilder
// (internal/file_builder.h); dumps are in dump.cpp.
#include "engine/content/asset_database.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "engine/content/asset_path.h"
#include "engine/content/internal/file_builder.h"
#include "engine/content/internal/json_text.h"
#include "engine/content/internal/value_io.h"
#include "engine/core/layers.h"

namespace anvil {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Live databases, oldest first; the last is the current one.
std::vector<AssetDatabase*>& liveDatabases() {
    // Built on first call, so the list exists even for a database constructed during static
    // initialisation.
    static std::vector<AssetDatabase*> live;
    return live;
}

// Reads in binary so the bytes arrive without line-end translation. `out` is left as it was when
// the file cannot be opened.
bool readText(const fs::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::stringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Parses a file, reporting a syntax error with its line and column; nesting, NUL bytes and
// overflowing numbers are guarded before anything recursive reads the value.
bool parseJson(const std::string& text, const std::string& rel, json& out, ContentErrors& errors) {
    detail::JsonTextError why;
    if (detail::parseJsonText(text, out, why)) return true;
    // A zero line means the error has no position in the text, so the message gets a prefix that
    // says what kind of problem it is.
    errors.push_back({rel, "", "", why.line ? why.text() : "invalid JSON: " + why.text()});
    return false;
}

}  // namespace

// ---- database ------------------------------------------------------------------------------------

AssetDatabase::AssetDatabase(fs::path root, const TypeRegistry& registry)
    : root_(std::move(root)), registry_(registry) {
    liveDatabases().push_back(this);
}

// Builds are drained and the worker joined before any member goes away. The list entry is removed
// by value because databases may be destroyed in any order; if this one was the current one, the
// one opened before it takes over.
AssetDatabase::~AssetDatabase() {
    close();
    alive_.reset();
    auto& live = liveDatabases();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Setting closing_ first turns new builds away, so the count can only fall while this waits for
// zero. Only then is the worker told to stop and joined. A second call is harmless, since the
// thread is no longer joinable. Calling this from inside a build, for example from its progress
// callback, would wait forever for that build's own count.
void AssetDatabase::close() {
    {
        std::unique_lock lock(buildsMutex_);
        closing_ = true;
        buildsDone_.wait(lock, [&] { return activeBuilds_ == 0; });
    }
    {
        std::lock_guard lock(prepareMutex_);
        prepareStop_ = true;
        prepareQueue_.clear();
    }
    prepareWake_.notify_all();
    if (preparer_.joinable()) preparer_.join();
}

// Checking closing_ and counting the build happen under one lock, so close() cannot slip in
// between and miss it. Once closing has begun the caller gets an empty lease, which it has to
// check for.
AssetDatabase::BuildLease AssetDatabase::leaseForBuild() {
    std::lock_guard lock(buildsMutex_);
    if (closing_) return {};
    ++activeBuilds_;
    return BuildLease(this);
}

// Notifies with buildsMutex_ still held, so close() cannot return, and the database be destroyed,
// before notify_all is finished. An empty lease counted nothing and gives nothing back.
AssetDatabase::BuildLease::~BuildLease() {
    if (!db_) return;
    std::lock_guard lock(db_->buildsMutex_);
    if (--db_->activeBuilds_ == 0) db_->buildsDone_.notify_all();
}

AssetDatabase& AssetDatabase::current() {
    AssetDatabase* db = currentOrNull();
    if (!db) throw std::logic_error("no asset database is open");
    return *db;
}
AssetDatabase* AssetDatabase::currentOrNull() {
    return liveDatabases().empty() ? nullptr : liveDatabases().back();
}

// Drops the cache's own references only; assets that callers still hold through shared_ptr live
// on. The next load of each path reads its file again and can pass its warnings on again.
void AssetDatabase::clearCache() {
    std::lock_guard lock(cacheMutex_);
    cache_.clear();
    scenes_.clear();
    scenesUncopyable_.clear();
}

void AssetDatabase::forgetScene(std::string_view name) {
    std::lock_guard lock(cacheMutex_);
    if (auto it = scenes_.find(name); it != scenes_.end()) scenes_.erase(it);
}

// Finds or loads the entry of a path. Two locks share the work: cacheMutex_ covers short looks at
// the map, while loadMutex_ is held for the whole load, during which a file may ask for others
// through this same method on the same thread. cacheMutex_ must therefore not be held across
// loadFile. Failed loads are cached like good ones, so a broken file is not read again until
// clearCache().
std::shared_ptr<const AssetDatabase::Entry> AssetDatabase::entry(std::string_view path) {
    {
        std::lock_guard lock(cacheMutex_);
        if (auto it = cache_.find(path); it != cache_.end()) return it->second;
    }
    std::lock_guard load(loadMutex_);
    {
        // Looks again because another thread may have finished this very file while this one
        // waited for loadMutex_.
        std::lock_guard lock(cacheMutex_);
        if (auto it = cache_.find(path); it != cache_.end()) return it->second;
    }
    const std::string key(path);
    // loading_ is the stack of files being loaded, outermost first. If a places b and b places a,
    // the inner request for a finds it here and reports "a -> b -> a" instead of recursing without
    // end.
    if (std::find(loading_.begin(), loading_.end(), key) != loading_.end()) {
        std::string chain;
        for (auto& p : loading_) chain += p + " -> ";
        // Not cached: the outer load of this file fails and is cached instead.
        auto cycle = std::make_shared<Entry>();
        cycle->errors.push_back(
            {key + ".json", "", "", "assets place or reference each other in a cycle: " + chain + key});
        return cycle;
    }
    loading_.push_back(key);
    std::shared_ptr<Entry> e;
    try {
        e = std::make_shared<Entry>(loadFile(key));
    } catch (...) {
        // An exception must not leave the path on the stack, or the next load of it would be
        // reported as a cycle.
        loading_.pop_back();
        throw;
    }
    loading_.pop_back();
    std::lock_guard lock(cacheMutex_);
    cache_[key] = e;
    return e;
}

AssetDatabase::Entry AssetDatabase::loadFile(const std::string& path) {
    Entry e;
    const std::string rel = path + ".json";
    ResolvedPath resolved = resolveAssetFile(root_, path);
    if (!resolved) {
        e.errors.push_back({rel, "", "", resolved.error});
        return e;
    }
    std::string text;
    if (!readText(resolved.file, text)) {
        e.errors.push_back({rel, "", "", "cannot read the file"});
        return e;
    }
    json doc;
    try {
        loadDocument(path, rel, doc, text, e);
    } catch (const std::bad_alloc&) {
        // What was built is gone with the unwinding; the text's tree goes leaf by leaf.
        detail::releaseJson(doc);
        e = Entry{};
        e.errors.push_back({rel, "", "", "cannot be loaded: it needs more memory than this machine gives"});
    }
    return e;
}

void AssetDatabase::loadDocument(const std::string& path, const std::string& rel, json& doc,
                                 const std::string& text, Entry& e) {
    if (!parseJson(text, rel, doc, e.errors)) return;
    FileBuilder b(*this, rel, e.errors);
    if (doc.is_object() && doc.contains("objects")) {
        const json& objects = doc["objects"];
        for (auto& [key, v] : doc.items())
            if (key != "objects" && key != "comment")
                b.error("", key, "unknown template property \"" + key + "\"");
        if (!objects.is_array() || objects.size() != 1) {
            b.error("", "objects", "a template holds exactly one root object, got " + describeJson(objects));
            return;
        }
        auto root = b.buildObject(objects[0], "", "objects[0]");
        b.finish();
        if (root && !b.failed()) b.checkRules(*root);
        if (root) {
            // Instances are copies, so every component of a template must be copyable.
            root->visit(true, [&](const GameObject& o) {
                for (auto& c : o.components())
                    if (!c->clone())
                        b.error(o.path(), std::string(c->typeName()),
                                "this component cannot be copied, so it cannot be part of a template");
                return true;
            });
        }
        if (!b.failed() && root) {
            root->setTemplatePath(path);  // its copies are found by live reload
            e.asset.templ = std::shared_ptr<GameObject>(std::move(root));
        }
    } else if (doc.is_object() && doc.contains("type")) {
        std::shared_ptr<DataAsset> asset;
        if (b.buildDataAsset(doc, asset)) {
            asset->setAssetPath(path);
            e.asset.data = std::move(asset);
        }
    } else {
        b.error("", "", "neither a template (\"objects\") nor a data asset (\"type\")");
    }
}

// Hands the warnings of a good asset to the first caller only, then marks them as passed; a
// template placed fifty times warns once. The lock makes the check and the mark one step when two
// threads hold the same entry. Failures do not come this way: the load methods repeat them on each
// call.
void AssetDatabase::passWarnings(const Entry& e, ContentErrors& errors) {
    std::lock_guard lock(cacheMutex_);
    if (e.warningsPassed) return;
    e.warningsPassed = true;
    errors.insert(errors.end(), e.errors.begin(), e.errors.end());
}

AssetDatabase::Asset AssetDatabase::load(std::string_view path, ContentErrors& errors) {
    auto e = entry(path);
    if (e->asset)
        passWarnings(*e, errors);
    else
        errors.insert(errors.end(), e->errors.begin(), e->errors.end());
    return e->asset;
}

// Returns the cached object itself, not a copy, so all callers share one template. Asking for a
// data asset's path this way yields null with an error naming the type found.
std::shared_ptr<GameObject> AssetDatabase::loadTemplate(std::string_view path, ContentErrors& errors) {
    auto e = entry(path);
    if (e->asset.templ) {
        passWarnings(*e, errors);
        return e->asset.templ;
    }
    errors.insert(errors.end(), e->errors.begin(), e->errors.end());
    if (e->asset.data)
        errors.push_back(
            {std::string(path) + ".json", "", "",
             "is a data asset (" + std::string(e->asset.data->typeName()) + "), not a template"});
    return nullptr;
}

std::shared_ptr<DataAsset> AssetDatabase::loadData(std::string_view path, ContentErrors& errors) {
    auto e = entry(path);
    if (e->asset.data) {
        passWarnings(*e, errors);
        return e->asset.data;
    }
    errors.insert(errors.end(), e->errors.begin(), e->errors.end());
    if (e->asset.templ)
        errors.push_back({std::string(path) + ".json", "", "", "is a template, not a data asset"});
    return nullptr;
}

// `accepts` decides whether the type fits; `typeName` serves only the message.
std::shared_ptr<DataAsset> AssetDatabase::loadDataOfType(std::string_view path, const std::string& typeName,
                                                         bool (*accepts)(const DataAsset&),
                                                         ContentErrors& errors) {
    auto a = loadData(path, errors);
    if (a && !accepts(*a)) {
        errors.push_back({std::string(path) + ".json", "", "type",
                          "is a " + std::string(a->typeName()) + ", expected a " + typeName});
        return nullptr;
    }
    return a;
}

bool AssetDatabase::sceneExists(std::string_view name) const {
    return bool(resolveAssetFile(root_, "scenes/" + std::string(name), ".scene.json"));
}

// Walks subfolders too, so scenes/world/one.scene.json is listed as "world/one". A missing folder
// ends the loop through `ec` and gives an empty list.
std::vector<std::string> AssetDatabase::sceneNames() const {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path dir = root_ / "scenes";
    constexpr std::string_view kSuffix = ".scene.json";
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code st;
        if (!it->is_regular_file(st)) continue;
        std::string rel = fs::relative(it->path(), dir, ec).generic_string();
        // The strict size test skips a file called just ".scene.json", whose name would be empty.
        if (rel.size() > kSuffix.size() && rel.ends_with(kSuffix))
            out.push_back(rel.substr(0, rel.size() - kSuffix.size()));
    }
    // Directory iteration has no fixed order; sorting makes the list repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// Adds a scene's objects to `roots`, and only if all went well. scenePrototype() leaves one of
// three results: failures in `errors`; a prototype, from which a spare or a new copy is taken; or
// null without failures, when the scene cannot be copied and its objects are already in `fresh`.
bool AssetDatabase::buildScene(std::string_view name, std::vector<std::unique_ptr<GameObject>>& roots,
                               ContentErrors& errors, const Progress& progress) {
    const std::string rel = "scenes/" + std::string(name) + ".scene.json";
    const std::size_t start = errors.size();
    {
        std::lock_guard lock(buildsMutex_);
        if (closing_) {
            errors.push_back({rel, "", "", "the asset database is closed"});
            return false;
        }
        ++activeBuilds_;
    }
    // Gives the build's count back on each way out, exceptions included; otherwise close() would
    // wait forever.
    struct BuildGuard {
        AssetDatabase& db;
        ~BuildGuard() {
            std::lock_guard lock(db.buildsMutex_);
            if (--db.activeBuilds_ == 0) db.buildsDone_.notify_all();
        }
    } guard{*this};
    std::vector<std::unique_ptr<GameObject>> fresh;
    bool reused = false;
    std::shared_ptr<const ScenePrototype> proto = scenePrototype(name, errors, progress, &fresh, &reused);
    if (countFailures(errors, start) > 0) return false;
    if (proto) {
        bool tookSpare = false;
        {
            // Testing and taking the spare under one lock ensures that two loads of the same scene
            // cannot both get it.
            std::lock_guard lock(cacheMutex_);
            if (proto->spareReady) {
                fresh = std::move(proto->spare);
                proto->spare.clear();
                proto->spareReady = false;
                tookSpare = true;
            }
        }
        if (!tookSpare) {
            if (reused && progress) progress(0.5f);  // a cancelled load stops here
            fresh = copyPrototype(*proto);
        }
        errors.insert(errors.end(), proto->warnings.begin(), proto->warnings.end());
        // A scene loaded once is likely loaded again (a retry): the next copy is made ahead.
        if (tookSpare) prepareScenes({std::string(name)});
    }
    for (auto& o : fresh) roots.push_back(std::move(o));
    if (progress) progress(1.0f);
    return true;
}

// The clones still refer to objects of the prototype at first. All roots are cloned into one map
// before any reference is remapped, because a reference may lead from one root into another.
std::vector<std::unique_ptr<GameObject>> AssetDatabase::copyPrototype(const ScenePrototype& proto) {
    RefRemap map;
    std::vector<std::unique_ptr<GameObject>> copy = GameObject::cloneTrees(proto.roots, map);
    for (auto& o : copy) remapReflectedReferences(registry_, *o, map);
    return copy;
}

std::shared_ptr<const AssetDatabase::ScenePrototype> AssetDatabase::scenePrototype(
    std::string_view name, ContentErrors& errors, const Progress& progress,
    std::vector<std::unique_ptr<GameObject>>* fresh, bool* reused) {
    const std::string rel = "scenes/" + std::string(name) + ".scene.json";
    if (std::string why = checkAssetPath(name); !why.empty()) {
        errors.push_back({rel, "", "", "bad scene name \"" + std::string(name) + "\": " + why});
        return nullptr;
    }
    ResolvedPath resolved = resolveAssetFile(root_, "scenes/" + std::string(name), ".scene.json");
    if (!resolved) {
        errors.push_back(
            {rel, "", "",
             resolved.missing ? "no scene named \"" + std::string(name) + "\"" : resolved.error});
        return nullptr;
    }
    std::string text;
    if (!readText(resolved.file, text)) {
        errors.push_back({rel, "", "", "cannot read the file"});
        return nullptr;
    }
    // The file is read each time (it is small): an edited scene is built afresh.
    const std::size_t hash = std::hash<std::string>{}(text);
    const std::string key(name);
    {
        std::unique_lock lock(cacheMutex_);
        // One build of a prototype at a time: a load waits for the preparation under way.
        sceneBuilt_.wait(lock, [&] { return scenesBuilding_.count(key) == 0; });
        if (auto it = scenes_.find(key); it != scenes_.end() && it->second && it->second->textHash == hash &&
                                         it->second->textSize == text.size()) {
            if (reused) *reused = true;
            return it->second;
        }
        scenesBuilding_.insert(key);
    }
    struct Building {
        AssetDatabase& db;
        const std::string& key;
        ~Building() {
            {
                std::lock_guard lock(db.cacheMutex_);
                db.scenesBuilding_.erase(key);
            }
            db.sceneBuilt_.notify_all();
        }
    } building{*this, key};
    const std::size_t start = errors.size();
    std::vector<std::unique_ptr<GameObject>> built;
    if (!buildSceneFile(name, text, rel, built, errors, progress)) return nullptr;
    // A component that cannot be copied (a scene may hold one) makes the scene one to build each time.
    bool copyable = true;
    for (auto& r : built)
        r->visit(true, [&](const GameObject& o) {
            for (auto& c : o.components())
                if (!c->clone()) copyable = false;
            return copyable;
        });
    if (!copyable) {
        if (fresh) *fresh = std::move(built);
        return nullptr;
    }
    auto proto = std::make_shared<ScenePrototype>();
    proto->textHash = hash;
    proto->textSize = text.size();
    proto->roots = std::move(built);
    // Every load reports the warnings of the build (whoever built it, a preparation included),
    // from the prototype.
    for (std::size_t i = start; i < errors.size(); ++i)
        if (errors[i].warning) proto->warnings.push_back(errors[i]);
    errors.erase(errors.begin() + std::ptrdiff_t(start), errors.end());
    std::lock_guard lock(cacheMutex_);
    scenes_[key] = proto;
    return proto;
}

bool AssetDatabase::buildSceneFile(std::string_view, const std::string& text, const std::string& rel,
                                   std::vector<std::unique_ptr<GameObject>>& roots, ContentErrors& errors,
                                   const Progress& progress) {
    json doc;
    try {
        return buildSceneDocument(text, rel, doc, roots, errors, progress);
    } catch (const std::bad_alloc&) {
        detail::releaseJson(doc);
        errors.push_back({rel, "", "", "cannot be loaded: it needs more memory than this machine gives"});
        return false;
    }
}

bool AssetDatabase::buildSceneDocument(const std::string& text, const std::string& rel, json& doc,
                                       std::vector<std::unique_ptr<GameObject>>& roots, ContentErrors& errors,
                                       const Progress& progress) {
    const std::size_t start = errors.size();
    if (!parseJson(text, rel, doc, errors)) return false;
    if (progress) progress(0.05f);
    FileBuilder b(*this, rel, errors);
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array()) {
        b.error("", "objects", "a scene is {\"objects\": [...]}");
        return false;
    }
    for (auto& [key, v] : doc.items())
        if (key != "objects" && key != "comment") b.error("", key, "unknown scene property \"" + key + "\"");
    const json& objects = doc["objects"];
    b.setProgress(&progress, countObjects(objects));
    std::vector<std::unique_ptr<GameObject>> built;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (auto o = b.buildObject(objects[i], "", "objects[" + std::to_string(i) + "]"))
            built.push_back(std::move(o));
    b.finish();
    if (!b.failed())
        for (auto& o : built) b.checkRules(*o);
    if (countFailures(errors, start) > 0) return false;
    for (auto& o : built) roots.push_back(std::move(o));
    return true;
}

void AssetDatabase::prepareScenes(const std::vector<std::string>& names) {
    {
        std::lock_guard lock(prepareMutex_);
        if (prepareStop_ || closing_) return;
        for (const std::string& n : names) {
            {
                std::lock_guard cache(cacheMutex_);
                if (auto it = scenes_.find(n); it != scenes_.end() && it->second && it->second->spareReady)
                    continue;
            }
            if (std::find(prepareQueue_.begin(), prepareQueue_.end(), n) == prepareQueue_.end())
                prepareQueue_.push_back(n);
        }
        if (prepareQueue_.empty()) return;
        if (!preparer_.joinable()) preparer_ = std::thread([this] { prepareLoop(); });
    }
    prepareWake_.notify_all();
}

// Tells whether scenes_ has an entry for the name. It does not look at the spare, nor compare the
// file's text.
bool AssetDatabase::scenePrepared(std::string_view name) const {
    std::lock_guard lock(const_cast<std::mutex&>(cacheMutex_));
    return scenes_.find(name) != scenes_.end();
}

void AssetDatabase::prepareLoop() {
    // At the game's own priority: a load that comes before its preparation is done waits for it
    // (the headless game reaches its first level a fraction of a second after the start).
    for (;;) {
        std::string name;
        {
            std::unique_lock lock(prepareMutex_);
            prepareWake_.wait(lock, [&] { return prepareStop_ || !prepareQueue_.empty(); });
            if (prepareStop_) return;
            name = prepareQueue_.front();
            prepareQueue_.erase(prepareQueue_.begin());
        }
        {
            std::lock_guard lock(buildsMutex_);
            if (closing_) return;
            ++activeBuilds_;
        }
        try {
            ContentErrors ignored;  // the load of a broken scene reports its problems
            if (auto proto = scenePrototype(name, ignored, {}, nullptr, nullptr)) {
                bool wanted;
                {
                    std::lock_guard lock(cacheMutex_);
                    wanted = !proto->spareReady;
                }
                if (wanted) {
                    auto copy = copyPrototype(*proto);
                    std::lock_guard lock(cacheMutex_);
                    // Unless a load took the file's newer prototype meanwhile, or the cache was
                    // cleared (indexing would put an empty entry in its place).
                    auto it = scenes_.find(name);
                    if (!proto->spareReady && it != scenes_.end() && it->second == proto) {
                        proto->spare = std::move(copy);
                        proto->spareReady = true;
                    }
                }
            }
        } catch (...) {
            // Stopped by close(), or a component that threw while being built: the load reports.
        }
        std::lock_guard lock(buildsMutex_);
        if (--activeBuilds_ == 0) buildsDone_.notify_all();
    }
}

}  // namespace anvil
