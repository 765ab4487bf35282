// Tween shortcuts for UI widgets: alpha, colour and scale of a widget, a panel's alpha, a sprite's
// fill amount and a slider's value. Each tween is tied to the component's life and found by
// tween::killAll(component); it reads its start value when it starts.
#pragma once

#include "engine/tween/tweens.h"

namespace anvil {
class UIWidget;
class UIPanel;
class UISprite;
class UISlider;
}  // namespace anvil

namespace anvil::tween {

Tween fade(UIWidget& w, float endAlpha, float duration);
Tween fade(UIPanel& p, float endAlpha, float duration);
// Colour including alpha.
Tween color(UIWidget& w, Color end, float duration);
// The widget transform's local scale.
Tween scale(UIWidget& w, Vec3 end, float duration);
Tween fillAmount(UISprite& s, float end, float duration);
Tween value(UISlider& s, float end, float duration);

}  // namespace anvil::tween
