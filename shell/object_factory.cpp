// ObjectFactory: instantiating views and objects from resource templates.
#include "shell/object_factory.h"

#include "engine/content/asset_database.h"
#include "engine/content/content_error.h"
#include "engine/core/engine.h"
#include "framework/log/a.h"

namespace Korvel {

anvil::GameObject* ObjectFactory::Instantiate(const std::string& aPrefabPath, anvil::Transform* aParent) {
    anvil::AssetDatabase* assets = anvil::AssetDatabase::currentOrNull();
    std::shared_ptr<anvil::GameObject> templ;
    anvil::ContentErrors errors;
    if (assets) templ = assets->loadTemplate("resources/" + aPrefabPath, errors);
    if (!templ) {
        std::string why = assets ? anvil::joinErrors(errors) : std::string("no asset database");
        A::Assert(true, "Can't create `" + aPrefabPath + "` from the resources: " + why, "ObjectFactory");
        return nullptr;
    }
    // A load that went through with values mended (clamped into their limits, a missing font)
    // says so, naming the file and the field, once per file.
    for (const auto& e : errors)
        if (e.warning) A::Warning(e.text(), "ObjectFactory");
    anvil::Engine* engine = anvil::Engine::currentOrNull();
    if (!engine) {
        A::Assert(true, "Can't create `" + aPrefabPath + "`: no engine is running.", "ObjectFactory");
        return nullptr;
    }
    return &engine->instantiate(*templ, aParent, false);
}

}  // namespace Korvel
