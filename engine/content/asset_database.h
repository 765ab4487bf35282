// AssetDatabase: turns the JSON content under an asset root into scene objects and data assets.
//
//   assets/scenes/<Name>.scene.json     scenes by name: built once into a detached prototype, copied
//                                       for each load (rebuilt when the file changes)
//   assets/templates/...json            templates (one root object), placed by scenes and templates
//   assets/resources/...json            templates or data assets loaded by path at run time
//   assets/data/...json                 data assets (level list, recipe book entries, presets)
//
// Templates and data assets are loaded once per asset path and cached; loads are thread-safe so a
// scene can be built on the loader thread while the game loads resources on the main thread. The
// file formats are in docs/content.md. Every problem is returned as a ContentError; nothing here
// logs, so it may run on any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/content/content_error.h"
#include "engine/content/reflect.h"

namespace anvil {

class TemplateDiff;

class AssetDatabase {
public:
    explicit AssetDatabase(std::filesystem::path root, const TypeRegistry& registry = TypeRegistry::global());
    ~AssetDatabase();
    AssetDatabase(const AssetDatabase&) = delete;
    AssetDatabase& operator=(const AssetDatabase&) = delete;

    // The most recently created database still alive (the program makes one for --assets),
    // whatever order databases are destroyed in.
    static AssetDatabase& current();  // throws std::logic_error when there is none
    // Refuses new scene builds and waits for those still running on loader threads, which stop
    // at their next object and fail with that message. The destructor does this, so a program
    // may close its database before its engine without a loader touching freed memory.
    void close();
    bool closing() const { return closing_; }
    static AssetDatabase* currentOrNull();

    // Expires when this database is destroyed, so a holder of a plain pointer (the scene manager)
    // can tell before it uses it.
    std::weak_ptr<const void> lifetime() const { return alive_; }
    // Holds off close() (and so the destructor) from before a loader thread starts until the lease
    // is dropped; taken on the thread that owns the database. Empty when the database is closing.
    class BuildLease {
    public:
        BuildLease() = default;
        BuildLease(BuildLease&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
        BuildLease(const BuildLease&) = delete;
        BuildLease& operator=(const BuildLease&) = delete;
        BuildLease& operator=(BuildLease&&) = delete;
        ~BuildLease();
        explicit operator bool() const { return db_ != nullptr; }

    private:
        friend class AssetDatabase;
        explicit BuildLease(AssetDatabase* db) : db_(db) {}
        AssetDatabase* db_ = nullptr;
    };
    BuildLease leaseForBuild();

    const std::filesystem::path& root() const { return root_; }
    const TypeRegistry& registry() const { return registry_; }

    // A template or data asset by asset path ("templates/Enemies/Zombie"), from the cache or the
    // file. Null when the file is missing or broken; `errors` then says why.
    std::shared_ptr<GameObject> loadTemplate(std::string_view path, ContentErrors& errors);
    std::shared_ptr<DataAsset> loadData(std::string_view path, ContentErrors& errors);
    template <class T>
    std::shared_ptr<T> loadData(std::string_view path, ContentErrors& errors) {
        return std::dynamic_pointer_cast<T>(loadDataOfType(
            path, std::string(T::staticTypeName()),
            [](const DataAsset& a) { return dynamic_cast<const T*>(&a) != nullptr; }, errors));
    }
    // Whichever the file holds.
    struct Asset {
        std::shared_ptr<GameObject> templ;
        std::shared_ptr<DataAsset> data;
        explicit operator bool() const { return templ || data; }
    };
    Asset load(std::string_view path, ContentErrors& errors);

    // Scenes: a new detached tree for each call. `progress` receives the built fraction in [0, 1].
    // The first build of a scene keeps a prototype, and later builds copy it (a copy is what a
    // fresh build gives, at a fraction of the cost), as long as the file reads the same and every
    // component in it can be copied; otherwise the file is built afresh.
    using Progress = std::function<void(float)>;
    bool buildScene(std::string_view name, std::vector<std::unique_ptr<GameObject>>& roots,
                    ContentErrors& errors, const Progress& progress = {});
    // Builds the prototypes of these scenes on a background thread, one after another, and one
    // copy of each ahead, so that their next load takes that copy and does no work of its own (the
    // copy taken, another is made). A build asking for a scene being prepared waits for it.
    // Problems are not reported here: the load of a broken scene reports them.
    void prepareScenes(const std::vector<std::string>& names);
    // True once the scene's prototype is built (tests and diagnostics).
    bool scenePrepared(std::string_view name) const;
    bool sceneExists(std::string_view name) const;
    // Every scene under scenes/, by name, sorted.
    std::vector<std::string> sceneNames() const;

