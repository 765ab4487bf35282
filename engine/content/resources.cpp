// Run-time resource loads through the current asset database, with logged failures.
#include "engine/content/resources.h"

#include "engine/core/log.h"

namespace anvil {

// A plain text join: "UI/LobbyView" gives "resources/UI/LobbyView" with no extension added, and an
// empty path gives "resources/".
std::string Resources::assetPath(std::string_view resourcePath) {
    return std::string(kFolder) + "/" + std::string(resourcePath);
}

// Looked up again for each load, so nothing here holds on to a database. A null result is already
// logged, and loadWith then returns an empty result without calling report.
AssetDatabase* Resources::database(std::string_view resourcePath) {
    AssetDatabase* db = AssetDatabase::currentOrNull();
    if (!db)
        Log::error("cannot load resource \"" + std::string(resourcePath) + "\": no asset database is open");
    return db;
}

void Resources::report(std::string_view resourcePath, const ContentErrors& errors) {
    std::string text = "cannot load resource \"" + std::string(resourcePath) + "\"";
    // Warnings are listed too, since they may help explain the failure; with no entries only the
    // headline is logged.
    for (auto& e : errors) text += "\n  " + e.text();
    Log::error(text);
}

void Resources::warn(std::string_view resourcePath, const ContentErrors& errors) {
    for (auto& e : errors)
        if (e.warning) Log::warning("resource \"" + std::string(resourcePath) + "\": " + e.text());
}

// The lambda only picks the database call; loadWith builds the path and does the logging.
std::shared_ptr<GameObject> Resources::loadTemplate(std::string_view resourcePath) {
    return loadWith(resourcePath, [](AssetDatabase& db, const std::string& path, ContentErrors& errors) {
        return db.loadTemplate(path, errors);
    });
}

std::shared_ptr<DataAsset> Resources::loadData(std::string_view resourcePath) {
    return loadWith(resourcePath, [](AssetDatabase& db, const std::string& path, ContentErrors& errors) {
        return db.loadData(path, errors);
    });
}

// loadWith returns Result{} when no database is open and tests !loaded, so Asset must be
// default-constructible and testable as a bool.
AssetDatabase::Asset Resources::load(std::string_view resourcePath) {
    return loadWith(resourcePath, [](AssetDatabase& db, const std::string& path, ContentErrors& errors) {
        return db.load(path, errors);
    });
}

}  // namespace anvil
