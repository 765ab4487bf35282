// GameObject: components, activation and tree walks.
#include "engine/core/game_object.h"

#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"

namespace anvil {

namespace detail {
const LifeToken& lifeTokenOf(const GameObject* o) {
    return o->lifeToken();
}
const LifeToken& lifeTokenOf(const Transform* t) {
    return t->gameObject().lifeToken();
}
const LifeToken& lifeTokenOf(const Component* c) {
    return c->lifeToken();
}
GameObject* ownerOf(const Transform* t) {
    return &t->gameObject();
}
Transform* transformOf(GameObject* o) {
    return &o->transform();
}
}  // namespace detail

GameObject::GameObject(std::string name)
    : name_(std::move(name)), token_(std::make_shared<const char>('o')), transform_(*this) {}

GameObject::~GameObject() {
    // Children first, then components, so nothing outlives what it belongs to.
    transform_.children_.clear();
    components_.clear();
}

bool GameObject::activeInHierarchy() const {
    return engine_ && activeInHierarchy_;
}

bool GameObject::activeInHierarchyOrDetached() const {
    if (engine_) return activeInHierarchy_;
    for (const GameObject* o = this; o; o = o->parentObject())
        if (!o->activeSelf_) return false;
    return true;
}

void GameObject::setActive(bool active) {
    if (activeSelf_ == active) return;
    bool was = activeInHierarchy();
    activeSelf_ = active;
    if (engine_) engine_->onActiveChanged(*this, was);
}

void GameObject::setLayer(int layer) {
    if (layer < 0 || layer >= Layers::kCount) {
        Log::error("layer " + std::to_string(layer) + " is out of range for object " + path());
        return;
    }
    if (layer_ != layer) {
        layer_ = layer;
        if (engine_) {
            engine_->markHooksDirty();
            engine_->noteLayerChange();
        }
    }
}

std::string_view GameObject::layerName() const {
    return Layers::layerToName(layer_);
}

void GameObject::setLayerByName(std::string_view name) {
    int l = Layers::nameToLayer(name);
    if (l < 0) {
        Log::error("unknown layer \"" + std::string(name) + "\" for object " + path());
        return;
    }
    setLayer(l);
}

Component& GameObject::addComponent(std::unique_ptr<Component> component) {
    Component& c = *component;
    c.owner_ = this;
    components_.push_back(std::move(component));
    if (engine_) engine_->onComponentAdded(c);
    return c;
}

GameObject* GameObject::parentObject() const {
    return transform_.parent_ ? &transform_.parent_->gameObject() : nullptr;
}

GameObject& GameObject::child(std::size_t index) const {
    return transform_.child(index).gameObject();
}

GameObject* GameObject::findChild(std::string_view path) const {
    Transform* t = transform_.find(path);
    return t ? &t->gameObject() : nullptr;
}

std::string GameObject::path() const {
    std::string p = name_;
    for (const GameObject* o = parentObject(); o; o = o->parentObject()) p = o->name_ + "/" + p;
    return p;
}

GameObject& GameObject::createChild(std::string name) {
    return addChild(std::make_unique<GameObject>(std::move(name)));
}

GameObject& GameObject::addChild(std::unique_ptr<GameObject> child) {
    GameObject& c = *child;
    if (engine_) {
        engine_->placeUnder(std::move(child), &transform_, scene_);
        engine_->activateTree(c);
    } else {
        c.transform_.parent_ = &transform_;
        transform_.children_.push_back(std::move(child));
    }
    return c;
}

std::unique_ptr<GameObject> GameObject::cloneInto(RefRemap& map) const {
    auto copy = std::make_unique<GameObject>(name_);
    copy->tag_ = tag_;
    copy->layer_ = layer_;
    copy->activeSelf_ = activeSelf_;
    copy->templatePath_ = templatePath_;
    copy->transform_.localPosition_ = transform_.localPosition_;
    copy->transform_.localRotation_ = transform_.localRotation_;
    copy->transform_.localScale_ = transform_.localScale_;
    map.objects[this] = copy.get();
    for (auto& c : components_) {
        auto cc = c->clone();
        if (!cc) {
            Log::warning("component " + std::string(c->typeName()) + " on " + path() +
                         " cannot be copied; skipped");
            continue;
        }
        cc->owner_ = copy.get();
        map.components[c.get()] = cc.get();
        copy->components_.push_back(std::move(cc));
    }
    for (auto& ch : transform_.children_) {
        auto cch = ch->cloneInto(map);
        cch->transform_.parent_ = &copy->transform_;
        copy->transform_.children_.push_back(std::move(cch));
    }
    return copy;
}

std::unique_ptr<GameObject> GameObject::cloneTree(RefRemap& map) const {
    auto copy = cloneInto(map);
    copy->remapCopiedComponents(map);
    return copy;
}

void GameObject::remapCopiedComponents(const RefRemap& map) {
    visit(true, [&](const GameObject& o) {
        for (auto& c : o.components_) c->remapReferences(map);
        return true;
    });
}

}  // namespace anvil
