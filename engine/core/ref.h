// Ref<T>: a weak handle to a scene object, a transform or a component. It reads as empty once the
// target has been destroyed, so nothing that is not the owner ever holds a dangling pointer.
#pragma once

#include <memory>
#include <type_traits>
#include <unordered_map>

namespace anvil {

class GameObject;
class Transform;
class Component;

// Every object and component owns one of these; handles watch it.
using LifeToken = std::shared_ptr<const char>;

// Old-to-new pointers of one instantiation, used to point copied references at the copies.
struct RefRemap {
    std::unordered_map<const GameObject*, GameObject*> objects;
    std::unordered_map<const Component*, Component*> components;
    GameObject* find(const GameObject* old) const {
        auto it = objects.find(old);
        return it == objects.end() ? nullptr : it->second;
    }
    Component* find(const Component* old) const {
        auto it = components.find(old);
        return it == components.end() ? nullptr : it->second;
    }
};

namespace detail {
const LifeToken& lifeTokenOf(const GameObject* o);
const LifeToken& lifeTokenOf(const Transform* t);
const LifeToken& lifeTokenOf(const Component* c);
GameObject* ownerOf(const Transform* t);
Transform* transformOf(GameObject* o);
}  // namespace detail

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) { reset(target); }
    Ref(T& target) { reset(&target); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) {
        reset(other.get());
    }

    void reset(T* target = nullptr) {
        ptr_ = target;
        if (target)
            token_ = detail::lifeTokenOf(target);
        else
            token_.reset();
    }

    T* get() const { return token_.expired() ? nullptr : ptr_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool alive() const { return get() != nullptr; }
    // True when the handle pointed at something once, whether or not it still lives.
    bool wasSet() const { return ptr_ != nullptr; }
    // Identity as last set, for maps and remapping; never dereference it.
    const void* address() const { return ptr_; }

    bool operator==(const Ref& other) const { return get() == other.get(); }
    bool operator==(const T* other) const { return get() == other; }

    // Points the handle at the copy of its target when the target was part of the copied tree.
    void remap(const RefRemap& map) {
        if (!ptr_ || token_.expired()) return;
        if constexpr (std::is_base_of_v<Component, T>) {
            if (Component* c = map.find(static_cast<const Component*>(ptr_))) reset(static_cast<T*>(c));
        } else if constexpr (std::is_same_v<T, GameObject>) {
            if (GameObject* o = map.find(ptr_)) reset(o);
        } else if constexpr (std::is_same_v<T, Transform>) {
            if (GameObject* o = map.find(detail::ownerOf(ptr_))) reset(detail::transformOf(o));
        }
    }

private:
    T* ptr_ = nullptr;
    std::weak_ptr<const char> token_;
};

}  // namespace anvil
