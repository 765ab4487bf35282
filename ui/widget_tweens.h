// Tween helpers for UI widgets: fade, move and scale. Each builds a tween through a getter and a
// setter of the property and returns the handle, so the caller adds ease, delay and callbacks and
// keeps the handle to kill it. No ease or delay is set here: the tweening defaults apply.
// Position and scale are the local position and scale of the target's own transform. The tween
// is tied to the target, so it stops without touching a target that has been destroyed.
#pragma once

#include "engine/core/math.h"
#include "engine/tween/tween.h"

namespace anvil {
class UIWidget;
}  // namespace anvil

namespace Korvel {

class UIButtonTrigger;

class UIWidgetExtension {
public:
    static anvil::Tween DoAlpha(anvil::UIWidget& aTarget, float aAlpha, float aDuration);
    static anvil::Tween DoAlpha(anvil::UIWidget& aTarget, float aFromAlpha, float aToAlpha, float aDuration);
    static anvil::Tween DoPosition(anvil::UIWidget& aTarget, anvil::Vec3 aPosition, float aDuration);
    static anvil::Tween DoPosition(anvil::UIWidget& aTarget, anvil::Vec3 aFromPosition,
                                   anvil::Vec3 aToPosition, float aDuration);
    static anvil::Tween DoScale(anvil::UIWidget& aTarget, anvil::Vec3 aScale, float aDuration);
    static anvil::Tween DoScale(anvil::UIWidget& aTarget, anvil::Vec3 aFromScale, anvil::Vec3 aToScale,
                                float aDuration);
};

// Sprites and labels are widgets: their helpers are the widget's, under their own names.
class UISpriteExtension : public UIWidgetExtension {};
class UILabelExtension : public UIWidgetExtension {};

class UIButtonTriggerExtension {
public:
    static anvil::Tween DoAlpha(UIButtonTrigger& aTarget, float aAlpha, float aDuration);
    static anvil::Tween DoAlpha(UIButtonTrigger& aTarget, float aFromAlpha, float aToAlpha, float aDuration);
    static anvil::Tween DoPosition(UIButtonTrigger& aTarget, anvil::Vec3 aPosition, float aDuration);
    static anvil::Tween DoPosition(UIButtonTrigger& aTarget, anvil::Vec3 aFromPosition,
                                   anvil::Vec3 aToPosition, float aDuration);
    static anvil::Tween DoScale(UIButtonTrigger& aTarget, anvil::Vec3 aScale, float aDuration);
    static anvil::Tween DoScale(UIButtonTrigger& aTarget, anvil::Vec3 aFromScale, anvil::Vec3 aToScale,
                                float aDuration);
};

}  // namespace Korvel
