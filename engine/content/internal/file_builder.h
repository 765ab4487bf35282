// FileBuilder: builds the objects of one content file (a scene or a template) or one data asset
// for the AssetDatabase, in two passes: first every object and component is created (ids recorded,
// templates copied in), then fields and template overrides are applied, so a reference may point
// at anything in the file regardless of order. Internal to engine/content.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/content/asset_database.h"
#include "engine/content/internal/value_io.h"

namespace anvil {

using nlohmann::json;

// Deeper trees are refused rather than risking the stack on a malformed file.
constexpr int kMaxDepth = 200;

// The properties an object, an override and a component may have in a file.
inline const std::set<std::string, std::less<>> kObjectKeys = {
    "name",  "id",         "active",   "layer",    "tag",       "position", "rotation",
    "scale", "components", "children", "template", "overrides", "comment"};
inline const std::set<std::string, std::less<>> kOverrideObjectKeys = {"name",     "active",   "layer", "tag",
                                                                       "position", "rotation", "scale"};
inline const std::set<std::string, std::less<>> kComponentKeys = {"type", "id", "enabled", "fields",
                                                                  "comment"};

// Objects in a list of objects and their children (for load progress), stopping at kMaxDepth.
std::size_t countObjects(const json& list, int depth = 0);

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

    std::unique_ptr<GameObject> buildObject(const json& j, const std::string& parentPath,
                                            const std::string& where, int depth = 0) {
        if (db_.closing_) throw std::runtime_error("the asset database was closed during the load");
        if (depth > kMaxDepth) {
            error(parentPath, where,
                  "objects are nested deeper than " + std::to_string(kMaxDepth) + " levels");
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
                if (templ->is_string())
                    error(join(parentPath, name), "template", "cannot place template \"" + tplPath + "\"");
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
                    if (auto child =
                            buildObject((*it)[i], path, "children[" + std::to_string(i) + "]", depth + 1))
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

    bool buildDataAsset(const json& doc, std::shared_ptr<DataAsset>& out);

    void error(const std::string& objectPath, const std::string& field, const std::string& message) {
        errors_.push_back({file_, objectPath, field, message});
    }

    // The limits and rules of every component in a tree this file built (placed templates
    // included: an override may have broken what the template kept).
    void checkRules(GameObject& root);

    void checkInstance(const TypeInfo& type, void* instance, const std::string& objectPath);

    // Limits of a type and of the records inside it ("ParticleSystem.settings.maxParticles").
    void limitValues(const TypeInfo& type, void* instance, const std::string& objectPath,
                     const std::string& prefix);

    // A file the instance names (a texture, a font) that is not there.
    void checkNamedFile(const TypeInfo& type, void* instance, const std::string& objectPath,
                        const std::string& prefix, const FileField& named);

    void applyLimit(const TypeInfo& type, void* instance, const std::string& objectPath,
                    const std::string& prefix, const FieldLimit& l) {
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
                    warn(std::to_string(v) + " is outside the limit of " + text(l.min) + " to " +
                         text(l.max) + "; using " + text(clamped));
                    v = std::int32_t(clamped);
                }
                break;
            }
            case FieldKind::Float: {
                auto& v = *static_cast<float*>(value);
                const double clamped = std::clamp(double(v), l.min, l.max);
                if (clamped != double(v)) {
                    warn(text(v) + " is outside the limit of " + text(l.min) + " to " + text(l.max) +
                         "; using " + text(clamped));
                    v = float(clamped);
                }
                break;
            }
            case FieldKind::List: {
                const std::size_t n = f->type->listSize(value);
                if (!f->type->fixedSize && double(n) > l.max) {
                    warn("a list of " + std::to_string(n) + " is longer than the limit of " + text(l.max) +
                         "; the rest is dropped");
                    f->type->listResize(value, std::size_t(l.max));
                }
                break;
            }
            default:
                break;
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

    void remapCopy(GameObject& copy, const RefRemap& map) {
        remapReflectedReferences(db_.registry(), copy, map);
    }

    void registerId(const json& j, Target t, const std::string& path, const std::string& field);

    void applyObjectProperties(GameObject& o, const json& j, const std::string& path,
                               const std::string& prefix);

    void addComponents(GameObject& o, const json& list, const std::string& path);

    void applyOverrides(const PendingOverride& ov);

    ValueReader reader(const std::string& objectPath);

    std::string resolveRef(const ValueType& t, void* value, const json& j);

    std::string resolveAsset(const ValueType& t, void* value, const std::string& path);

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

}  // namespace anvil
