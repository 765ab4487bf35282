// FileBuilder's passes: objects, components, fields and template overrides from JSON, checked
// against the reflection tables, with every problem reported by file, object path and field.
#include "engine/content/internal/file_builder.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "engine/content/asset_path.h"
#include "engine/content/internal/value_io.h"
#include "engine/core/layers.h"

namespace anvil {

namespace {

bool validId(const std::string& id) {
    return !id.empty() && id.find('/') == std::string::npos && id.find(':') == std::string::npos;
}

}  // namespace

// Stops at the depth the builder refuses, so a hostile nesting cannot exhaust the stack here.
std::size_t countObjects(const json& list, int depth) {
    std::size_t n = 0;
    if (!list.is_array() || depth > kMaxDepth) return 0;
    for (auto& o : list) {
        ++n;
        if (o.is_object() && o.contains("children")) n += countObjects(o["children"], depth + 1);
    }
    return n;
}

bool FileBuilder::buildDataAsset(const json& doc, std::shared_ptr<DataAsset>& out) {
    for (auto& [key, v] : doc.items())
        if (key != "type" && key != "fields" && key != "comment")
            error("", key, "unknown data asset property \"" + key + "\"");
    if (!doc["type"].is_string()) {
        error("", "type", "expected a type name, got " + describeJson(doc["type"]));
        return false;
    }
    const std::string typeName = doc["type"].get<std::string>();
    const TypeInfo* type = db_.registry().find(typeName);
    if (!type) {
        error("", "type", "unknown data asset type \"" + typeName + "\"");
        return false;
    }
    if (type->category() != TypeCategory::DataAsset) {
        error("", "type", "\"" + typeName + "\" is not a data asset type");
        return false;
    }
    auto asset = type->createAsset();
    if (!asset) {
        error("", "type", "data asset type \"" + typeName + "\" cannot be created from content");
        return false;
    }
    if (auto it = doc.find("fields"); it != doc.end()) {
        ValueReader r = reader("");
        r.resolveRef = [](const ValueType&, void*, const json&) {
            return std::string("a data asset cannot reference scene objects; use an asset path");
        };
        r.readFields(*type, asset.get(), *it, typeName);
    }
    if (!failed()) checkInstance(*type, asset.get(), "");
    out = std::move(asset);
    return !failed();
}

void FileBuilder::checkRules(GameObject& root) {
    root.visit(true, [&](const GameObject& o) {
        const std::string path = o.path();
        for (auto& c : o.components())
            if (const TypeInfo* t = db_.registry().typeOf(*c)) checkInstance(*t, c.get(), path);
        return true;
    });
}

void FileBuilder::checkInstance(const TypeInfo& type, void* instance, const std::string& objectPath) {
    limitValues(type, instance, objectPath, type.name());
    if (type.rules().empty()) return;
    struct Report : RuleReport {
        FileBuilder* b;
        const std::string* path;
        const std::string* typeName;
        void error(std::string_view field, std::string message) override {
            b->error(*path, field.empty() ? *typeName : *typeName + "." + std::string(field), message);
        }
    } report;
    report.b = this;
    report.path = &objectPath;
    report.typeName = &type.name();
    for (auto& rule : type.rules()) {
        try {
            rule(instance, report);
        } catch (const std::exception& e) {
            error(objectPath, type.name(), std::string("a content rule failed: ") + e.what());
        }
    }
}

void FileBuilder::limitValues(const TypeInfo& type, void* instance, const std::string& objectPath,
                              const std::string& prefix) {
    for (const FieldLimit& l : type.limits()) applyLimit(type, instance, objectPath, prefix, l);
    for (const FileField& named : type.files()) checkNamedFile(type, instance, objectPath, prefix, named);
    for (const FieldInfo& f : type.fields()) {
        const ValueType& vt = *f.type;
        void* value = f.address(instance);
        if (vt.kind == FieldKind::Record && vt.record) {
            limitValues(*vt.record, value, objectPath, prefix + "." + f.name);
        } else if (vt.kind == FieldKind::List && vt.element && vt.element->kind == FieldKind::Record &&
                   vt.element->record) {
            const std::size_t n = vt.listSize(value);
            for (std::size_t i = 0; i < n; ++i)
                limitValues(*vt.element->record, vt.listAt(value, i), objectPath,
                            prefix + "." + f.name + "[" + std::to_string(i) + "]");
        }
    }
}

void FileBuilder::checkNamedFile(const TypeInfo& type, void* instance, const std::string& objectPath,
                                 const std::string& prefix, const FileField& named) {
    const FieldInfo* f = type.findField(named.field);
    if (!f || f->type->kind != FieldKind::String) return;
    const std::string& value = *static_cast<const std::string*>(f->address(instance));
    if (value.empty()) return;  // none named: the default
    const std::string path = named.folder + value;
    ResolvedPath resolved = named.extensionOptional
                                ? resolveAssetFileOrWithExtension(db_.root(), path, named.extension)
                                : resolveAssetFile(db_.root(), path, named.extension);
    if (resolved) return;
    ContentError e{file_, objectPath, prefix + "." + named.field,
                   resolved.missing
                       ? "names the " + named.kind + " \"" + value + "\", but there is no file " + path +
                             named.extension + " under the asset root"
                       : "the " + named.kind + " \"" + value + "\" cannot be used: " + resolved.error};
    e.warning = true;  // the game goes on with its fallback; the validator reports it
    errors_.push_back(std::move(e));
}

void FileBuilder::registerId(const json& j, Target t, const std::string& path, const std::string& field) {
    if (!j.is_string() || !validId(j.get<std::string>())) {
        error(path, field, "an id is a non-empty string without '/' or ':', got " + shortJson(j));
        return;
    }
    std::string id = j.get<std::string>();
    auto [it, inserted] = ids_.try_emplace(id, IdEntry{t, path});
    if (!inserted)
        error(path, field, "duplicate id \"" + id + "\" (already used by \"" + it->second.path + "\")");
}

void FileBuilder::applyObjectProperties(GameObject& o, const json& j, const std::string& path,
                                        const std::string& prefix) {
    ValueReader r = reader(path);
    auto field = [&](const char* key) { return prefix.empty() ? std::string(key) : prefix + "." + key; };
    if (auto it = j.find("active"); it != j.end()) {
        bool active = true;
        if (r.read(valueTypeOf<bool>(), &active, *it, field("active"))) o.setActive(active);
    }
    if (auto it = j.find("tag"); it != j.end()) {
        std::string tag;
        if (r.read(valueTypeOf<std::string>(), &tag, *it, field("tag"))) o.setTag(tag);
    }
    if (auto it = j.find("layer"); it != j.end()) {
        // Numbers are compared whole: 4294967301 is not layer 5.
        int layer = -1;
        if (it->is_string())
            layer = Layers::nameToLayer(it->get<std::string>());
        else if (it->is_number_unsigned())
            layer =
                it->get<std::uint64_t>() < std::uint64_t(Layers::kCount) ? int(it->get<std::uint64_t>()) : -1;
        else if (it->is_number_integer())
            layer = it->get<std::int64_t>() >= 0 && it->get<std::int64_t>() < Layers::kCount
                        ? int(it->get<std::int64_t>())
                        : -1;
        if (layer < 0 || layer >= Layers::kCount)
            error(path, field("layer"),
                  (it->is_binary() ? "unknown layer: " : "unknown layer ") + shortJson(*it) +
                      " (a layer name or 0 to 31)");
        else
            o.setLayer(layer);
    }
    Vec3 v;
    Quat q;
    if (auto it = j.find("position");
        it != j.end() && r.read(valueTypeOf<Vec3>(), &v, *it, field("position")))
        o.transform().setLocalPosition(v);
    if (auto it = j.find("rotation");
        it != j.end() && r.read(valueTypeOf<Quat>(), &q, *it, field("rotation")))
        o.transform().setLocalRotation(q);
    if (auto it = j.find("scale"); it != j.end() && r.read(valueTypeOf<Vec3>(), &v, *it, field("scale")))
        o.transform().setLocalScale(v);
}

void FileBuilder::addComponents(GameObject& o, const json& list, const std::string& path) {
    if (!list.is_array()) {
        error(path, "components", "expected a list of components, got " + describeJson(list));
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& c = list[i];
        const std::string where = "components[" + std::to_string(i) + "]";
        if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
            error(path, where, "expected {\"type\": ..., \"fields\": {...}}, got " + describeJson(c));
            continue;
        }
        const std::string typeName = c["type"].get<std::string>();
        for (auto& [key, v] : c.items())
            if (!kComponentKeys.count(key)) error(path, where, "unknown component property \"" + key + "\"");
        const TypeInfo* type = db_.registry().find(typeName);
        if (!type || type->category() != TypeCategory::Component) {
            error(path, where,
                  type ? "\"" + typeName + "\" is not a component type"
                       : "unknown component type \"" + typeName + "\"");
            continue;
        }
        auto made = type->createComponent();
        if (!made) {
            error(path, where, "component type \"" + typeName + "\" cannot be created from content");
            continue;
        }
        Component& comp = o.addComponent(std::move(made));
        if (auto it = c.find("enabled"); it != c.end()) {
            if (it->is_boolean())
                comp.setEnabled(it->get<bool>());
            else
                error(path, typeName + ".enabled", "expected true or false, got " + describeJson(*it));
        }
        if (auto it = c.find("id"); it != c.end()) registerId(*it, {nullptr, &comp}, path, where + ".id");
        if (auto it = c.find("fields"); it != c.end()) fields_.push_back({&comp, type, &*it, path, typeName});
    }
}

