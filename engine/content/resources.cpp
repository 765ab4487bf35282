// Run-time resource loads through the current asset database, with logged failures.
#include "engine/content/resources.h"

#include "engine/core/log.h"

namespace anvil {

std::string Resources::assetPath(std::string_view resourcePath) {
    return std::string(kFolder) + "/" + std::string(resourcePath);
}

AssetDatabase* Resources::database(std::string_view resourcePath) {
    AssetDatabase* db = AssetDatabase::currentOrNull();
    if (!db) Log::error("cannot load resource \"" + std::string(resourcePath) + "\": no asset database is open");
    return db;
}

void Resources::report(std::string_view resourcePath, const ContentErrors& errors) {
    std::string text = "cannot load resource \"" + std::string(resourcePath) + "\"";
    for (auto& e : errors) text += "\n  " + e.text();
    Log::error(text);
}

void Resources::warn(std::string_view resourcePath, const ContentErrors& errors) {
    for (auto& e : errors)
        if (e.warning) Log::warning("resource \"" + std::string(resourcePath) + "\": " + e.text());
}

std::shared_ptr<GameObject> Resources::loadTemplate(std::string_view resourcePath) {
    AssetDatabase* db = database(resourcePath);
    if (!db) return nullptr;
    ContentErrors errors;
    auto t = db->loadTemplate(assetPath(resourcePath), errors);
    if (!t) report(resourcePath, errors);
    else warn(resourcePath, errors);
    return t;
}

std::shared_ptr<DataAsset> Resources::loadData(std::string_view resourcePath) {
    AssetDatabase* db = database(resourcePath);
    if (!db) return nullptr;
    ContentErrors errors;
    auto a = db->loadData(assetPath(resourcePath), errors);
    if (!a) report(resourcePath, errors);
    else warn(resourcePath, errors);
    return a;
}

AssetDatabase::Asset Resources::load(std::string_view resourcePath) {
    AssetDatabase* db = database(resourcePath);
    if (!db) return {};
    ContentErrors errors;
    auto a = db->load(assetPath(resourcePath), errors);
    if (!a) report(resourcePath, errors);
    else warn(resourcePath, errors);
    return a;
}

}  // namespace anvil
