// Transform: the pose of a scene object relative to its parent, and the ordered list of its
// children (which it owns).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/math.h"

namespace anvil {

class GameObject;

enum class Space { World, Self };

class Transform {
public:
    // Out of line: constructing the children list needs the whole GameObject, which this header only names.
    explicit Transform(GameObject& owner);
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
    ~Transform();

    GameObject& gameObject() const { return *owner_; }

    // Local pose.
    Vec3 localPosition() const { return localPosition_; }
    void setLocalPosition(Vec3 p) { localPosition_ = p; }
    Quat localRotation() const { return localRotation_; }
    void setLocalRotation(Quat q) { localRotation_ = glm::normalize(q); }
    Vec3 localEulerAngles() const { return math::toEuler(localRotation_); }
    void setLocalEulerAngles(Vec3 degrees) { localRotation_ = math::fromEuler(degrees); }
    Vec3 localScale() const { return localScale_; }
    void setLocalScale(Vec3 s) { localScale_ = s; }

    // World pose.
    Vec3 position() const;
    void setPosition(Vec3 p);
    Quat rotation() const;
    void setRotation(Quat q);
    Vec3 eulerAngles() const { return math::toEuler(rotation()); }
    void setEulerAngles(Vec3 degrees) { setRotation(math::fromEuler(degrees)); }
    Vec3 lossyScale() const;
    void setPositionAndRotation(Vec3 p, Quat q) {
        setPosition(p);
        setRotation(q);
    }

    Mat4 localMatrix() const { return math::trs(localPosition_, localRotation_, localScale_); }
    Mat4 localToWorldMatrix() const;
    Mat4 worldToLocalMatrix() const;

    Vec3 forward() const { return rotation() * Vec3(0, 0, 1); }
    Vec3 up() const { return rotation() * Vec3(0, 1, 0); }
    Vec3 right() const { return rotation() * Vec3(1, 0, 0); }
    // Turns the object so its forward is `f` (world space).
    void setForward(Vec3 f) { setRotation(math::lookRotation(f, Vec3(0, 1, 0))); }

    Vec3 transformPoint(Vec3 p) const;         // local to world, with scale
    Vec3 inverseTransformPoint(Vec3 p) const;  // world to local
    Vec3 transformDirection(Vec3 d) const;     // rotation only
    Vec3 inverseTransformDirection(Vec3 d) const;
    Vec3 transformVector(Vec3 v) const;  // rotation and scale
    Vec3 inverseTransformVector(Vec3 v) const;

    void lookAt(Vec3 worldTarget, Vec3 worldUp = Vec3(0, 1, 0));
    void lookAt(const Transform& target, Vec3 worldUp = Vec3(0, 1, 0)) { lookAt(target.position(), worldUp); }
    void translate(Vec3 delta, Space space = Space::Self);
    void rotate(Vec3 eulerDegrees, Space space = Space::Self);
    void rotateAround(Vec3 point, Vec3 axis, float degrees);

    // Hierarchy.
    Transform* parent() const { return parent_; }
    Transform& root();
    // Moves this object under `parent` (null: to the scene's roots). With worldPositionStays the
    // world pose is kept; otherwise the local pose is kept.
    void setParent(Transform* parent, bool worldPositionStays = true);
    std::size_t childCount() const { return children_.size(); }
    Transform& child(std::size_t index) const;
    // Finds a descendant by a relative path of names ("Arm/Hand").
    Transform* find(std::string_view path) const;
    bool isChildOf(const Transform& ancestor) const;  // true for itself too
    int siblingIndex() const;
    void setSiblingIndex(int index);
    void setAsFirstSibling() { setSiblingIndex(0); }
    void setAsLastSibling() { setSiblingIndex(1 << 30); }
    void detachChildren();

private:
    friend class GameObject;
    friend class Engine;
    GameObject* owner_;
    Transform* parent_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    Vec3 localPosition_{0.0f};
    Quat localRotation_{1, 0, 0, 0};
    Vec3 localScale_{1.0f};
};

}  // namespace anvil
