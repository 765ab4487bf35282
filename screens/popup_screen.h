// The steps the debriefing and game-over screens share: a dimmed backdrop, a popup that pops in
// and a top bar that drops in from above the view; hiding runs them back. Each screen keeps its
// tweens in a PopupScreenTweens, so a new show or hide kills the running ones (without completing
// them) before starting its own. Also the fade-out of the screen's one button.
#pragma once

#include <functional>

#include "engine/tween/tween.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"
#include "ui/ui_button_trigger.h"

namespace Korvel {

struct PopupScreenTweens {
    anvil::Tween background, topPosition, topAlpha, popupAlpha, popupScale;
    void KillAll();
};

// The parts a popup screen animates; any of them may be missing (its step is skipped). The top
// bar needs the view's widget, whose height places it.
struct PopupScreenParts {
    anvil::UIWidget* view = nullptr;
    anvil::UISprite* background = nullptr;
    anvil::UIWidget* popup = nullptr;
    anvil::UIWidget* top = nullptr;
};

// Backdrop to half alpha over 0.25 s; popup fades and pops from half size after 0.5 s; top bar
// slides down to rest over 0.5 s and fades in after 0.25 s, then `aTopShown` runs.
void ShowPopupScreen(PopupScreenTweens& aTweens, const PopupScreenParts& aParts,
                     std::function<void()> aTopShown = {});
// Popup fades and shrinks at once, backdrop and top bar leave after 0.25 s; `aHidden` runs when
// the top bar is gone (at once when there is none).
void HidePopupScreen(PopupScreenTweens& aTweens, const PopupScreenParts& aParts,
                     std::function<void()> aHidden);

// Fades the button out over 0.25 s, then deactivates its object.
void FadeOutButton(UIButtonTrigger& aButton);

}  // namespace Korvel
