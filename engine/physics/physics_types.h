// Value types of the physics layer: force modes, query options, ray hits and collision reports.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/math.h"

namespace anvil {

class Collider;
class Rigidbody;

// How a force or torque changes a body's motion.
enum class ForceMode {
    Force,           // continuous, over the step, scaled by mass (newtons)
    Acceleration,    // continuous, over the step, mass ignored (m/s^2)
    Impulse,         // at once, scaled by mass (N s)
    VelocityChange,  // at once, mass ignored (m/s)
};
inline const EnumInfo& reflectEnum(ForceMode) {
    return enumNames<ForceMode>("ForceMode", {{"Force", ForceMode::Force},
                                              {"Acceleration", ForceMode::Acceleration},
                                              {"Impulse", ForceMode::Impulse},
                                              {"VelocityChange", ForceMode::VelocityChange}});
}

// Whether a query sees trigger colliders.
enum class QueryTriggers { Collide, Ignore };

struct RaycastHit {
    Vec3 point{0.0f};
    Vec3 normal{0.0f};
    float distance = 0;
    Collider* collider = nullptr;
    Rigidbody* rigidbody() const;
};

// What a collider learns about a new contact: the other collider, where and how hard.
struct Collision {
    Collider* collider = nullptr;    // the other collider
    Rigidbody* rigidbody = nullptr;  // the other collider's body, or null for a static collider
    Vec3 point{0.0f};                // a contact point in world space
    Vec3 normal{0.0f};               // from the other collider towards the receiver
    Vec3 relativeVelocity{0.0f};     // the other's velocity minus the receiver's, at contact
};

}  // namespace anvil
