// Transform: local and world pose, parenting and the ordered children.
#include "engine/core/transform.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace anvil {

Transform::Transform(GameObject& owner) : owner_(&owner) {}
Transform::~Transform() = default;

Vec3 Transform::position() const {
    return parent_ ? Vec3(parent_->localToWorldMatrix() * Vec4(localPosition_, 1.0f)) : localPosition_;
}

void Transform::setPosition(Vec3 p) {
    localPosition_ = parent_ ? Vec3(parent_->worldToLocalMatrix() * Vec4(p, 1.0f)) : p;
}

Quat Transform::rotation() const {
    return parent_ ? parent_->rotation() * localRotation_ : localRotation_;
}

void Transform::setRotation(Quat q) {
    localRotation_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * q : q);
}

Vec3 Transform::lossyScale() const {
    return parent_ ? parent_->lossyScale() * localScale_ : localScale_;
}

Mat4 Transform::localToWorldMatrix() const {
    return parent_ ? parent_->localToWorldMatrix() * localMatrix() : localMatrix();
}

Mat4 Transform::worldToLocalMatrix() const {
    return glm::inverse(localToWorldMatrix());
}

Vec3 Transform::transformPoint(Vec3 p) const {
    return Vec3(localToWorldMatrix() * Vec4(p, 1.0f));
}
Vec3 Transform::inverseTransformPoint(Vec3 p) const {
    return Vec3(worldToLocalMatrix() * Vec4(p, 1.0f));
}
Vec3 Transform::transformDirection(Vec3 d) const {
    return rotation() * d;
}
Vec3 Transform::inverseTransformDirection(Vec3 d) const {
    return glm::inverse(rotation()) * d;
}
Vec3 Transform::transformVector(Vec3 v) const {
    return Vec3(localToWorldMatrix() * Vec4(v, 0.0f));
}
Vec3 Transform::inverseTransformVector(Vec3 v) const {
    return Vec3(worldToLocalMatrix() * Vec4(v, 0.0f));
}

void Transform::lookAt(Vec3 target, Vec3 worldUp) {
    Vec3 d = target - position();
    if (glm::length(d) < 1e-7f) return;
    setRotation(math::lookRotation(d, worldUp));
}

void Transform::translate(Vec3 delta, Space space) {
    if (space == Space::Self)
        setPosition(position() + transformDirection(delta));
    else
        setPosition(position() + delta);
}

void Transform::rotate(Vec3 euler, Space space) {
    Quat q = math::fromEuler(euler);
    if (space == Space::Self)
        localRotation_ = glm::normalize(localRotation_ * q);
    else
        setRotation(q * rotation());
}

void Transform::rotateAround(Vec3 point, Vec3 axis, float degrees) {
    Quat q = math::angleAxis(degrees, axis);
    setPosition(point + q * (position() - point));
    setRotation(q * rotation());
}

Transform& Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return *t;
}

Transform& Transform::child(std::size_t index) const {
    return children_.at(index)->transform();
}

Transform* Transform::find(std::string_view path) const {
    const Transform* t = this;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        const Transform* next = nullptr;
        for (auto& c : t->children_)
            if (c->name() == part) {
                next = &c->transform();
                break;
            }
        if (!next) return nullptr;
        t = next;
    }
    return const_cast<Transform*>(t);
}

bool Transform::isChildOf(const Transform& ancestor) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == &ancestor) return true;
    return false;
}

void Transform::setParent(Transform* newParent, bool worldPositionStays) {
    GameObject& self = *owner_;
    if (newParent == parent_) return;
    if (newParent && newParent->isChildOf(*this)) {
        Log::error("cannot move " + self.path() + " under its own descendant " +
                   newParent->gameObject().path());
        return;
    }
    Engine* engine = self.engine();
    if (newParent && (newParent->gameObject().engine() != engine)) {
        Log::error("cannot move " + self.path() + " between the world and a detached tree");
        return;
    }
    Vec3 wp = position();
    Quat wr = rotation();
    Vec3 ws = lossyScale();
    bool wasActive = self.activeInHierarchy();
    if (engine) {
        auto owned = engine->takeFromOwner(self);
        engine->placeUnder(std::move(owned), newParent, self.scene());
    } else {
        if (!parent_ || !newParent) {
            Log::error("a detached tree's root cannot be re-parented: " + self.path());
            return;
        }
        auto& siblings = parent_->children_;
        auto it = std::find_if(siblings.begin(), siblings.end(), [&](auto& p) { return p.get() == &self; });
        auto owned = std::move(*it);
        siblings.erase(it);
        owned->transform_.parent_ = newParent;
        newParent->children_.push_back(std::move(owned));
    }
    if (worldPositionStays) {
        setPosition(wp);
        setRotation(wr);
        Vec3 ps = parent_ ? parent_->lossyScale() : Vec3(1.0f);
        localScale_ =
            Vec3(ps.x != 0 ? ws.x / ps.x : 0, ps.y != 0 ? ws.y / ps.y : 0, ps.z != 0 ? ws.z / ps.z : 0);
    }
    if (engine) engine->onReparented(self, wasActive);
}

int Transform::siblingIndex() const {
    if (parent_) {
        auto& s = parent_->children_;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i].get() == owner_) return int(i);
        return -1;
    }
    if (Engine* e = owner_->engine()) {
        auto roots = e->roots(owner_->scene());
        for (std::size_t i = 0; i < roots.size(); ++i)
            if (roots[i] == owner_) return int(i);
    }
    return 0;
}

void Transform::setSiblingIndex(int index) {
    Engine* e = owner_->engine();
    if (!parent_) {
        if (e) e->moveRoot(*owner_, index);
        return;
    }
    auto& s = parent_->children_;
    auto it = std::find_if(s.begin(), s.end(), [&](auto& p) { return p.get() == owner_; });
    auto owned = std::move(*it);
    s.erase(it);
    std::size_t at = std::min<std::size_t>(std::size_t(std::max(index, 0)), s.size());
    s.insert(s.begin() + std::ptrdiff_t(at), std::move(owned));
    if (e) e->markHooksDirty();
}

void Transform::detachChildren() {
    while (!children_.empty()) children_.back()->transform().setParent(nullptr, true);
}

}  // namespace anvil
