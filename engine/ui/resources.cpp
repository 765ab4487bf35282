// Process-wide UI resources: atlases by name, fonts by file stem, and the glyph atlas.
#include <filesystem>
#include <future>
#include <map>
#include <unordered_map>

#include "engine/content/asset_database.h"
#include "engine/core/log.h"
#include "engine/ui/atlas.h"
#include "engine/ui/font.h"
#include "engine/ui/internal/glyph_atlas.h"

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#ifndef ANVIL_UI_SOURCE_ASSETS
#define ANVIL_UI_SOURCE_ASSETS "assets"
#endif

namespace anvil {

namespace {
struct Store {
    std::map<std::string, std::shared_ptr<UIAtlas>, std::less<>> atlases;
    // By asset root, then by name, so another root loads its own; null: failed to load (logged
    // once). Looked up every frame, so without building strings.
    using Fonts = std::map<std::string, std::unique_ptr<UIFont>, std::less<>>;
    std::map<std::string, Fonts, std::less<>> fonts;
    const AssetDatabase* rootFrom = nullptr;  // the database the unset root was taken from
    std::string assetRoot;
    bool assetRootSet = false;
    GlyphAtlas glyphs;
    std::uint64_t atlasGeneration = 1;
    // Replaced atlases stay alive: a draw list built this frame may still point at their bitmap.
    std::vector<std::shared_ptr<UIAtlas>> retired;
    std::future<std::shared_ptr<UIAtlas>> gameAtlas;  // being drawn by prebuildGameAtlas()
};
Store& store() {
    static Store s;
    return s;
}
}  // namespace

GlyphAtlas& glyphAtlas() {
    return store().glyphs;
}

UIAtlas* UIResources::atlas(std::string_view name) {
    Store& s = store();
    if (name.empty()) name = "UI";
    auto it = s.atlases.find(name);
    if (it != s.atlases.end()) return it->second.get();
    if (name == "UI") {
        auto a = s.gameAtlas.valid() ? s.gameAtlas.get() : buildGameAtlas();
        UIAtlas* p = a.get();
        s.atlases.emplace("UI", std::move(a));
        ++s.atlasGeneration;
        return p;
    }
    return nullptr;
}

void UIResources::prebuildGameAtlas() {
    Store& s = store();
    if (s.gameAtlas.valid() || s.atlases.count("UI")) return;
    // buildGameAtlas reads nothing shared (bitmap ids are atomic): safe on its own thread, which
    // yields to the main thread (Linux keeps a nice value per thread).
    s.gameAtlas = std::async(std::launch::async, [] {
#ifdef __linux__
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
#endif
        return buildGameAtlas();
    });
}

void UIResources::addAtlas(std::shared_ptr<UIAtlas> atlas) {
    if (!atlas) return;
    Store& s = store();
    std::string name = atlas->name();
    auto& slot = s.atlases[name];
    if (slot) s.retired.push_back(std::move(slot));
    slot = std::move(atlas);
    ++s.atlasGeneration;
}

std::uint64_t UIResources::atlasGeneration() {
    return store().atlasGeneration;
}

void UIResources::setAssetRoot(std::string root) {
    Store& s = store();
    s.assetRoot = std::move(root);
    s.assetRootSet = !s.assetRoot.empty();
}

const std::string& UIResources::assetRoot() {
    Store& s = store();
    if (s.assetRootSet) return s.assetRoot;
    // The content's asset root when there is one, else the working directory's or the source
    // tree's assets folder.
    AssetDatabase* db = AssetDatabase::currentOrNull();
    if (db) {
        if (db->root().native() != s.assetRoot) s.assetRoot = db->root().native();
    } else if (s.rootFrom != nullptr || s.assetRoot.empty()) {
        std::error_code ec;
        s.assetRoot = std::filesystem::exists("assets/fonts", ec) ? "assets" : ANVIL_UI_SOURCE_ASSETS;
    }
    s.rootFrom = db;
    return s.assetRoot;
}

UIFont* UIResources::font(std::string_view name) {
    Store& s = store();
    if (name.empty()) name = kDefaultFont;
    const std::string& root = assetRoot();
    auto r = s.fonts.find(root);
    if (r == s.fonts.end()) r = s.fonts.emplace(root, Store::Fonts{}).first;
    auto it = r->second.find(name);
    if (it != r->second.end()) return it->second.get();
    std::string error;
    std::unique_ptr<UIFont> f;
    if (auto file = loadFontFile(root, name, error)) f = UIFont::load(std::move(file), error);
    if (!f) Log::error("UI font '" + std::string(name) + "' (" + fontFilePath(root, name) + "): " + error);
    UIFont* p = f.get();
    r->second.emplace(std::string(name), std::move(f));
    return p;
}

UIBitmap& UIResources::glyphBitmap() {
    return store().glyphs.bitmap();
}
std::uint64_t UIResources::glyphGeneration() {
    return store().glyphs.generation();
}

std::vector<const UIBitmap*> UIResources::bitmaps() {
    std::vector<const UIBitmap*> out;
    for (auto& [n, a] : store().atlases) out.push_back(&a->bitmap());
    out.push_back(&store().glyphs.bitmap());
    return out;
}

}  // namespace anvil
