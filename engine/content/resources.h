// Resources: run-time loads of templates and data assets by resource path, relative to the
// asset root's resources/ folder ("UI/LobbyView/LobbyView" → assets/resources/UI/LobbyView/
// LobbyView.json). Cached by the current AssetDatabase; failures are logged and return null.
// Main thread (it logs); loader-thread code uses AssetDatabase directly.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/content/asset_database.h"

namespace anvil {

class Resources {
public:
    static constexpr std::string_view kFolder = "resources";

    // "resources/" + resourcePath.
    static std::string assetPath(std::string_view resourcePath);

    static std::shared_ptr<GameObject> loadTemplate(std::string_view resourcePath);
    static std::shared_ptr<DataAsset> loadData(std::string_view resourcePath);
    template <class T>
    static std::shared_ptr<T> loadData(std::string_view resourcePath) {
        return loadWith(resourcePath, [](AssetDatabase& db, const std::string& path, ContentErrors& errors) {
            return db.loadData<T>(path, errors);
        });
    }
    // Whichever the file holds.
    static AssetDatabase::Asset load(std::string_view resourcePath);

private:
    // Every load: the current database, the asset path, and the errors (or warnings) logged.
    template <class Load>
    static auto loadWith(std::string_view resourcePath, Load&& load) {
        using Result =
            decltype(load(std::declval<AssetDatabase&>(), std::string(), std::declval<ContentErrors&>()));
        AssetDatabase* db = database(resourcePath);
        if (!db) return Result{};
        ContentErrors errors;
        Result loaded = load(*db, assetPath(resourcePath), errors);
        if (!loaded)
            report(resourcePath, errors);
        else
            warn(resourcePath, errors);
        return loaded;
    }
    static AssetDatabase* database(std::string_view resourcePath);
    static void report(std::string_view resourcePath, const ContentErrors& errors);
    // The warnings of a load that went through (values clamped into their limits).
    static void warn(std::string_view resourcePath, const ContentErrors& errors);
};

}  // namespace anvil