void FileBuilder::applyOverrides(const PendingOverride& ov) {
    if (!ov.overrides->is_object()) {
        error(ov.objectPath, "overrides",
              "expected an object keyed by \"Child/Path:Type\", got " + describeJson(*ov.overrides));
        return;
    }
    // Every key is resolved before any is applied, so renaming an object does not change
    // what the other keys name.
    struct Resolved {
        std::string key, typeName, targetPath;
        const json* value;
        GameObject* target;
    };
    std::vector<Resolved> resolved;
    for (auto& [key, value] : ov.overrides->items()) {
        auto colon = key.find(':');
        std::string objPath = key.substr(0, colon);
        GameObject* target = objPath.empty() ? ov.root : ov.root->findChild(objPath);
        if (!target) {
            error(ov.objectPath, "overrides[\"" + key + "\"]",
                  "the placed template has no object \"" + objPath + "\"");
            continue;
        }
        resolved.push_back({key, colon == std::string::npos ? std::string() : key.substr(colon + 1),
                            objPath.empty() ? ov.objectPath : ov.objectPath + "/" + objPath, &value, target});
    }
    for (auto& r : resolved) {
        const std::string where = "overrides[\"" + r.key + "\"]";
        const std::string& typeName = r.typeName;
        const std::string& targetPath = r.targetPath;
        const json& value = *r.value;
        GameObject* target = r.target;
        if (typeName.empty()) {
            if (!value.is_object()) {
                error(targetPath, where, "expected object properties, got " + describeJson(value));
                continue;
            }
            for (auto& [k, v] : value.items())
                if (!kOverrideObjectKeys.count(k))
                    error(targetPath, where, "unknown object property \"" + k + "\"");
            if (auto it = value.find("name"); it != value.end()) {
                if (it->is_string())
                    target->setName(it->get<std::string>());
                else
                    error(targetPath, where + ".name", "expected a string, got " + describeJson(*it));
            }
            applyObjectProperties(*target, value, targetPath, where);
            continue;
        }
        const TypeInfo* type = db_.registry().find(typeName);
        if (!type || type->category() != TypeCategory::Component) {
            error(targetPath, where, "unknown component type \"" + typeName + "\"");
            continue;
        }
        Component* comp = nullptr;
        for (auto& c : target->components())
            if (type->isInstance(*c)) {
                comp = c.get();
                break;
            }
        if (!comp) {
            error(targetPath, where, "the object has no " + typeName + " component to override");
            continue;
        }
        reader(targetPath).readFields(*type, comp, value, typeName);
    }
}

