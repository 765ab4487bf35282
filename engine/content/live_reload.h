// LiveReload: content edited while the game runs. An engine module that watches the asset root
// (FileWatcher), waits until a changed file has been quiet for a settle time and parses (an editor
// that saves in two steps is read once, whole), checks the changed files with the validator's
// checks, and only when every one of them passes makes the change:
//
//   template (templates/, resources/)  the cached template and every copy of it in the world are
//                                      patched in place (TemplateDiff): run-time state stays
//   data asset (data/, resources/)     the shared instance takes the new values (materials, the
//                                      recipe book, level lists: every holder sees them at its next
//                                      read); handlers by type may do more (a sound bank re-renders)
//   scene (scenes/)                    `sceneChanged` tells the game, which knows what to reload
//
// A batch with any problem changes nothing: the problems stay in `problems()` (and are logged as
// warnings) until a later save fixes them, and the refused files are checked again with every
// later batch so they are applied once the whole set is sound. Time comes from the engine's clock
// (unscaled), so tests drive the settle time frame by frame.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/content/content_error.h"
#include "engine/content/file_watcher.h"
#include "engine/core/module.h"

namespace anvil {

class AssetDatabase;
class ContentChecks;
class DataAsset;
class Engine;
class TypeRegistry;

struct LiveReloadSettings {
    double settleSeconds = 0.08;     // a file changed this long ago, and not since, is read
    double parseGraceSeconds = 1.0;  // a file that does not parse is reported after this long
    double pollSeconds = 0.25;       // polling watcher: seconds between scans
    FileWatcher::Mode mode = FileWatcher::Mode::Auto;
};

// Where a problem is in its file: 1-based line and column, 0 when it has no place found.
struct ContentPlace {
    int line = 0, column = 0;
};
// Finds the place of a problem's object and field in the file's text (the file as it is now).
ContentPlace locateProblem(const std::filesystem::path& root, const ContentError& e);
// "templates/Props/Crate.json:12:9: object "Crate", field "MeshRenderer.color": expected ...".
std::string placedText(const std::filesystem::path& root, const ContentError& e);

// The validator's checks on some files of a root: each file loaded by a database of its own (a
// scene built, with the scene checks), and the data-asset checks over every data asset.
ContentErrors validateFiles(const std::filesystem::path& root, const std::vector<std::string>& files,
                            const TypeRegistry& registry, const ContentChecks& checks);

class LiveReload : public Module {
public:
    LiveReload(Engine& engine, AssetDatabase& db, const TypeRegistry& registry, const ContentChecks& checks,
               LiveReloadSettings settings = {});
    ~LiveReload() override;

    // Starts watching the database's root; false with `error` when no watcher can be had.
    bool start(std::string* error = nullptr);
    void stop();
    bool watching() const { return watcher_ != nullptr; }
    bool kernelWatcher() const { return watcher_ && watcher_->kernel(); }

    // Reads what the watcher saw and handles what is due (the module does it in the input slot).
    void update(double now);
    // A change the watcher did not see (a tool that knows it wrote a file).
    void notice(const std::string& file, double now);

    // The game's part: a scene file changed and passed (its name, "Level3").
    std::function<void(const std::string& scene)> sceneChanged;
    // After a data asset of this type took new values (or was read for the first time).
    void onDataReloaded(std::string typeName, std::function<void(DataAsset&)> handler);
    // Every time the list of open problems changes (empty: all fixed).
    std::function<void(const ContentErrors&)> problemsChanged;
    // After a batch was applied: its files.
    std::function<void(const std::vector<std::string>&)> applied;

    const ContentErrors& problems() const { return problems_; }
    bool pending() const { return !pending_.empty(); }
    struct Stats {
        int batches = 0;  // checked
        int refused = 0;  // with problems
        int applied = 0;  // made
        int instancesPatched = 0;
        double lastCheckMs = 0, lastApplyMs = 0;
    };
    const Stats& stats() const { return stats_; }

    void onInput(Engine& engine) override;

private:
    void handle(std::vector<std::string> files);
    void apply(const std::vector<std::string>& files);
    void setProblems(ContentErrors problems);

    Engine& engine_;
    AssetDatabase& db_;
    const TypeRegistry& registry_;
    const ContentChecks& checks_;
    LiveReloadSettings settings_;
    std::unique_ptr<FileWatcher> watcher_;
    double nextPoll_ = 0;
    std::map<std::string, double> pending_;  // file → time of its last change
    std::set<std::string> refused_;          // changed files of batches that had problems
    std::multimap<std::string, std::function<void(DataAsset&)>> dataHandlers_;
    ContentErrors problems_;
    Stats stats_;
};

}  // namespace anvil
