// Projection, screen rays and world-to-screen conversion for camera views.
#include "engine/core/camera_math.h"

#include <cmath>

namespace anvil {

// Converts between world space, viewport space and pixels for one camera, which looks along its
// local +z with +y up. Both matrices are left-handed with depth mapped to -1..1. The point and ray
// methods skip the matrices and work from rotation, position and half-extents, so a change to the
// projection must be made in them too.
Mat4 CameraView::view() const {
    Vec3 f = rotation * Vec3(0, 0, 1);
    Vec3 u = rotation * Vec3(0, 1, 0);
    return glm::lookAtLH(position, position + f, u);
}

Mat4 CameraView::projection() const {
    if (orthographic) {
        float h = orthographicSize, w = h * aspect();
        return glm::orthoLH_NO(-w, w, -h, h, nearClip, farClip);
    }
    return glm::perspectiveLH_NO(fieldOfView * math::kDeg2Rad, aspect(), nearClip, farClip);
}

Ray CameraView::viewportPointToRay(Vec2 v) const {
    float nx = v.x * 2 - 1, ny = v.y * 2 - 1;
    if (orthographic) {
        float h = orthographicSize, w = h * aspect();
        Vec3 local(nx * w, ny * h, nearClip);
        return {position + rotation * local, rotation * Vec3(0, 0, 1)};
    }
    // Half the view height at distance 1; at 60 degrees it is tan(30°), about 0.577.
    float t = std::tan(fieldOfView * math::kDeg2Rad * 0.5f);
    Vec3 local(nx * t * aspect(), ny * t, 1.0f);
    Vec3 dir = glm::normalize(rotation * local);
    // The unnormalized local has z = 1, so scaling it by nearClip puts the origin on the near
    // plane, not at the camera.
    return {position + rotation * (local * nearClip), dir};
}

Vec3 CameraView::worldToViewportPoint(Vec3 world) const {
    Vec3 local = glm::inverse(rotation) * (world - position);
    if (orthographic) {
        float h = orthographicSize, w = h * aspect();
        return {(local.x / w + 1) * 0.5f, (local.y / h + 1) * 0.5f, local.z};
    }
    float t = std::tan(fieldOfView * math::kDeg2Rad * 0.5f);
    float z = local.z;
    // Keeps the division finite for points level with the camera. The returned z stays unclamped
    // and is negative behind the camera, where x and y come out mirrored.
    float d = std::fabs(z) < 1e-12f ? 1e-12f : z;
    float nx = local.x / (d * t * aspect());
    float ny = local.y / (d * t);
    return {(nx + 1) * 0.5f, (ny + 1) * 0.5f, z};
}

Vec3 CameraView::worldToScreenPoint(Vec3 world) const {
    Vec3 v = worldToViewportPoint(world);
    return {v.x * screenSize.x, v.y * screenSize.y, v.z};
}

Vec3 CameraView::viewportToWorldPoint(Vec3 v) const {
    float nx = v.x * 2 - 1, ny = v.y * 2 - 1;
    Vec3 local;
    if (orthographic) {
        float h = orthographicSize, w = h * aspect();
        local = {nx * w, ny * h, v.z};
    } else {
        float t = std::tan(fieldOfView * math::kDeg2Rad * 0.5f);
        // The half-extents grow with v.z, so at z = 0 every viewport point lands on the camera
        // position.
        local = {nx * t * aspect() * v.z, ny * t * v.z, v.z};
    }
    return position + rotation * local;
}

Vec3 CameraView::screenToWorldPoint(Vec3 s) const {
    return viewportToWorldPoint({s.x / screenSize.x, s.y / screenSize.y, s.z});
}

}  // namespace anvil