    // Forgets every cached asset and scene prototype (objects already built keep theirs).
    void clearCache();
    // Drops the built prototype of one scene (and its copy made ahead), keeping the templates and
    // data: a tool that builds every scene once holds one at a time instead of all of them.
    void forgetScene(std::string_view name);

    // Live reload (live_reload.h): reads a changed file again and makes the cached asset what the
    // file now says while keeping its identity, so every holder sees the change. A data asset's
    // new values are written into the shared instance (then its onReloaded); a template's cached
    // tree, and the copies other cached templates hold of it, are patched in place (TemplateDiff).
    // A file nobody loaded yet is simply read. False, with `errors`, when the file does not load;
    // the cache then keeps what it had. Main thread; scene prototypes are left to the caller.
    struct Reloaded {
        std::shared_ptr<DataAsset> data;                   // the shared instance, updated
        std::shared_ptr<const TemplateDiff> templateDiff;  // for live copies; null unless a cached template
    };
    bool reloadAsset(std::string_view path, Reloaded& out, ContentErrors& errors);
    // Scene prototypes hold copies of templates: after a template changed they are built again.
    void forgetScenePrototypes();
    // A scene build (or a lease for one) is running on another thread: it may be copying cached
    // templates, so live reload waits for it before patching them.
    bool buildsInFlight();

private:
    friend class FileBuilder;
    struct Entry {
        Asset asset;
        ContentErrors errors;  // why the load failed, or the warnings of a load that went through
        mutable bool warningsPassed = false;  // a loaded asset's warnings go to its first user only
    };
    void passWarnings(const Entry& e, ContentErrors& errors);
    std::shared_ptr<DataAsset> loadDataOfType(std::string_view path, const std::string& typeName,
                                              bool (*accepts)(const DataAsset&), ContentErrors& errors);
    std::shared_ptr<const Entry> entry(std::string_view path);
    Entry loadFile(const std::string& path);
    void loadDocument(const std::string& path, const std::string& rel, nlohmann::json& doc,
                      const std::string& text, Entry& e);

    struct ScenePrototype {
        std::size_t textHash = 0, textSize = 0;
        std::vector<std::unique_ptr<GameObject>> roots;
        ContentErrors warnings;  // the build's, reported with every load
        // A copy made ahead by the preparer, which the next load takes as it is (cacheMutex_).
        mutable std::vector<std::unique_ptr<GameObject>> spare;
        mutable bool spareReady = false;
    };
    // The scene's prototype, built now when there is none for the file as it reads; null when the
    // scene cannot be copied (`fresh` then holds a new build) or when the build failed.
    std::shared_ptr<const ScenePrototype> scenePrototype(std::string_view name, ContentErrors& errors,
                                                         const Progress& progress,
                                                         std::vector<std::unique_ptr<GameObject>>* fresh,
                                                         bool* reused);
    std::vector<std::unique_ptr<GameObject>> copyPrototype(const ScenePrototype& proto);
    bool buildSceneFile(std::string_view name, const std::string& text, const std::string& rel,
                        std::vector<std::unique_ptr<GameObject>>& built, ContentErrors& errors,
                        const Progress& progress);
    bool buildSceneDocument(const std::string& text, const std::string& rel, nlohmann::json& doc,
                            std::vector<std::unique_ptr<GameObject>>& roots, ContentErrors& errors,
                            const Progress& progress);
    void prepareLoop();

    std::filesystem::path root_;
    const TypeRegistry& registry_;
    std::mutex cacheMutex_;
    std::recursive_mutex loadMutex_;  // one uncached load at a time; nested loads re-enter
    std::map<std::string, std::shared_ptr<Entry>, std::less<>> cache_;
    std::vector<std::string> loading_;  // the chain of files being loaded, to refuse cycles
    std::map<std::string, std::shared_ptr<const ScenePrototype>, std::less<>> scenes_;  // cacheMutex_
    std::set<std::string, std::less<>> scenesBuilding_;    // prototypes being built (cacheMutex_)
    std::set<std::string, std::less<>> scenesUncopyable_;  // built afresh each time (cacheMutex_)
    std::condition_variable sceneBuilt_;                   // with cacheMutex_
    std::mutex prepareMutex_;
    std::condition_variable prepareWake_;
    std::vector<std::string> prepareQueue_;  // prepareMutex_
    bool prepareStop_ = false;               // prepareMutex_
    std::thread preparer_;
    std::atomic<bool> closing_{false};
    std::mutex buildsMutex_;
    std::condition_variable buildsDone_;
    int activeBuilds_ = 0;
    std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
};

// A stable, human-readable JSON dump of a tree in the template format (references become ids
// within the dump). Used for debug dumps and by tests to write content.
std::string dumpTemplate(const GameObject& root, const TypeRegistry& registry = TypeRegistry::global());

}  // namespace anvil