ValueReader FileBuilder::reader(const std::string& objectPath) {
    ValueReader r;
    r.error = [this, objectPath](const std::string& field, const std::string& message) {
        error(objectPath, field, message);
    };
    r.resolveRef = [this](const ValueType& t, void* value, const json& j) { return resolveRef(t, value, j); };
    r.resolveAsset = [this](const ValueType& t, void* value, const std::string& path) {
        return resolveAsset(t, value, path);
    };
    return r;
}

std::string FileBuilder::resolveRef(const ValueType& t, void* value, const json& j) {
    const std::string s = j["ref"].get<std::string>();
    auto colon = s.find(':');
    std::string base = s.substr(0, colon);
    std::string typeName = colon == std::string::npos ? std::string() : s.substr(colon + 1);
    auto slash = base.find('/');
    std::string id = base.substr(0, slash);
    std::string rest = slash == std::string::npos ? std::string() : base.substr(slash + 1);
    auto it = ids_.find(id);
    if (it == ids_.end())
        return "dangling reference \"" + s + "\": nothing in this file has the id \"" + id + "\"";
    Target tg = it->second.target;
    if (tg.component && (!rest.empty() || !typeName.empty()))
        return "reference \"" + s + "\": \"" + id +
               "\" is a component; only an object id takes a path or a type";
    if (!rest.empty()) {
        tg.object = tg.object->findChild(rest);
        if (!tg.object)
            return "dangling reference \"" + s + "\": \"" + id + "\" has no descendant \"" + rest + "\"";
    }
    if (t.kind == FieldKind::ObjectRef || t.kind == FieldKind::TransformRef) {
        if (tg.component)
            return "wrongly typed reference \"" + s + "\": it is a " + std::string(tg.component->typeName()) +
                   " component, the field wants an object";
        if (!typeName.empty())
            return "wrongly typed reference \"" + s + "\": the field wants an object, not a component";
        t.refSet(value, tg.object, nullptr);
        return {};
    }
    // Component reference.
    if (tg.component) {
        if (!t.acceptsComponent(*tg.component))
            return "wrongly typed reference \"" + s + "\": it is a " + std::string(tg.component->typeName()) +
                   ", the field wants a " + t.refTypeName;
        t.refSet(value, nullptr, tg.component);
        return {};
    }
    const TypeInfo* want = nullptr;
    if (!typeName.empty()) {
        want = db_.registry().find(typeName);
        if (!want) return "reference \"" + s + "\": unknown component type \"" + typeName + "\"";
    }
    for (auto& c : tg.object->components())
        if ((!want || want->isInstance(*c)) && t.acceptsComponent(*c)) {
            t.refSet(value, nullptr, c.get());
            return {};
        }
    return "wrongly typed reference \"" + s + "\": the object has no " + (want ? typeName : t.refTypeName) +
           " component" + (want && typeName != t.refTypeName ? " that is a " + t.refTypeName : "");
}

std::string FileBuilder::resolveAsset(const ValueType& t, void* value, const std::string& path) {
    auto* ref = static_cast<AssetRefBase*>(value);
    if (t.refTypeName == "Template") {
        auto tpl = db_.loadTemplate(path, errors_);
        if (!tpl) return "cannot load template \"" + path + "\"";
        ref->setResolved(path, tpl);
        return {};
    }
    auto asset = db_.loadData(path, errors_);
    if (!asset) return "cannot load data asset \"" + path + "\"";
    if (t.acceptsAsset && !t.acceptsAsset(*asset))
        return "wrongly typed asset \"" + path + "\": it is a " + std::string(asset->typeName()) +
               ", the field wants a " + t.refTypeName;
    ref->setResolved(path, asset);
    return {};
}

}  // namespace anvil
