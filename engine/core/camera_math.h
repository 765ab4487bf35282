// Camera math: perspective projection, rays through screen points, world to viewport and screen.
// Viewport points run from (0, 0) at the bottom-left to (1, 1) at the top-right; their z is the
// distance in front of the camera. Screen points are the same in pixels.
#pragma once

#include "engine/core/math.h"

namespace anvil {

struct Ray {
    Vec3 origin{0.0f};
    Vec3 direction{0, 0, 1};
    Vec3 point(float distance) const { return origin + direction * distance; }
};

struct CameraView {
    Vec3 position{0.0f};
    Quat rotation{1, 0, 0, 0};
    float fieldOfView = 60;  // vertical, degrees
    float nearClip = 0.3f;
    float farClip = 1000;
    Vec2 screenSize{414, 896};
    bool orthographic = false;
    float orthographicSize = 5;  // half the view height

    float aspect() const { return screenSize.y > 0 ? screenSize.x / screenSize.y : 1.0f; }
    Mat4 view() const;
    Mat4 projection() const;
    Mat4 viewProjection() const { return projection() * view(); }

    Ray viewportPointToRay(Vec2 viewport) const;
    Ray screenPointToRay(Vec2 screen) const { return viewportPointToRay(screenToViewport(screen)); }
    Vec3 worldToViewportPoint(Vec3 world) const;
    Vec3 worldToScreenPoint(Vec3 world) const;
    // z of the argument is the distance in front of the camera.
    Vec3 viewportToWorldPoint(Vec3 viewport) const;
    Vec3 screenToWorldPoint(Vec3 screen) const;
    Vec2 screenToViewport(Vec2 s) const { return {s.x / screenSize.x, s.y / screenSize.y}; }
    Vec2 viewportToScreen(Vec2 v) const { return {v.x * screenSize.x, v.y * screenSize.y}; }
};

}  // namespace anvil
