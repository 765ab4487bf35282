// Vector, quaternion and matrix types of the engine, and the Euler-angle convention.
// World space is Y up, +Z forward, +X right (left-handed); Euler angles are degrees applied Z, then X, then
// Y.
#pragma once

#define GLM_FORCE_SILENT_WARNINGS
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace anvil {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    bool operator==(const Color&) const = default;
    Vec4 toVec4() const { return {r, g, b, a}; }
    static Color fromVec4(Vec4 v) { return {v.x, v.y, v.z, v.w}; }
    static Color lerp(const Color& a, const Color& b, float t);
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
};

namespace math {
constexpr float kDeg2Rad = 0.017453292519943295f;
constexpr float kRad2Deg = 57.29577951308232f;

inline Vec3 forward() {
    return {0, 0, 1};
}
inline Vec3 up() {
    return {0, 1, 0};
}
inline Vec3 right() {
    return {1, 0, 0};
}
inline Quat identity() {
    return Quat(1, 0, 0, 0);
}

// Euler angles in degrees, applied around Z, then X, then Y.
Quat fromEuler(Vec3 degrees);
// Inverse of fromEuler; each angle in [0, 360).
Vec3 toEuler(Quat q);
// Rotation whose forward is `forward` and whose up is as close to `up` as possible.
Quat lookRotation(Vec3 forward, Vec3 up = {0, 1, 0});
Quat angleAxis(float degrees, Vec3 axis);
float angle(Quat a, Quat b);  // degrees between two rotations
float repeat(float t, float length);
float deltaAngle(float current, float target);  // shortest signed difference in degrees
bool nearlyEqual(float a, float b, float eps = 1e-5f);
Mat4 trs(Vec3 position, Quat rotation, Vec3 scale);
}  // namespace math

}  // namespace anvil
