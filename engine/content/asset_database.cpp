// Loading of templates, data assets and scenes from JSON through the reflection tables.
//
// A file is built in two passes: first every object and component is created (ids recorded,
// templates copied in), then fields and template overrides are applied, so a reference may point
// at anything in the file regardless of order.
#include "engine/content/asset_database.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "engine/content/asset_path.h"
#include "engine/content/internal/json_text.h"
#include "engine/content/value_io.h"
#include "engine/core/layers.h"

namespace anvil {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Live databases, oldest first; the last is the current one.
std::vector<AssetDatabase*>& liveDatabases() {
    static std::vector<AssetDatabase*> live;
    return live;
}

bool readText(const fs::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::stringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Parses a file, reporting a syntax error with its line and column; nesting, NUL bytes and
// overflowing numbers are guarded before anything recursive reads the value.
bool parseJson(const std::string& text, const std::string& rel, json& out, ContentErrors& errors) {
    detail::JsonTextError why;
    if (detail::parseJsonText(text, out, why)) return true;
    errors.push_back({rel, "", "", why.line ? why.text() : "invalid JSON: " + why.text()});
    return false;
}

bool validId(const std::string& id) {
    return !id.empty() && id.find('/') == std::string::npos && id.find(':') == std::string::npos;
}

// Deeper trees are refused rather than risking the stack on a malformed file.
constexpr int kMaxDepth = 200;

// Stops at the depth the builder refuses, so a hostile nesting cannot exhaust the stack here.
std::size_t countObjects(const json& list, int depth = 0) {
    std::size_t n = 0;
    if (!list.is_array() || depth > kMaxDepth) return 0;
    for (auto& o : list) {
        ++n;
        if (o.is_object() && o.contains("children")) n += countObjects(o["children"], depth + 1);
    }
    return n;
}

const std::set<std::string, std::less<>> kObjectKeys = {"name", "id", "active", "layer", "tag", "position", "rotation",
                                                         "scale", "components", "children", "template", "overrides",
                                                         "comment"};
const std::set<std::string, std::less<>> kOverrideObjectKeys = {"name", "active", "layer", "tag",
                                                                 "position", "rotation", "scale"};
const std::set<std::string, std::less<>> kComponentKeys = {"type", "id", "enabled", "fields", "comment"};

}  // namespace

// Builds the objects of one file (a scene or a template) or one data asset.
class FileBuilder {
public:
    FileBuilder(AssetDatabase& db, std::string file, ContentErrors& errors)
        : db_(db), file_(std::move(file)), errors_(errors), start_(errors.size()) {}

    bool failed() const { return countFailures(errors_, start_) > 0; }

    void setProgress(const AssetDatabase::Progress* p, std::size_t total) {
        progress_ = p;
        total_ = total;
    }

