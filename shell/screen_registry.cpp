// The process-wide table of screen-controller makers.
#include "shell/screen_registry.h"

#include <string>
#include <utility>
#include <vector>

namespace Korvel {

namespace {
std::vector<std::pair<std::string, ScreenControllerMaker>>& table() {
    static std::vector<std::pair<std::string, ScreenControllerMaker>> makers;
    return makers;
}
}  // namespace

void RegisterScreenController(std::string_view aName, ScreenControllerMaker aMaker) {
    for (auto& [name, maker] : table())
        if (name == aName) {
            maker = aMaker;
            return;
        }
    table().emplace_back(std::string(aName), aMaker);
}

ScreenControllerMaker FindScreenController(std::string_view aName) {
    for (const auto& [name, maker] : table())
        if (name == aName) return maker;
    return nullptr;
}

}  // namespace Korvel
