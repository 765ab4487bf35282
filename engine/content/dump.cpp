// Debug dumps of object trees in the template format, through the reflection tables.
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "engine/content/asset_database.h"
#include "engine/content/internal/value_io.h"

namespace anvil {

using nlohmann::json;

namespace {
json dumpObject(const GameObject& o, const TypeRegistry& registry, const ValueWriter& w,
                const std::unordered_map<const void*, std::string>& ids) {
    json j = json::object();
    j["name"] = o.name();
    if (auto it = ids.find(&o); it != ids.end()) j["id"] = it->second;
    if (!o.activeSelf()) j["active"] = false;
    if (o.layer() != 0) j["layer"] = std::string(o.layerName());
    if (o.tag() != "Untagged") j["tag"] = o.tag();
    Vec3 p = o.transform().localPosition();
    j["position"] = w.write(valueTypeOf<Vec3>(), &p);
    Quat q = o.transform().localRotation();
    j["rotation"] = w.write(valueTypeOf<Quat>(), &q);
    Vec3 s = o.transform().localScale();
    j["scale"] = w.write(valueTypeOf<Vec3>(), &s);
    json comps = json::array();
    for (auto& c : o.components()) {
        json cj = {{"type", std::string(c->typeName())}};
        if (auto it = ids.find(c.get()); it != ids.end()) cj["id"] = it->second;
        if (!c->enabled()) cj["enabled"] = false;
        if (const TypeInfo* t = registry.typeOf(*c)) cj["fields"] = w.writeFields(*t, c.get());
        comps.push_back(std::move(cj));
    }
    if (!comps.empty()) j["components"] = std::move(comps);
    json children = json::array();
    for (std::size_t i = 0; i < o.childCount(); ++i)
        children.push_back(dumpObject(o.child(i), registry, w, ids));
    if (!children.empty()) j["children"] = std::move(children);
    return j;
}

const void* refTarget(const ValueType& t, const void* value) {
    if (t.kind == FieldKind::ComponentRef) return t.refComponent ? t.refComponent(value) : nullptr;
    return t.refObject ? t.refObject(value) : nullptr;
}
}  // namespace

std::string dumpTemplate(const GameObject& root, const TypeRegistry& registry) {
    // Name every target that a reflected reference inside the tree points at.
    std::set<const void*> inTree;
    root.visit(true, [&](const GameObject& o) {
        inTree.insert(&o);
        for (auto& c : o.components()) inTree.insert(c.get());
        return true;
    });
    std::unordered_map<const void*, std::string> ids;
    root.visit(true, [&](const GameObject& o) {
        for (auto& c : o.components()) {
            const TypeInfo* t = registry.typeOf(*c);
            if (!t) continue;
            visitReferences(*t, c.get(), [&](const ValueType& vt, void* value, const std::string&) {
                if (vt.kind == FieldKind::AssetRef) return;
                const void* target = refTarget(vt, value);
                if (target && inTree.count(target) && !ids.count(target))
                    ids[target] =
                        (vt.kind == FieldKind::ComponentRef ? "c" : "o") + std::to_string(ids.size() + 1);
            });
        }
        return true;
    });
    ValueWriter w;
    w.writeRef = [&](const ValueType& vt, const void* value) -> json {
        const void* target = refTarget(vt, value);
        auto it = target ? ids.find(target) : ids.end();
        if (it == ids.end()) return nullptr;
        return {{"ref", it->second}};
    };
    json doc = {{"objects", json::array({dumpObject(root, registry, w, ids)})}};
    return doc.dump(2) + "\n";
}

}  // namespace anvil
