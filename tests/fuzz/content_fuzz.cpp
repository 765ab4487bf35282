// Fuzz target: content files through the entries the game loads them with. Each input is written
// into a private copy of the asset root as a scene (built and activated as the game's start does,
// then unloaded), as a template (loaded and placed in the world, then destroyed) and as a data
// file (loaded as whichever asset it holds). A bad file must give content errors, never a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/content/asset_database.h"
#include "engine/content/reflect.h"
#include "engine/content/scene_manager.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "tools/register_all_types.h"

namespace fs = std::filesystem;

namespace {
// What lives for the whole run: the copy of the assets and the database over it. Each input gets
// an engine of its own, torn down before the next one, as the program tears its engine down
// before it exits (components' static state must still be there when they shut down).
struct World {
    fs::path root;
    std::unique_ptr<anvil::ScopedLogCapture> quiet;  // content errors are expected by the thousand
    std::unique_ptr<anvil::AssetDatabase> db;

    World() {
        root = fs::temp_directory_path() / ("cs_fuzz_content_" + std::to_string(::getpid()));
        fs::remove_all(root);
        // The real assets, so an input's references to templates and data resolve as in the game.
        const char* assets = std::getenv("CS_FUZZ_ASSETS");
        fs::copy(assets ? assets : "assets", root, fs::copy_options::recursive);
        for (const char* d : {"scenes", "templates", "data"}) fs::create_directories(root / d);
        quiet = std::make_unique<anvil::ScopedLogCapture>();
        tools::registerAllContentTypes(anvil::TypeRegistry::global());
        db = std::make_unique<anvil::AssetDatabase>(root, anvil::TypeRegistry::global());
    }
    ~World() {
        db.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void write(const char* path, const std::uint8_t* data, std::size_t size) {
        std::ofstream(root / path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
};

World& world() {
    static World w;
    return w;
}

// Everything the input put in the world goes at the end of one frame, without frame hooks.
void clearWorld(anvil::Engine& engine) {
    for (anvil::SceneId id : engine.scenes())
        for (anvil::GameObject* r : engine.roots(id)) {
            r->setActive(false);
            engine.destroy(*r);
        }
    engine.step(0.02f);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    w.db->clearCache();  // the input's files change under the same names
    {
        anvil::Engine engine;
        anvil::installContent(engine, *w.db);
        w.write("scenes/Fuzz.scene.json", data, size);
        if (anvil::loadSceneNow(engine, "Fuzz", w.db.get()).empty()) {
            anvil::SceneId id = engine.sceneByName("Fuzz");
            if (id >= 0) engine.unloadScene(id);
        }
        clearWorld(engine);

        w.write("templates/Fuzz.json", data, size);
        anvil::ContentErrors errors;
        if (auto tpl = w.db->loadTemplate("templates/Fuzz", errors)) engine.instantiate(*tpl);
        clearWorld(engine);

        w.write("data/Fuzz.json", data, size);
        errors.clear();
        (void)w.db->load("data/Fuzz", errors);
    }
    w.quiet->sink().lines.clear();
    return 0;
}
