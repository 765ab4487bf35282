// ProceedLevelLoad: the station's hand-off to the level. It sits on the game root's object and
// serves every station in turn: 5 s after a station's match it removes the station and asks the
// root (through IGameRoot, injected) to load the level.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/transient.h"
#include "framework/inject/inject.h"

namespace Korvel {
class IGameRoot;
}

namespace Korvel::FpsEngine::ECS {

class MergeController;

class ProceedLevelLoad : public anvil::Component {
    ANVIL_COMPONENT(ProceedLevelLoad)
public:
    static constexpr float kHandOffDelay = 5.0f;

    static void reflect(anvil::TypeBuilder<ProceedLevelLoad>&) {}
    static void InjectMembers(Hivekit::Inject::InjectTable<ProceedLevelLoad>& t);

    Korvel::IGameRoot* GetGame() const { return _game.get(); }
    void SetGame(Korvel::IGameRoot* aGame) { _game = aGame; }

    void Init(MergeController* aMergeController);
    void ContinueLevelLoad();
    MergeController* CurrentMergeController() const { return _mergeController->get(); }

protected:
    void onStart() override;
    void onDisable() override;

private:
    void Unsubscribe();
    anvil::Transient<anvil::Ref<MergeController>> _mergeController;
    anvil::Transient<Korvel::IGameRoot*> _game;
    anvil::Transient<anvil::Subscription> _stageComplete;
};

}  // namespace Korvel::FpsEngine::ECS
