// The template mark of a scene object: which template's copy it is the root of. Interned, so a
// mark costs one pointer an object and copying it costs nothing.
#include <algorithm>
#include <mutex>
#include <set>

#include "engine/core/game_object.h"

namespace anvil {

namespace {
const std::string kNoTemplate;
}

const std::string& GameObject::templatePath() const {
    return templatePath_ ? *templatePath_ : kNoTemplate;
}

void GameObject::setTemplatePath(std::string_view path) {
    if (path.empty()) {
        templatePath_ = nullptr;
        return;
    }
    // Loader threads mark the templates they build.
    static std::mutex mutex;
    static std::set<std::string, std::less<>> names;
    std::lock_guard lock(mutex);
    auto it = names.find(path);
    if (it == names.end()) it = names.emplace(path).first;
    templatePath_ = &*it;
}

void GameObject::takeChild(GameObject& child) {
    if (engine_) return;  // in the world, objects go through Engine::destroy
    auto& list = transform_.children_;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == &child; });
    if (it != list.end()) list.erase(it);
}

void GameObject::takeComponent(Component& component) {
    if (engine_) return;
    auto it = std::find_if(components_.begin(), components_.end(),
                           [&](const auto& c) { return c.get() == &component; });
    if (it != components_.end()) components_.erase(it);
}

}  // namespace anvil
