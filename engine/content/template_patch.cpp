// TemplateDiff: values are compared in their file form (ValueWriter), with references written as
// paths inside the tree they belong to, so the same reference in two builds or in a copy reads
// the same, and a reference that leaves the tree (a placement's target) never matches.
#include "engine/content/template_patch.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "engine/content/asset_database.h"
#include "engine/content/internal/value_io.h"
#include "engine/core/engine.h"

namespace anvil {

using json = nlohmann::json;

namespace {

int nameOrdinal(const GameObject& o) {
    const GameObject* parent = o.parentObject();
    if (!parent) return 0;
    int n = 0;
    for (std::size_t i = 0; i < parent->childCount(); ++i) {
        const GameObject& c = parent->child(i);
        if (&c == &o) return n;
        if (c.name() == o.name()) ++n;
    }
    return n;
}

int componentOrdinal(const Component& c) {
    int n = 0;
    for (auto& other : c.gameObject().components()) {
        if (other.get() == &c) return n;
        if (other->typeName() == c.typeName()) ++n;
    }
    return n;
}

GameObject* childByName(const GameObject& o, const std::string& name, int ordinal) {
    int n = 0;
    for (std::size_t i = 0; i < o.childCount(); ++i) {
        GameObject& c = o.child(i);
        if (c.name() == name && n++ == ordinal) return &c;
    }
    return nullptr;
}

Component* componentByType(const GameObject& o, std::string_view type, int ordinal) {
    int n = 0;
    for (auto& c : o.components())
        if (c->typeName() == type && n++ == ordinal) return c.get();
    return nullptr;
}

// "Body#0/Head#0": the path of `target` below `root`, or nothing when it lies outside.
std::optional<json> pathIn(const GameObject& root, const GameObject& target) {
    json segments = json::array();
    for (const GameObject* o = &target; o != &root; o = o->parentObject()) {
        if (!o) return std::nullopt;
        segments.insert(segments.begin(), json::array({o->name(), nameOrdinal(*o)}));
    }
    return segments;
}

GameObject* resolvePath(GameObject& root, const json& segments) {
    GameObject* o = &root;
    for (auto& s : segments) {
        o = childByName(*o, s[0].get<std::string>(), s[1].get<int>());
        if (!o) return nullptr;
    }
    return o;
}

json refJson(const ValueType& t, const void* value, const GameObject& root) {
    if (t.refWasSet && !t.refWasSet(value)) return nullptr;
    const Component* comp =
        t.kind == FieldKind::ComponentRef && t.refComponent ? t.refComponent(value) : nullptr;
    const GameObject* obj = comp ? &comp->gameObject() : t.refObject ? t.refObject(value) : nullptr;
    if (!obj) return json{{"$ref", "gone"}};
    auto path = pathIn(root, *obj);
    // Outside the tree: never equal to what a template holds, so such a field counts as the copy's own.
    if (!path) return json{{"$ref", std::uintptr_t(obj)}};
    json j{{"path", *path}};
    if (comp) j["component"] = json::array({std::string(comp->typeName()), componentOrdinal(*comp)});
    return json{{"$ref", j}};
}

json writeValue(const ValueType& t, const void* value, const GameObject& root) {
    ValueWriter w;
    w.writeRef = [&root](const ValueType& rt, const void* v) { return refJson(rt, v, root); };
    return w.write(t, value);
}

std::string resolveInto(const ValueType& t, void* value, const json& j, GameObject& root) {
    if (!j.is_object() || !j.contains("path")) return "a reference that cannot be followed";
    GameObject* obj = resolvePath(root, j["path"]);
    if (!obj) return "the referenced object is not in the copy";
    Component* comp = nullptr;
    if (j.contains("component")) {
        comp = componentByType(*obj, j["component"][0].get<std::string>(), j["component"][1].get<int>());
        if (!comp) return "the referenced component is not in the copy";
    }
    if (t.kind == FieldKind::ComponentRef && !comp) {
        for (auto& c : obj->components())
            if (t.acceptsComponent && t.acceptsComponent(*c)) comp = c.get();
        if (!comp) return "the referenced component is not in the copy";
    }
    t.refSet(value, obj, comp);
    return {};
}

bool readValue(const ValueType& t, void* value, const json& j, GameObject& root, AssetDatabase& db) {
    bool ok = true;
    ValueReader r;
    r.error = [&ok](const std::string&, const std::string&) { ok = false; };
    r.resolveRef = [&root](const ValueType& rt, void* v, const json& ref) {
        return resolveInto(rt, v, ref, root);
    };
    r.resolveAsset = [&db](const ValueType& at, void* v, const std::string& path) -> std::string {
        auto* ref = static_cast<AssetRefBase*>(v);
        ContentErrors errors;
        if (at.refTypeName == "Template") {
            auto tpl = db.loadTemplate(path, errors);
            if (!tpl) return "cannot load template \"" + path + "\"";
            ref->setResolved(path, tpl);
            return {};
        }
        auto asset = db.loadData(path, errors);
        if (!asset || (at.acceptsAsset && !at.acceptsAsset(*asset))) return "cannot load \"" + path + "\"";
        ref->setResolved(path, asset);
        return {};
    };
    // The reader takes references in the {"ref": ...} form: wrap ours so it hands them on.
    std::function<json(const json&)> wrap = [&](const json& v) -> json {
        if (v.is_object() && v.size() == 1 && v.contains("$ref"))
            return json{{"ref", "reloaded"}, {"target", v["$ref"]}};
        if (v.is_array() || v.is_object()) {
            json out = v;
            for (auto& e : out) e = wrap(e);
            return out;
        }
        return v;
    };
    auto resolve = r.resolveRef;
    r.resolveRef = [resolve](const ValueType& rt, void* v, const json& ref) {
        return resolve(rt, v, ref.contains("target") ? ref["target"] : ref);
    };
    return r.read(t, value, wrap(j), "") && ok;
}

enum Prop { kActive, kLayer, kTag, kPosition, kRotation, kScale, kPropCount };

json propJson(const GameObject& o, int p) {
    const Transform& t = o.transform();
    switch (p) {
        case kActive:
            return o.activeSelf();
        case kLayer:
            return o.layer();
        case kTag:
            return o.tag();
        case kPosition: {
            Vec3 v = t.localPosition();
            return {v.x, v.y, v.z};
        }
        case kRotation: {
            Quat q = t.localRotation();
            return {q.w, q.x, q.y, q.z};
        }
        default: {
            Vec3 v = t.localScale();
            return {v.x, v.y, v.z};
        }
    }
}

void setProp(GameObject& o, int p, const json& j) {
    Transform& t = o.transform();
    switch (p) {
        case kActive:
            o.setActive(j.get<bool>());
            break;
        case kLayer:
            o.setLayer(j.get<int>());
            break;
        case kTag:
            o.setTag(j.get<std::string>());
            break;
        case kPosition:
            t.setLocalPosition(Vec3(j[0].get<float>(), j[1].get<float>(), j[2].get<float>()));
            break;
        case kRotation:
            t.setLocalRotation(
                Quat(j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j[3].get<float>()));
            break;
        default:
            t.setLocalScale(Vec3(j[0].get<float>(), j[1].get<float>(), j[2].get<float>()));
            break;
    }
}

}  // namespace

struct TemplateDiff::Node {
    std::string name;
    int ordinal = 0;
    struct Change {
        int prop = -1;  // an object property, or -1 for a component's field
        std::string type;
        int ordinal = 0;
        std::string field;  // empty with a component: its enabled flag
        json before, after;
    };
    std::vector<Change> changes;
    std::vector<std::pair<std::string, int>> removedComponents, removedChildren;
    std::vector<const Component*> addedComponents;
    std::vector<const GameObject*> addedChildren;
    std::vector<Node> children;
    bool empty() const {
        return changes.empty() && removedComponents.empty() && removedChildren.empty() &&
               addedComponents.empty() && addedChildren.empty() && children.empty();
    }
};

namespace {

using Node = TemplateDiff::Node;

void diffNode(const GameObject& b, const GameObject& bRoot, const GameObject& a, const GameObject& aRoot,
              const TypeRegistry& registry, Node& out) {
    if (&b != &bRoot)
        for (int p = 0; p < kPropCount; ++p)
            if (json x = propJson(b, p), y = propJson(a, p); x != y)
                out.changes.push_back({p, {}, 0, {}, x, y});
    for (auto& bc : b.components()) {
        const int ord = componentOrdinal(*bc);
        Component* ac = componentByType(a, bc->typeName(), ord);
        if (!ac) {
            out.removedComponents.emplace_back(std::string(bc->typeName()), ord);
            continue;
        }
        const std::string type(bc->typeName());
        if (bc->enabled() != ac->enabled())
            out.changes.push_back({-1, type, ord, {}, bc->enabled(), ac->enabled()});
        const TypeInfo* info = registry.typeOf(*bc);
        if (!info) continue;
        for (auto& f : info->fields()) {
            json x = writeValue(*f.type, f.address(bc.get()), bRoot);
            json y = writeValue(*f.type, f.address(ac), aRoot);
            if (x != y) out.changes.push_back({-1, type, ord, f.name, std::move(x), std::move(y)});
        }
    }
    for (auto& ac : a.components())
        if (!componentByType(b, ac->typeName(), componentOrdinal(*ac)))
            out.addedComponents.push_back(ac.get());
    for (std::size_t i = 0; i < b.childCount(); ++i) {
        const GameObject& bc = b.child(i);
        const int ord = nameOrdinal(bc);
        const GameObject* ac = childByName(a, bc.name(), ord);
        if (!ac) {
            out.removedChildren.emplace_back(bc.name(), ord);
            continue;
        }
        Node n;
        n.name = bc.name();
        n.ordinal = ord;
        diffNode(bc, bRoot, *ac, aRoot, registry, n);
        if (!n.empty()) out.children.push_back(std::move(n));
    }
    for (std::size_t i = 0; i < a.childCount(); ++i) {
        const GameObject& ac = a.child(i);
        if (!childByName(b, ac.name(), nameOrdinal(ac))) out.addedChildren.push_back(&ac);
    }
}

struct Applier {
    const TypeRegistry& registry;
    AssetDatabase& db;
    GameObject& root;        // the copy being patched
    const GameObject& from;  // the new build
    TemplateDiff::Result result;
    std::optional<RefRemap> map;      // the new build's objects and components to the copy's
    std::vector<Component*> touched;  // live components whose fields changed

