// Pointer notifications. Components on an object whose widget takes input implement
// UIPointerHandler; the UI camera calls them for the pointer that hit the widget. While a
// notification is delivered, UICamera::currentTouch() tells which pointer caused it.
#pragma once

#include <climits>

#include "engine/core/math.h"

namespace anvil {

class GameObject;

constexpr int kNoPointer = INT_MIN;

class UIPointerHandler {
public:
    virtual ~UIPointerHandler() = default;
    // The pointer came over the widget (true) or left it (false).
    virtual void onPointerHover(bool /*over*/) {}
    // Pressed on the widget (true); released after a press on it (false), wherever it is.
    virtual void onPointerPress(bool /*down*/) {}
    // Released on the widget it pressed, without having moved beyond the drag threshold.
    virtual void onPointerClick() {}
    // Movement since the last notification, in screen pixels, while pressed on the widget.
    virtual void onPointerDrag(Vec2 /*deltaPixels*/) {}
};

// The pointer whose notification is being delivered.
struct UITouch {
    int id = kNoPointer;
    Vec2 position{0.0f};       // pixels, bottom-left origin
    Vec2 pressPosition{0.0f};  // where it went down
    Vec2 delta{0.0f};          // movement of this notification (drags), pixels
    GameObject* pressed = nullptr;
    GameObject* hovered = nullptr;
};

}  // namespace anvil
