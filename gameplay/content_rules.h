// Content rules for level scenes, run by tools/validate-content: a scene that holds level gameplay
// (a level state, a route, enemies or a finish) must hold what the gameplay needs to be played.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/content/content_error.h"
#include "engine/core/game_object.h"

namespace Korvel {

// Registers CheckLevelScene with the global content checks (once).
void RegisterLevelContentRules();
void CheckLevelScene(const std::string& aFile, const std::vector<std::unique_ptr<anvil::GameObject>>& aRoots,
                     anvil::ContentErrors& aErrors);

}  // namespace Korvel