    // References of parts copied in from the new build point at the copy's matching parts.
    const RefRemap& remap() {
        if (map) return *map;
        map.emplace();
        from.visit(true, [&](const GameObject& o) {
            auto path = pathIn(from, o);
            GameObject* mine = path ? resolvePath(root, *path) : nullptr;
            if (!mine) return true;
            map->objects[&o] = mine;
            for (auto& c : o.components())
                if (Component* mc = componentByType(*mine, c->typeName(), componentOrdinal(*c)))
                    map->components[c.get()] = mc;
            return true;
        });
        return *map;
    }

    void remapTree(GameObject& tree) {
        const RefRemap& m = remap();
        tree.visit(true, [&](const GameObject& o) {
            for (auto& c : o.components()) {
                c->remapReferences(m);
                if (const TypeInfo* t = registry.typeOf(*c)) remapReflectedReferences(*t, *c, m);
            }
            return true;
        });
    }

    void apply(const Node& n, GameObject& x) {
        for (auto& c : n.changes) {
            if (c.prop >= 0) {
                if (propJson(x, c.prop) != c.before) {
                    ++result.kept;
                    continue;
                }
                setProp(x, c.prop, c.after);
                ++result.changed;
                continue;
            }
            Component* comp = componentByType(x, c.type, c.ordinal);
            if (!comp) {
                ++result.kept;
                continue;
            }
            if (c.field.empty()) {
                if (comp->enabled() != c.before.get<bool>()) {
                    ++result.kept;
                    continue;
                }
                comp->setEnabled(c.after.get<bool>());
                ++result.changed;
                continue;
            }
            const TypeInfo* info = registry.typeOf(*comp);
            const FieldInfo* f = info ? info->findField(c.field) : nullptr;
            if (!f || writeValue(*f->type, f->address(comp), root) != c.before) {
                ++result.kept;
                continue;
            }
            if (readValue(*f->type, f->address(comp), c.after, root, db)) {
                ++result.changed;
                if (comp->inWorld() && std::find(touched.begin(), touched.end(), comp) == touched.end())
                    touched.push_back(comp);
            } else {
                ++result.kept;
            }
        }
        for (auto& child : n.children)
            if (GameObject* xc = childByName(x, child.name, child.ordinal)) apply(child, *xc);
        Engine* engine = x.engine();
        std::vector<Component*> dropComponents;
        for (auto& [type, ord] : n.removedComponents)
            if (Component* c = componentByType(x, type, ord)) dropComponents.push_back(c);
        std::vector<GameObject*> dropChildren;
        for (auto& [name, ord] : n.removedChildren)
            if (GameObject* c = childByName(x, name, ord)) dropChildren.push_back(c);
        for (Component* c : dropComponents) {
            if (engine)
                engine->destroy(*c);
            else
                x.takeComponent(*c);
            ++result.removed;
        }
        for (GameObject* c : dropChildren) {
            if (engine)
                engine->destroy(*c);
            else
                x.takeChild(*c);
            ++result.removed;
        }
        for (const Component* c : n.addedComponents) {
            std::unique_ptr<Component> copy = c->clone();
            if (!copy) continue;
            copy->remapReferences(remap());
            if (const TypeInfo* t = registry.typeOf(*copy)) remapReflectedReferences(*t, *copy, remap());
            x.addComponent(std::move(copy));
            ++result.added;
        }
        for (const GameObject* c : n.addedChildren) {
            if (engine) {
                GameObject& made = engine->instantiate(*c, &x.transform(), false);
                remapTree(made);
            } else {
                RefRemap local = remap();
                GameObject& made = x.addChild(c->cloneTree(local));
                remapTree(made);
            }
            ++result.added;
        }
    }
};

}  // namespace

TemplateDiff::~TemplateDiff() = default;

std::shared_ptr<const TemplateDiff> TemplateDiff::between(const GameObject& before,
                                                          std::shared_ptr<GameObject> after,
                                                          const TypeRegistry& registry) {
    std::shared_ptr<TemplateDiff> d(new TemplateDiff());
    d->root_ = std::make_unique<Node>();
    d->registry_ = &registry;
    diffNode(before, before, *after, *after, registry, *d->root_);
    d->after_ = std::move(after);
    return d;
}

bool TemplateDiff::empty() const {
    return root_->empty();
}

TemplateDiff::Result TemplateDiff::apply(GameObject& copy, AssetDatabase& db) const {
    Applier a{*registry_, db, copy, *after_, {}, std::nullopt, {}};
    a.apply(*root_, copy);
    for (Component* c : a.touched) c->onReloaded();
    return a.result;
}

}  // namespace anvil
