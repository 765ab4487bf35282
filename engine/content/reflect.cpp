// Registry and walkers of the reflection tables (see reflect.h).
#include "engine/content/reflect.h"

#include "engine/core/engine.h"

namespace anvil {

// Describes reflected types as text, keeps the table of types by name, and walks values to find
// the references inside them. A walk starts from a type's table or a single value, computes field
// addresses in the instance and descends through records and lists until it reaches a reference,
// which it hands to a callback. Visitors also get a readable path; remapping takes the same walk
// without one. On instantiation, the installed hook goes through the copied tree, looks up each
// component's table by type name and remaps its references.
std::string_view fieldKindName(FieldKind kind) {
    switch (kind) {
        case FieldKind::Bool:
            return "bool";
        case FieldKind::Int:
            return "int";
        case FieldKind::Float:
            return "float";
        case FieldKind::String:
            return "string";
        case FieldKind::Enum:
            return "enum";
        case FieldKind::Vec2:
            return "Vec2";
        case FieldKind::Vec3:
            return "Vec3";
        case FieldKind::Vec4:
            return "Vec4";
        case FieldKind::Quat:
            return "rotation";
        case FieldKind::Color:
            return "colour";
        case FieldKind::Curve:
            return "curve";
        case FieldKind::Record:
            return "record";
        case FieldKind::List:
            return "list";
        case FieldKind::ObjectRef:
            return "object reference";
        case FieldKind::TransformRef:
            return "transform reference";
        case FieldKind::ComponentRef:
            return "component reference";
        case FieldKind::AssetRef:
            return "asset reference";
    }
    // Reached only when kind holds a number outside the enumerators, as a cast can produce.
    return "?";
}

// Searches in declaration order, so when two names share a value the first one listed wins. The
// result points into values and lasts only while that vector is unchanged; null means the value
// has no name.
const std::string* EnumInfo::nameOf(std::int64_t value) const {
    for (auto& [n, v] : values)
        if (v == value) return &n;
    return nullptr;
}

const std::int64_t* EnumInfo::valueOf(std::string_view name) const {
    for (auto& [n, v] : values)
        if (n == name) return &v;
    return nullptr;
}

std::string ValueType::describe() const {
    switch (kind) {
        case FieldKind::Enum:
            return "enum " + (enumInfo ? enumInfo->typeName : std::string("?"));
        case FieldKind::Record:
            return "record " + (record ? record->name() : std::string("?"));
        case FieldKind::List:
            // Nested lists recurse: a vector of std::array<Vec3, 4> reads "list of array of 4
            // Vec3".
            return (fixedSize ? "array of " + std::to_string(fixedSize) + " " : std::string("list of ")) +
                   (element ? element->describe() : std::string("?"));
        case FieldKind::ComponentRef:
            return "reference to a " + refTypeName;
        case FieldKind::AssetRef:
            return "asset reference to a " + refTypeName;
        default:
            return std::string(fieldKindName(kind));
    }
}

const FieldInfo* TypeInfo::findField(std::string_view name) const {
    for (auto& f : fields_)
        if (f.name == name) return &f;
    return nullptr;
}

TypeRegistry& TypeRegistry::global() {
    static TypeRegistry registry;
    return registry;
}

// Replacing the slot destroys the table registered earlier under this name, so pointers to it from
// find() or all() must not be used afterwards.
TypeInfo& TypeRegistry::add(std::string name, TypeCategory category) {
    auto& slot = types_[name];
    // Registering a type again rebuilds its table, so registration functions may run twice.
    slot = std::make_unique<TypeInfo>();
    // The map copied the key above, so name is still intact and can be moved here.
    slot->name_ = std::move(name);
    slot->category_ = category;
    return *slot;
}

const TypeInfo* TypeRegistry::find(std::string_view name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : it->second.get();
}

std::vector<const TypeInfo*> TypeRegistry::all() const {
    std::vector<const TypeInfo*> out;
    out.reserve(types_.size());
    for (auto& [n, t] : types_) out.push_back(t.get());
    return out;
}

namespace {
// The walk behind every visitor. `Path` is either a std::string (the visitor wants "a.b[2]") or
// std::nullptr_t (remapping, on the instantiation path: no strings built).
template <class Path, class Fn>
void walkReferences(const ValueType& type, void* value, const Path& path, const Fn& fn) {
    constexpr bool kNamed = std::is_same_v<Path, std::string>;
    switch (type.kind) {
        case FieldKind::ObjectRef:
        case FieldKind::TransformRef:
        case FieldKind::ComponentRef:
        case FieldKind::AssetRef:
            // The callback gets the address of the reference itself, not of its target, so it can
            // change the reference in place.
            fn(type, value, path);
            break;
        case FieldKind::Record:
            if (!type.record) break;
            for (auto& f : type.record->fields()) {
                // Must be if constexpr: adding text to a nullptr_t path would not compile.
                if constexpr (kNamed)
                    walkReferences(*f.type, f.address(value), path + "." + f.name, fn);
                else
                    walkReferences(*f.type, f.address(value), nullptr, fn);
            }
            break;
        case FieldKind::List: {
            // The length is read once, so a callback must not resize the list being walked.
            const std::size_t n = type.listSize(value);
            for (std::size_t i = 0; i < n; ++i) {
                if constexpr (kNamed)
                    walkReferences(*type.element, type.listAt(value, i), path + "[" + std::to_string(i) + "]",
                                   fn);
                else
                    walkReferences(*type.element, type.listAt(value, i), nullptr, fn);
            }
            break;
        }
        default:
            break;
    }
}
}  // namespace

void visitReferences(const ValueType& type, void* value, const std::string& path, const RefVisitor& fn) {
    walkReferences(type, value, path, fn);
}

// Paths begin with the bare field name, then grow as "targets", "targets[2]", "targets[2].pivot".
void visitReferences(const TypeInfo& type, void* instance, const RefVisitor& fn) {
    for (auto& f : type.fields()) walkReferences(*f.type, f.address(instance), f.name, fn);
}

void remapReflectedReferences(const TypeInfo& type, Component& copy, const RefRemap& map) {
    auto remap = [&](const ValueType& t, void* value, std::nullptr_t) {
        // Asset references have no refRemap and keep pointing at the shared asset.
        if (t.refRemap) t.refRemap(value, map);
    };
    for (auto& f : type.fields()) walkReferences(*f.type, f.address(&copy), nullptr, remap);
}

void remapReflectedReferences(const TypeRegistry& registry, GameObject& root, const RefRemap& map) {
    root.visit(true, [&](const GameObject& o) {
        // The lookup uses the component's own typeName(); when that name is not registered, its
        // references are left untouched.
        for (auto& c : o.components())
            if (const TypeInfo* t = registry.typeOf(*c)) remapReflectedReferences(*t, *c, map);
        return true;
    });
}

void installReflectedRemapping(Engine& engine, const TypeRegistry& registry) {
    // The hook holds the registry by reference, so the registry must outlive it; types registered
    // later are still found.
    engine.addInstantiateHook([&registry](const RefRemap& map, GameObject& root) {
        remapReflectedReferences(registry, root, map);
    });
}

}  // namespace anvil
