// FlowStartup: the stand-in game root that loads and advances the levels.
#include "levels/flow_startup.h"

#include "engine/core/engine.h"
#include "engine/ui/camera.h"
#include "engine/ui/root.h"
#include "frame/menu.h"
#include "framework/core/hive_engine.h"
#include "framework/log/a.h"
#include "levels/level_manager.h"
#include "levels/resize_screen_handler.h"
#include "levels/transition_controller.h"

namespace Korvel {

using Hivekit::Core::HiveEngine;

void FlowStartup::Configure(Hivekit::Inject::IInjectContainer& aContainer) {
    if (auto* root = engine().findObjectOfType<anvil::UIRoot>(true)) aContainer.RegisterSingleton(*root);
    if (auto* camera = engine().findObjectOfType<anvil::UICamera>(true))
        aContainer.RegisterSingleton(*camera);
    _levelManager = getComponent<LevelManager>();
    if (_levelManager) aContainer.RegisterSingleton(*_levelManager);
    if (auto* resize = getComponent<ResizeScreenHandler>()) aContainer.RegisterSingleton(*resize);
}

void FlowStartup::onStart() {
    A::verbosity = Verbosity::Verbose;  // the game root's logging set-up
    A::stripHtmlTags = true;
    engine().time().setTargetFrameRate(60);
    Menu& menu = HiveEngine::Add<Menu>(0);
    _transition = &menu.Create<TransitionController>();
    A::Assert(_levelManager == nullptr, "FlowStartup needs the LevelManager on its object.", "FlowStartup");
    LoadFirst();
}

void FlowStartup::onDestroy() {
    if (Menu* menu = HiveEngine::Get<Menu>()) {
        menu->DestroyController<TransitionController>();
        HiveEngine::Remove(*menu);
    }
}

void FlowStartup::LoadFirst() {
    if (!_levelManager) return;
    _level = _levelManager->TotalLevels() > 0 ? firstLevel % _levelManager->TotalLevels() : 0;
    _busy = true;
    _transition->ShowImmediately().ShowPreloaderImmediately(true);
    _levelManager->OnLoaded([this] { LevelIn(); }).LoadLevel(_level);
}

void FlowStartup::Advance() {
    if (!_levelManager || _busy || _levelManager->TotalLevels() == 0) return;
    _busy = true;
    _level = (_level + 1) % _levelManager->TotalLevels();
    // Cover, unload the current level and load the next one behind the cover, then uncover.
    _transition->ShowPreloaderImmediately(true);
    _transition
        ->OnShowComplete([this] {
            _levelManager->OnLoaded([this] { LevelIn(); });
            _levelManager->UnloadCurrentAndLoad(_level);
        })
        .Show(0);
}

void FlowStartup::LevelIn() {
    _transition->Hide();
    _busy = false;
    _idle = 0;
    A::Log("Level " + std::to_string(_level + 1) + " (" + _levelManager->LastScene() + ") is in.",
           "FlowStartup");
}

void FlowStartup::onUpdate() {
    HiveEngine::Execute();
    const auto& input = engine().input();
    if (input.primaryWentDown()) {
        _pressed = true;
        Advance();
        return;
    }
    if (_busy || _pressed || advanceEverySeconds <= 0) return;
    _idle += engine().time().deltaTime();
    if (_idle >= advanceEverySeconds) Advance();
}

void FlowStartup::onFixedUpdate() {
    HiveEngine::ExecuteFixed();
}

}  // namespace Korvel
