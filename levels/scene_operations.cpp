#include "levels/scene_operations.h"

#include "engine/core/log.h"

namespace Korvel {

std::shared_ptr<ISceneOperations> makeEngineSceneOperations(anvil::Engine&) {
    // Wired to the content layer's scene manager once it is in the build.
    anvil::Log::error("LevelLoader: the engine has no scene manager");
    return nullptr;
}

}  // namespace Korvel
