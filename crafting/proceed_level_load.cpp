#include "crafting/proceed_level_load.h"

#include "crafting/internal/delayed.h"
#include "crafting/merge.h"
#include "engine/core/engine.h"
#include "framework/log/a.h"
#include "shell/game_root.h"

namespace Korvel::FpsEngine::ECS {

void ProceedLevelLoad::onStart() {
    if (!_game.get()) Hivekit::Inject::HiveInject::Inject(*this);
}

void ProceedLevelLoad::onDisable() {
    Unsubscribe();
}

void ProceedLevelLoad::Unsubscribe() {
    _stageComplete->release();
}

void ProceedLevelLoad::Init(MergeController* aMergeController) {
    // A station replaced before its hand-off must not hand off for the new one.
    Unsubscribe();
    _mergeController = anvil::Ref<MergeController>(aMergeController);
    if (aMergeController)
        _stageComplete =
            aMergeController->CraftingStageComplete->subscribe(this, &ProceedLevelLoad::ContinueLevelLoad);
}

void ProceedLevelLoad::ContinueLevelLoad() {
    detail::CallLater(this, kHandOffDelay, [](ProceedLevelLoad& self) {
        if (!self._game.get()) Hivekit::Inject::HiveInject::Inject(self);
        Korvel::IGameRoot* game = self._game.get();
        self.Unsubscribe();
        if (!game) {
            A::Error("No game root to hand the level over to.", "ProceedLevelLoad");
            return;
        }
        if (anvil::GameObject* station = game->ActiveCraftingStation()) self.engine().destroy(*station);
        game->StartLevelLoading();
    });
}

void ProceedLevelLoad::InjectMembers(Hivekit::Inject::InjectTable<ProceedLevelLoad>& t) {
    t.InjectProperty(&ProceedLevelLoad::SetGame);
}

}  // namespace Korvel::FpsEngine::ECS
