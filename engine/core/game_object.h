// GameObject: a named node of the scene tree with a transform, a layer, a tag and components.
// An object is either in the world (owned by a scene or a parent there, hooks run) or detached
// (a template or a tree being built; no hooks run until the engine adopts or copies it).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/transform.h"

namespace anvil {

class Engine;
using SceneId = int;

class GameObject {
public:
    explicit GameObject(std::string name = "GameObject");
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;
    ~GameObject();

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void setActive(bool active);

    int layer() const { return layer_; }
    void setLayer(int layer);
    std::string_view layerName() const;
    // Unknown names are logged as errors and leave the layer unchanged.
    void setLayerByName(std::string_view name);
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }
    bool compareTag(std::string_view tag) const { return tag_ == tag; }

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    bool inWorld() const { return engine_ != nullptr; }
    Engine* engine() const { return engine_; }
    SceneId scene() const { return scene_; }
    bool destroyRequested() const { return destroyRequested_; }
    const LifeToken& lifeToken() const { return token_; }

    // The asset path of the template this object is the root of a copy of ("templates/Props/Crate"),
    // empty for objects no template made. Copies keep it, so live reload finds every instance.
    const std::string& templatePath() const;
    void setTemplatePath(std::string_view path);

    // Components.
    template <class T, class... Args>
    T& addComponent(Args&&... args) {
        return static_cast<T&>(addComponent(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    Component& addComponent(std::unique_ptr<Component> component);
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    template <class T>
    T* getComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> getComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // This object and its descendants in hierarchy order (depth first, parents before children).
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const {
        T* found = nullptr;
        visit(includeInactive, [&](const GameObject& o) {
            found = o.getComponent<T>();
            return found == nullptr;
        });
        return found;
    }
    template <class T>
    std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        visit(includeInactive, [&](const GameObject& o) {
            for (auto* t : o.getComponents<T>()) out.push_back(t);
            return true;
        });
        return out;
    }
    // This object, then each ancestor.
    template <class T>
    T* getComponentInParent() const {
        for (const GameObject* o = this; o; o = o->parentObject())
            if (T* t = o->getComponent<T>()) return t;
        return nullptr;
    }

    GameObject* parentObject() const;
    std::size_t childCount() const { return transform_.childCount(); }
    GameObject& child(std::size_t index) const;
    // A descendant by relative path ("Arm/Hand"), active or not.
    GameObject* findChild(std::string_view path) const;
    // Path of names from the root ("Level/Stage/Enemy").
    std::string path() const;

    // Detached building: a new child owned by this object.
    GameObject& createChild(std::string name);
    GameObject& addChild(std::unique_ptr<GameObject> child);
    // Detached trees only (live reload patching a cached template): takes a child or a component
    // out of this object and frees it; no hook runs.
    void takeChild(GameObject& child);
    void takeComponent(Component& component);

    // A detached copy of this tree; `map` receives old-to-new pointers and every copied component
    // has had its references remapped.
    std::unique_ptr<GameObject> cloneTree(RefRemap& map) const;
    // Detached copies of several trees (a scene's roots) sharing one `map`, so references from one
    // tree into another point at the copies too.
    template <class Roots>
    static std::vector<std::unique_ptr<GameObject>> cloneTrees(const Roots& roots, RefRemap& map) {
        std::vector<std::unique_ptr<GameObject>> out;
        out.reserve(roots.size());
        for (const auto& r : roots) out.push_back(r->cloneInto(map));
        for (auto& copy : out) copy->remapCopiedComponents(map);
        return out;
    }

    // Depth-first walk; `fn` returns false to stop. Inactive subtrees are skipped unless asked for.
    template <class Fn>
    bool visit(bool includeInactive, Fn&& fn) const {
        if (!includeInactive && !activeInHierarchyOrDetached()) return true;
        if (!fn(*this)) return false;
        for (std::size_t i = 0; i < transform_.childCount(); ++i)
            if (!transform_.child(i).gameObject().visit(includeInactive, fn)) return false;
        return true;
    }

private:
    friend class Engine;
    friend class Transform;
    bool activeInHierarchyOrDetached() const;
    std::unique_ptr<GameObject> cloneInto(RefRemap& map) const;
    void remapCopiedComponents(const RefRemap& map);

    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;  // cached by the engine for objects in the world
    bool destroyRequested_ = false;
    Engine* engine_ = nullptr;
    SceneId scene_ = -1;
    LifeToken token_;
    const std::string* templatePath_ = nullptr;  // interned: one string per template, never freed
    Transform transform_;
    std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
T* Component::getComponent() const {
    return owner_ ? owner_->getComponent<T>() : nullptr;
}

}  // namespace anvil
