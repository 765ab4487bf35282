// Euler-angle conversions and the math helpers of the engine's types.
#include "engine/core/math.h"

#include <cmath>

namespace anvil {

Color Color::lerp(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

namespace math {

Quat angleAxis(float degrees, Vec3 axis) {
    return glm::angleAxis(degrees * kDeg2Rad, glm::normalize(axis));
}

Quat fromEuler(Vec3 d) {
    return angleAxis(d.y, {0, 1, 0}) * angleAxis(d.x, {1, 0, 0}) * angleAxis(d.z, {0, 0, 1});
}

float repeat(float t, float length) {
    return t - std::floor(t / length) * length;
}

static float wrap360(float deg) {
    float r = repeat(deg, 360.0f);
    return r >= 360.0f - 1e-4f ? 0.0f : r;
}

Vec3 toEuler(Quat q) {
    // Rotation matrix of Y * X * Z; recover X from m[2][1] (row 1, column 2 in row-major terms).
    q = glm::normalize(q);
    Mat4 m = glm::mat4_cast(q);
    // glm is column-major: m[col][row].
    float sx = -m[2][1];
    sx = std::fmax(-1.0f, std::fmin(1.0f, sx));
    float x = std::asin(sx);
    float y, z;
    if (std::fabs(sx) < 0.99999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: fold Z into Y.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.0f;
    }
    return {wrap360(x * kRad2Deg), wrap360(y * kRad2Deg), wrap360(z * kRad2Deg)};
}

Quat lookRotation(Vec3 f, Vec3 u) {
    float len = glm::length(f);
    if (len < 1e-8f) return identity();
    f /= len;
    Vec3 r = glm::cross(u, f);
    if (glm::length(r) < 1e-6f) {
        // Forward parallel to up: pick any perpendicular right.
        r = glm::cross(std::fabs(f.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0), f);
    }
    r = glm::normalize(r);
    Vec3 nu = glm::cross(f, r);
    glm::mat3 m(r, nu, f);  // columns: right, up, forward
    return glm::normalize(glm::quat_cast(m));
}

float angle(Quat a, Quat b) {
    float d = std::fabs(glm::dot(glm::normalize(a), glm::normalize(b)));
    d = std::fmin(1.0f, d);
    return 2.0f * std::acos(d) * kRad2Deg;
}

float deltaAngle(float current, float target) {
    float d = repeat(target - current, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    return d;
}

bool nearlyEqual(float a, float b, float eps) {
    return std::fabs(a - b) <= eps;
}

Mat4 trs(Vec3 p, Quat r, Vec3 s) {
    Mat4 m = glm::mat4_cast(r);
    m[0] *= s.x;
    m[1] *= s.y;
    m[2] *= s.z;
    m[3] = Vec4(p, 1.0f);
    return m;
}

}  // namespace math
}  // namespace anvil
