// AssetDatabase::reloadAsset: the cache side of live reload (see live_reload.h).
#include <algorithm>

#include "engine/content/asset_database.h"
#include "engine/content/internal/value_io.h"
#include "engine/content/template_patch.h"

namespace anvil {

namespace {

// Writes every configured field of `from` into `into` (two instances of one data-asset type).
void copyFields(const TypeInfo& type, const DataAsset& from, DataAsset& into, AssetDatabase& db,
                ContentErrors& errors) {
    ValueWriter w;
    w.writeRef = [](const ValueType&, const void*) { return nlohmann::json(); };
    ValueReader r;
    const std::string file = from.assetPath() + ".json";
    r.error = [&](const std::string& field, const std::string& message) {
        errors.push_back({file, "", std::string(type.name()) + "." + field, message});
    };
    r.resolveAsset = [&db](const ValueType& t, void* value, const std::string& path) -> std::string {
        auto* ref = static_cast<AssetRefBase*>(value);
        ContentErrors ignored;
        if (t.refTypeName == "Template") {
            auto tpl = db.loadTemplate(path, ignored);
            if (!tpl) return "cannot load template \"" + path + "\"";
            ref->setResolved(path, tpl);
            return {};
        }
        auto asset = db.loadData(path, ignored);
        if (!asset || (t.acceptsAsset && !t.acceptsAsset(*asset))) return "cannot load \"" + path + "\"";
        ref->setResolved(path, asset);
        return {};
    };
    auto* src = const_cast<DataAsset*>(&from);  // read only: the field table hands out plain addresses
    for (auto& f : type.fields()) r.read(*f.type, f.address(&into), w.write(*f.type, f.address(src)), f.name);
}

}  // namespace

bool AssetDatabase::reloadAsset(std::string_view path, Reloaded& out, ContentErrors& errors) {
    out = {};
    std::lock_guard load(loadMutex_);
    const std::string key(path);
    std::shared_ptr<Entry> old;
    {
        std::lock_guard lock(cacheMutex_);
        if (auto it = cache_.find(key); it != cache_.end()) old = it->second;
    }
    loading_.push_back(key);
    Entry fresh;
    try {
        fresh = loadFile(key);
    } catch (...) {
        loading_.pop_back();
        throw;
    }
    loading_.pop_back();
    if (!fresh.asset) {
        errors.insert(errors.end(), fresh.errors.begin(), fresh.errors.end());
        return false;
    }
    errors.insert(errors.end(), fresh.errors.begin(), fresh.errors.end());  // warnings
    auto keep = std::make_shared<Entry>();
    keep->errors = std::move(fresh.errors);
    keep->warningsPassed = true;  // reported here
    const bool sameData = old && old->asset.data && fresh.asset.data &&
                          old->asset.data->typeName() == fresh.asset.data->typeName();
    const bool sameTemplate = old && old->asset.templ && fresh.asset.templ;
    if (sameData) {
        if (const TypeInfo* type = registry_.find(old->asset.data->typeName()))
            copyFields(*type, *fresh.asset.data, *old->asset.data, *this, errors);
        old->asset.data->onReloaded();
        keep->asset = old->asset;
        out.data = old->asset.data;
    } else if (sameTemplate) {
        GameObject& cached = *old->asset.templ;
        auto diff = TemplateDiff::between(cached, fresh.asset.templ, registry_);
        // Other templates that place this one hold copies of it: those are patched too.
        std::vector<GameObject*> copies;
        {
            std::lock_guard lock(cacheMutex_);
            for (auto& [p, e] : cache_)
                if (e->asset.templ && e->asset.templ.get() != &cached)
                    e->asset.templ->visit(true, [&](const GameObject& o) {
                        if (o.templatePath() == key) copies.push_back(const_cast<GameObject*>(&o));
                        return true;
                    });
        }
        for (GameObject* c : copies) diff->apply(*c, *this);
        diff->apply(cached, *this);
        keep->asset = old->asset;
        out.templateDiff = diff;
    } else {
        // New to the cache, or now of another kind: holders of the old one keep it.
        keep->asset = fresh.asset;
        out.data = fresh.asset.data;
    }
    std::lock_guard lock(cacheMutex_);
    cache_[key] = keep;
    return true;
}

bool AssetDatabase::buildsInFlight() {
    std::lock_guard lock(buildsMutex_);
    return activeBuilds_ > 0;
}

void AssetDatabase::forgetScenePrototypes() {
    std::lock_guard lock(cacheMutex_);
    scenes_.clear();
    scenesUncopyable_.clear();
}

}  // namespace anvil