    std::unique_ptr<GameObject> buildObject(const json& j, const std::string& parentPath, const std::string& where,
                                            int depth = 0) {
        if (db_.closing_) throw std::runtime_error("the asset database was closed during the load");
        if (depth > kMaxDepth) {
            error(parentPath, where, "objects are nested deeper than " + std::to_string(kMaxDepth) + " levels");
            return nullptr;
        }
        if (!j.is_object()) {
            error(parentPath, where, "expected an object, got " + describeJson(j));
            return nullptr;
        }
        std::string name = "GameObject";
        bool named = false;
        if (auto it = j.find("name"); it != j.end()) {
            if (it->is_string()) {
                name = it->get<std::string>();
                named = true;
            } else {
                error(parentPath, where + ".name", "expected a string, got " + describeJson(*it));
            }
        }
        std::unique_ptr<GameObject> o;
        bool placed = false;  // a template was copied (its overrides then apply)
        auto templ = j.find("template");
        if (templ != j.end()) {
            std::string tplPath = templ->is_string() ? templ->get<std::string>() : std::string();
            std::string path = join(parentPath, name);
            std::shared_ptr<GameObject> tpl;
            if (!templ->is_string())
                error(path, "template", "expected a template path, got " + describeJson(*templ));
            else
                tpl = db_.loadTemplate(tplPath, errors_);
            if (tpl) {
                RefRemap map;
                o = tpl->cloneTree(map);
                remapCopy(*o, map);
                if (named) o->setName(name);
                placed = true;
            } else {
                // A stand-in named like the template keeps the rest of the file checked.
                if (!named && !tplPath.empty()) name = tplPath.substr(tplPath.rfind('/') + 1);
                o = std::make_unique<GameObject>(name);
                if (templ->is_string()) error(join(parentPath, name), "template", "cannot place template \"" + tplPath + "\"");
            }
        } else {
            o = std::make_unique<GameObject>(name);
        }
        const std::string path = join(parentPath, o->name());
        for (auto& [key, v] : j.items())
            if (!kObjectKeys.count(key)) error(path, key, "unknown object property \"" + key + "\"");
        if (auto it = j.find("id"); it != j.end()) registerId(*it, {o.get(), nullptr}, path, "id");
        applyObjectProperties(*o, j, path, "");
        if (auto it = j.find("components"); it != j.end()) addComponents(*o, *it, path);
        if (auto it = j.find("overrides"); it != j.end()) {
            if (templ == j.end())
                error(path, "overrides", "only a template placement takes overrides");
            else if (placed)
                overrides_.push_back({o.get(), &*it, path});
        }
        ++built_;
        if (progress_ && *progress_ && total_ && (built_ % 64 == 0 || built_ == total_))
            (*progress_)(0.05f + 0.85f * float(built_) / float(total_));
        if (auto it = j.find("children"); it != j.end()) {
            if (!it->is_array()) {
                error(path, "children", "expected a list of objects, got " + describeJson(*it));
            } else {
                for (std::size_t i = 0; i < it->size(); ++i)
                    if (auto child = buildObject((*it)[i], path, "children[" + std::to_string(i) + "]", depth + 1))
                        o->addChild(std::move(child));
            }
        }
        return o;
    }

    // Second pass: template overrides in document order (outer placements before inner ones),
    // then the fields of this file's own components, whose references see the final names.
    void finish() {
        for (auto& ov : overrides_) applyOverrides(ov);
        for (auto& p : fields_) reader(p.objectPath).readFields(*p.type, p.component, *p.fields, p.prefix);
    }

