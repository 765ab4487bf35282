// FlowStartup: TEMPORARY stand-in for the game root, until the game root lands and replaces it.
// It registers the singletons the screen controllers ask for, adds the menu to the systems
// engine, creates the transition controller, covers the screen and loads the first level; then it
// moves to the next level on each press, or every `advanceEverySeconds` when nothing presses
// (the headless run). It drives the systems engine every frame and physics step meanwhile.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/transient.h"
#include "framework/inject/inject.h"

namespace Korvel {

class LevelManager;
class TransitionController;

class FlowStartup : public Hivekit::Inject::HiveAbstractBootstrapper {
    ANVIL_COMPONENT(FlowStartup)
public:
    FlowStartup() = default;
    FlowStartup(const FlowStartup&) = default;

    static void reflect(anvil::TypeBuilder<FlowStartup>& t) {
        t.field("advanceEverySeconds", &FlowStartup::advanceEverySeconds);
        t.field("firstLevel", &FlowStartup::firstLevel);
    }

    // Configured. 0 or less: only presses advance.
    float advanceEverySeconds = 4;
    std::int32_t firstLevel = 0;

    void Configure(Hivekit::Inject::IInjectContainer& aContainer) override;

    int CurrentLevel() const { return _level; }
    bool Busy() const { return _busy; }

protected:
    void onStart() override;
    void onUpdate() override;
    void onFixedUpdate() override;
    void onDestroy() override;

private:
    void LoadFirst();
    void Advance();
    void LevelIn();

    // Run-time: a copy starts its own run.
    anvil::Transient<LevelManager*> _levelManager;
    anvil::Transient<TransitionController*> _transition;
    anvil::Transient<int> _level;
    anvil::Transient<bool> _busy;
    anvil::Transient<float> _idle;
    anvil::Transient<bool> _pressed;  // a press has been seen: presses advance from then on
};

}  // namespace Korvel