    bool buildDataAsset(const json& doc, std::shared_ptr<DataAsset>& out) {
        for (auto& [key, v] : doc.items())
            if (key != "type" && key != "fields" && key != "comment") error("", key, "unknown data asset property \"" + key + "\"");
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

    void error(const std::string& objectPath, const std::string& field, const std::string& message) {
        errors_.push_back({file_, objectPath, field, message});
    }

    // The limits and rules of every component in a tree this file built (placed templates
    // included: an override may have broken what the template kept).
    void checkRules(GameObject& root) {
        root.visit(true, [&](const GameObject& o) {
            const std::string path = o.path();
            for (auto& c : o.components())
                if (const TypeInfo* t = db_.registry().typeOf(*c)) checkInstance(*t, c.get(), path);
            return true;
        });
    }

    void checkInstance(const TypeInfo& type, void* instance, const std::string& objectPath) {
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

    // Limits of a type and of the records inside it ("ParticleSystem.settings.maxParticles").
    void limitValues(const TypeInfo& type, void* instance, const std::string& objectPath, const std::string& prefix) {
        for (const FieldLimit& l : type.limits()) applyLimit(type, instance, objectPath, prefix, l);
        for (const FieldInfo& f : type.fields()) {
            const ValueType& vt = *f.type;
            void* value = f.address(instance);
            if (vt.kind == FieldKind::Record && vt.record) {
                limitValues(*vt.record, value, objectPath, prefix + "." + f.name);
            } else if (vt.kind == FieldKind::List && vt.element && vt.element->kind == FieldKind::Record && vt.element->record) {
                const std::size_t n = vt.listSize(value);
                for (std::size_t i = 0; i < n; ++i)
                    limitValues(*vt.element->record, vt.listAt(value, i), objectPath, prefix + "." + f.name + "[" + std::to_string(i) + "]");
            }
        }
    }

    void applyLimit(const TypeInfo& type, void* instance, const std::string& objectPath, const std::string& prefix,
                    const FieldLimit& l) {
        const FieldInfo* f = type.findField(l.field);
        if (!f) return;
        void* value = f->address(instance);
        const std::string field = prefix + "." + l.field;
        auto text = [](double d) {
            std::string s = std::to_string(d);
            s.erase(s.find_last_not_of('0') + 1);
            if (!s.empty() && s.back() == '.') s.pop_back();
            return s;
        };
        auto warn = [&](const std::string& message) {
            ContentError e{file_, objectPath, field, message};
            e.warning = true;
            errors_.push_back(std::move(e));
        };
        switch (f->type->kind) {
            case FieldKind::Int: {
                auto& v = *static_cast<std::int32_t*>(value);
                const double clamped = std::clamp(double(v), l.min, l.max);
                if (clamped != double(v)) {
                    warn(std::to_string(v) + " is outside the limit of " + text(l.min) + " to " + text(l.max) + "; using " +
                         text(clamped));
                    v = std::int32_t(clamped);
                }
                break;
            }
            case FieldKind::Float: {
                auto& v = *static_cast<float*>(value);
                const double clamped = std::clamp(double(v), l.min, l.max);
                if (clamped != double(v)) {
                    warn(text(v) + " is outside the limit of " + text(l.min) + " to " + text(l.max) + "; using " + text(clamped));
                    v = float(clamped);
                }
                break;
            }
            case FieldKind::List: {
                const std::size_t n = f->type->listSize(value);
                if (!f->type->fixedSize && double(n) > l.max) {
                    warn("a list of " + std::to_string(n) + " is longer than the limit of " + text(l.max) + "; the rest is dropped");
                    f->type->listResize(value, std::size_t(l.max));
                }
                break;
            }
            default: break;
        }
    }

private:
    struct Target {
        GameObject* object = nullptr;
        Component* component = nullptr;
    };
    struct IdEntry {
        Target target;
        std::string path;
    };
    struct PendingFields {
        Component* component;
        const TypeInfo* type;
        const json* fields;
        std::string objectPath;
        std::string prefix;
    };
    struct PendingOverride {
        GameObject* root;
        const json* overrides;
        std::string objectPath;
    };

    static std::string join(const std::string& parent, const std::string& name) {
        return parent.empty() ? name : parent + "/" + name;
    }

    void remapCopy(GameObject& copy, const RefRemap& map) { remapReflectedReferences(db_.registry(), copy, map); }

    void registerId(const json& j, Target t, const std::string& path, const std::string& field) {
        if (!j.is_string() || !validId(j.get<std::string>())) {
            error(path, field, "an id is a non-empty string without '/' or ':', got " + shortJson(j));
            return;
        }
        std::string id = j.get<std::string>();
        auto [it, inserted] = ids_.try_emplace(id, IdEntry{t, path});
        if (!inserted) error(path, field, "duplicate id \"" + id + "\" (already used by \"" + it->second.path + "\")");
    }

    void applyObjectProperties(GameObject& o, const json& j, const std::string& path, const std::string& prefix) {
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
                layer = it->get<std::uint64_t>() < std::uint64_t(Layers::kCount) ? int(it->get<std::uint64_t>()) : -1;
            else if (it->is_number_integer())
                layer = it->get<std::int64_t>() >= 0 && it->get<std::int64_t>() < Layers::kCount ? int(it->get<std::int64_t>()) : -1;
            if (layer < 0 || layer >= Layers::kCount)
                error(path, field("layer"), (it->is_binary() ? "unknown layer: " : "unknown layer ") + shortJson(*it) +
                                                " (a layer name or 0 to 31)");
            else
                o.setLayer(layer);
        }
        Vec3 v;
        Quat q;
        if (auto it = j.find("position"); it != j.end() && r.read(valueTypeOf<Vec3>(), &v, *it, field("position")))
            o.transform().setLocalPosition(v);
        if (auto it = j.find("rotation"); it != j.end() && r.read(valueTypeOf<Quat>(), &q, *it, field("rotation")))
            o.transform().setLocalRotation(q);
        if (auto it = j.find("scale"); it != j.end() && r.read(valueTypeOf<Vec3>(), &v, *it, field("scale")))
            o.transform().setLocalScale(v);
    }

    void addComponents(GameObject& o, const json& list, const std::string& path) {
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
                error(path, where, type ? "\"" + typeName + "\" is not a component type"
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

    void applyOverrides(const PendingOverride& ov) {
        if (!ov.overrides->is_object()) {
            error(ov.objectPath, "overrides", "expected an object keyed by \"Child/Path:Type\", got " + describeJson(*ov.overrides));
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
                error(ov.objectPath, "overrides[\"" + key + "\"]", "the placed template has no object \"" + objPath + "\"");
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
                    if (!kOverrideObjectKeys.count(k)) error(targetPath, where, "unknown object property \"" + k + "\"");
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

    ValueReader reader(const std::string& objectPath) {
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

    std::string resolveRef(const ValueType& t, void* value, const json& j) {
        const std::string s = j["ref"].get<std::string>();
        auto colon = s.find(':');
        std::string base = s.substr(0, colon);
        std::string typeName = colon == std::string::npos ? std::string() : s.substr(colon + 1);
        auto slash = base.find('/');
        std::string id = base.substr(0, slash);
        std::string rest = slash == std::string::npos ? std::string() : base.substr(slash + 1);
        auto it = ids_.find(id);
        if (it == ids_.end()) return "dangling reference \"" + s + "\": nothing in this file has the id \"" + id + "\"";
        Target tg = it->second.target;
        if (tg.component && (!rest.empty() || !typeName.empty()))
            return "reference \"" + s + "\": \"" + id + "\" is a component; only an object id takes a path or a type";
        if (!rest.empty()) {
            tg.object = tg.object->findChild(rest);
            if (!tg.object) return "dangling reference \"" + s + "\": \"" + id + "\" has no descendant \"" + rest + "\"";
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

    std::string resolveAsset(const ValueType& t, void* value, const std::string& path) {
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
            return "wrongly typed asset \"" + path + "\": it is a " + std::string(asset->typeName()) + ", the field wants a " +
                   t.refTypeName;
        ref->setResolved(path, asset);
        return {};
    }

    AssetDatabase& db_;
    std::string file_;
    ContentErrors& errors_;
    std::size_t start_;
    std::unordered_map<std::string, IdEntry> ids_;
    std::vector<PendingFields> fields_;
    std::vector<PendingOverride> overrides_;
    const AssetDatabase::Progress* progress_ = nullptr;
    std::size_t total_ = 0, built_ = 0;
};

// ---- database ------------------------------------------------------------------------------------

AssetDatabase::AssetDatabase(fs::path root, const TypeRegistry& registry) : root_(std::move(root)), registry_(registry) {
    liveDatabases().push_back(this);
}

AssetDatabase::~AssetDatabase() {
    close();
    alive_.reset();
    auto& live = liveDatabases();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void AssetDatabase::close() {
    std::unique_lock lock(buildsMutex_);
    closing_ = true;
    buildsDone_.wait(lock, [&] { return activeBuilds_ == 0; });
}

AssetDatabase::BuildLease AssetDatabase::leaseForBuild() {
    std::lock_guard lock(buildsMutex_);
    if (closing_) return {};
    ++activeBuilds_;
    return BuildLease(this);
}

AssetDatabase::BuildLease::~BuildLease() {
    if (!db_) return;
    std::lock_guard lock(db_->buildsMutex_);
    if (--db_->activeBuilds_ == 0) db_->buildsDone_.notify_all();
}

AssetDatabase& AssetDatabase::current() {
    AssetDatabase* db = currentOrNull();
    if (!db) throw std::logic_error("no asset database is open");
    return *db;
}
AssetDatabase* AssetDatabase::currentOrNull() {
    return liveDatabases().empty() ? nullptr : liveDatabases().back();
}

void AssetDatabase::clearCache() {
    std::lock_guard lock(cacheMutex_);
    cache_.clear();
}

std::shared_ptr<const AssetDatabase::Entry> AssetDatabase::entry(std::string_view path) {
    {
        std::lock_guard lock(cacheMutex_);
        if (auto it = cache_.find(path); it != cache_.end()) return it->second;
    }
    std::lock_guard load(loadMutex_);
    {
        std::lock_guard lock(cacheMutex_);
        if (auto it = cache_.find(path); it != cache_.end()) return it->second;
    }
    const std::string key(path);
    if (std::find(loading_.begin(), loading_.end(), key) != loading_.end()) {
        std::string chain;
        for (auto& p : loading_) chain += p + " -> ";
        // Not cached: the outer load of this file fails and is cached instead.
        auto cycle = std::make_shared<Entry>();
        cycle->errors.push_back({key + ".json", "", "", "assets place or reference each other in a cycle: " + chain + key});
        return cycle;
    }
    loading_.push_back(key);
    std::shared_ptr<Entry> e;
    try {
        e = std::make_shared<Entry>(loadFile(key));
    } catch (...) {
        loading_.pop_back();
        throw;
    }
    loading_.pop_back();
    std::lock_guard lock(cacheMutex_);
    cache_[key] = e;
    return e;
}

AssetDatabase::Entry AssetDatabase::loadFile(const std::string& path) {
    Entry e;
    const std::string rel = path + ".json";
    ResolvedPath resolved = resolveAssetFile(root_, path);
    if (!resolved) {
        e.errors.push_back({rel, "", "", resolved.error});
        return e;
    }
    std::string text;
    if (!readText(resolved.file, text)) {
        e.errors.push_back({rel, "", "", "cannot read the file"});
        return e;
    }
    json doc;
    if (!parseJson(text, rel, doc, e.errors)) return e;
    FileBuilder b(*this, rel, e.errors);
    if (doc.is_object() && doc.contains("objects")) {
        const json& objects = doc["objects"];
        for (auto& [key, v] : doc.items())
            if (key != "objects" && key != "comment") b.error("", key, "unknown template property \"" + key + "\"");
        if (!objects.is_array() || objects.size() != 1) {
            b.error("", "objects", "a template holds exactly one root object, got " + describeJson(objects));
            return e;
        }
        auto root = b.buildObject(objects[0], "", "objects[0]");
        b.finish();
        if (root && !b.failed()) b.checkRules(*root);
        if (root) {
            // Instances are copies, so every component of a template must be copyable.
            root->visit(true, [&](const GameObject& o) {
                for (auto& c : o.components())
                    if (!c->clone())
                        b.error(o.path(), std::string(c->typeName()),
                                "this component cannot be copied, so it cannot be part of a template");
                return true;
            });
        }
        if (!b.failed() && root) e.asset.templ = std::shared_ptr<GameObject>(std::move(root));
    } else if (doc.is_object() && doc.contains("type")) {
        std::shared_ptr<DataAsset> asset;
        if (b.buildDataAsset(doc, asset)) {
            asset->setAssetPath(path);
            e.asset.data = std::move(asset);
        }
    } else {
        b.error("", "", "neither a template (\"objects\") nor a data asset (\"type\")");
    }
    return e;
}

void AssetDatabase::passWarnings(const Entry& e, ContentErrors& errors) {
    std::lock_guard lock(cacheMutex_);
    if (e.warningsPassed) return;
    e.warningsPassed = true;
    errors.insert(errors.end(), e.errors.begin(), e.errors.end());
}

AssetDatabase::Asset AssetDatabase::load(std::string_view path, ContentErrors& errors) {
    auto e = entry(path);
    if (e->asset)
        passWarnings(*e, errors);
    else
        errors.insert(errors.end(), e->errors.begin(), e->errors.end());
    return e->asset;
}

std::shared_ptr<GameObject> AssetDatabase::loadTemplate(std::string_view path, ContentErrors& errors) {
    auto e = entry(path);
    if (e->asset.templ) {
        passWarnings(*e, errors);
        return e->asset.templ;
    }
    errors.insert(errors.end(), e->errors.begin(), e->errors.end());
    if (e->asset.data)
        errors.push_back({std::string(path) + ".json", "", "",
                          "is a data asset (" + std::string(e->asset.data->typeName()) + "), not a template"});
    return nullptr;
}

std::shared_ptr<DataAsset> AssetDatabase::loadData(std::string_view path, ContentErrors& errors) {
    auto e = entry(path);
    if (e->asset.data) {
        passWarnings(*e, errors);
        return e->asset.data;
    }
    errors.insert(errors.end(), e->errors.begin(), e->errors.end());
    if (e->asset.templ) errors.push_back({std::string(path) + ".json", "", "", "is a template, not a data asset"});
    return nullptr;
}

std::shared_ptr<DataAsset> AssetDatabase::loadDataOfType(std::string_view path, const std::string& typeName,
                                                         bool (*accepts)(const DataAsset&), ContentErrors& errors) {
    auto a = loadData(path, errors);
    if (a && !accepts(*a)) {
        errors.push_back({std::string(path) + ".json", "", "type",
                          "is a " + std::string(a->typeName()) + ", expected a " + typeName});
        return nullptr;
    }
    return a;
}

bool AssetDatabase::sceneExists(std::string_view name) const {
    return bool(resolveAssetFile(root_, "scenes/" + std::string(name), ".scene.json"));
}

std::vector<std::string> AssetDatabase::sceneNames() const {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path dir = root_ / "scenes";
    constexpr std::string_view kSuffix = ".scene.json";
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code st;
        if (!it->is_regular_file(st)) continue;
        std::string rel = fs::relative(it->path(), dir, ec).generic_string();
        if (rel.size() > kSuffix.size() && rel.ends_with(kSuffix)) out.push_back(rel.substr(0, rel.size() - kSuffix.size()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool AssetDatabase::buildScene(std::string_view name, std::vector<std::unique_ptr<GameObject>>& roots, ContentErrors& errors,
                               const Progress& progress) {
    const std::string rel = "scenes/" + std::string(name) + ".scene.json";
    const std::size_t start = errors.size();
    {
        std::lock_guard lock(buildsMutex_);
        if (closing_) {
            errors.push_back({rel, "", "", "the asset database is closed"});
            return false;
        }
        ++activeBuilds_;
    }
    struct BuildGuard {
        AssetDatabase& db;
        ~BuildGuard() {
            std::lock_guard lock(db.buildsMutex_);
            if (--db.activeBuilds_ == 0) db.buildsDone_.notify_all();
        }
    } guard{*this};
    if (std::string why = checkAssetPath(name); !why.empty()) {
        errors.push_back({rel, "", "", "bad scene name \"" + std::string(name) + "\": " + why});
        return false;
    }
    ResolvedPath resolved = resolveAssetFile(root_, "scenes/" + std::string(name), ".scene.json");
    if (!resolved) {
        errors.push_back({rel, "", "", resolved.missing ? "no scene named \"" + std::string(name) + "\"" : resolved.error});
        return false;
    }
    std::string text;
    if (!readText(resolved.file, text)) {
        errors.push_back({rel, "", "", "cannot read the file"});
        return false;
    }
    json doc;
    if (!parseJson(text, rel, doc, errors)) return false;
    if (progress) progress(0.05f);
    FileBuilder b(*this, rel, errors);
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array()) {
        b.error("", "objects", "a scene is {\"objects\": [...]}");
        return false;
    }
    for (auto& [key, v] : doc.items())
        if (key != "objects" && key != "comment") b.error("", key, "unknown scene property \"" + key + "\"");
    const json& objects = doc["objects"];
    b.setProgress(&progress, countObjects(objects));
    std::vector<std::unique_ptr<GameObject>> built;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (auto o = b.buildObject(objects[i], "", "objects[" + std::to_string(i) + "]")) built.push_back(std::move(o));
    b.finish();
    if (!b.failed())
        for (auto& o : built) b.checkRules(*o);
    if (countFailures(errors, start) > 0) return false;
    for (auto& o : built) roots.push_back(std::move(o));
    if (progress) progress(1.0f);
    return true;
}

// ---- dump ----------------------------------------------------------------------------------------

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
    for (std::size_t i = 0; i < o.childCount(); ++i) children.push_back(dumpObject(o.child(i), registry, w, ids));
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
                    ids[target] = (vt.kind == FieldKind::ComponentRef ? "c" : "o") + std::to_string(ids.size() + 1);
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
