// Reflection tables: each component, data-asset and record type declares its type name and its
// configured fields once, in a static `reflect` function. The same table drives loading from
// content files, reference remapping on instantiation, the content validator and debug dumps.
//
//   class Spinner : public anvil::Component {
//       ANVIL_COMPONENT(Spinner)
//   public:
//       static void reflect(anvil::TypeBuilder<Spinner>& t) {
//           t.field("speed", &Spinner::speed_);
//           t.field("axis", &Spinner::axis_);
//           t.field("target", &Spinner::target_);   // Ref<Transform>: same-file reference
//       }
//   private:
//       float speed_ = 90;
//       anvil::Vec3 axis_{0, 1, 0};
//       anvil::Ref<anvil::Transform> target_;
//   };
//   registry.addComponent<Spinner>();
//
// Content rules beyond types (docs/content.md, "Content rules"): a type may add its own checks,
// which the loader runs on every instance it builds and the validator therefore reports too:
//
//   t.rule([](const Animator& a, anvil::RuleReport& r) {
//       for (auto& problem : a.validate()) r.error("states", problem);
//   });
//   t.limit("count", 1, 64);   // an int or float field, or a list's length
//   t.names("texture", "texture", "", ".png", true);  // a string naming a file that must exist
//
// A value outside a limit is clamped by the loader with a warning (the game plays on); the
// validator reports it as a problem. A rule's error fails the load like any other content error.
//
// Field C++ types and their kinds: bool, int32_t, float, std::string, enums (declare their names
// with `reflectEnum`, found by argument-dependent lookup), Vec2/Vec3/Vec4, Quat (Euler degrees in
// files), Color, AnimationCurve, std::vector<T> and std::array<T, N> of any field type, records
// (plain structs with their own static `reflect`), Ref<GameObject>, Ref<Transform>, Ref<C> for a
// component type C, and AssetRef<T> for templates (T = GameObject) and data assets.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/curve.h"
#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "engine/core/transform.h"

namespace anvil {

class TypeInfo;
class TypeRegistry;

// ---------------------------------------------------------------------------------------------
// Data assets: configured data loaded by path and shared by everyone who references it.

class DataAsset {
public:
    virtual ~DataAsset() = default;
    virtual std::string_view typeName() const = 0;
    // The asset path it was loaded from ("data/LevelsPreset"), empty for assets made in code.
    const std::string& assetPath() const { return assetPath_; }
    void setAssetPath(std::string path) { assetPath_ = std::move(path); }
    // After live reload wrote the file's new configured values into this instance (the instance
    // every user shares): derived state (a version, a cache) catches up here.
    virtual void onReloaded() {}

private:
    std::string assetPath_;
};

// Place it first in the class body of a data-asset type: ANVIL_DATA_ASSET(LevelsPreset)
#define ANVIL_DATA_ASSET(Type)                           \
public:                                                  \
    static constexpr std::string_view staticTypeName() { \
        return #Type;                                    \
    }                                                    \
    std::string_view typeName() const override {         \
        return #Type;                                    \
    }                                                    \
                                                         \
private:

// A reference to an asset by asset path ("templates/Enemies/Zombie"). The loader resolves it;
// `get()` is empty when the path is empty or the asset has not been resolved.
class AssetRefBase {
public:
    const std::string& path() const { return path_; }
    bool empty() const { return path_.empty(); }
    bool resolved() const { return ptr_ != nullptr; }
    void setPath(std::string path) {
        path_ = std::move(path);
        ptr_.reset();
    }
    // The loader's entry point; the asset kind has already been checked.
    void setResolved(std::string path, std::shared_ptr<void> asset) {
        path_ = std::move(path);
        ptr_ = std::move(asset);
    }
    bool operator==(const AssetRefBase& o) const { return path_ == o.path_ && ptr_ == o.ptr_; }

protected:
    std::string path_;
    std::shared_ptr<void> ptr_;
};

template <class T>
class AssetRef : public AssetRefBase {
public:
    AssetRef() = default;
    explicit AssetRef(std::shared_ptr<T> asset, std::string path = {}) {
        setResolved(std::move(path), asset);
    }
    T* get() const { return static_cast<T*>(ptr_.get()); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return ptr_ != nullptr; }
    std::shared_ptr<T> shared() const { return std::static_pointer_cast<T>(ptr_); }
};

// ---------------------------------------------------------------------------------------------
// Value types

enum class FieldKind : std::uint8_t {
    Bool,
    Int,
    Float,
    String,
    Enum,
    Vec2,
    Vec3,
    Vec4,
    Quat,
    Color,
    Curve,
    Record,
    List,
    ObjectRef,
    TransformRef,
    ComponentRef,
    AssetRef,
};
std::string_view fieldKindName(FieldKind kind);

struct EnumInfo {
    std::string typeName;
    std::vector<std::pair<std::string, std::int64_t>> values;
    const std::string* nameOf(std::int64_t value) const;
    const std::int64_t* valueOf(std::string_view name) const;
};

// Builds the names of an enum once: return it from a `reflectEnum(E)` function in E's namespace.
//   inline const anvil::EnumInfo& reflectEnum(ForceMode) {
//       return anvil::enumNames<ForceMode>("ForceMode", {{"Force", ForceMode::Force}, ...});
//   }
template <class E>
const EnumInfo& enumNames(std::string_view typeName,
                          std::initializer_list<std::pair<const char*, E>> values) {
    static const EnumInfo info = [&] {
        EnumInfo i;
        i.typeName = std::string(typeName);
        for (auto& [n, v] : values) i.values.emplace_back(n, static_cast<std::int64_t>(v));
        return i;
    }();
    return info;
}

// Describes the C++ value behind a field (or a list element) so that code that knows nothing of
// the concrete type can read, write and walk it. Pointers passed as `void*` point at the value.
struct ValueType {
    FieldKind kind = FieldKind::Bool;

    // Enum
    const EnumInfo* enumInfo = nullptr;
    std::int64_t (*enumGet)(const void*) = nullptr;
    void (*enumSet)(void*, std::int64_t) = nullptr;

    // Record
    const TypeInfo* record = nullptr;

    // List (std::vector or std::array); fixedSize is 0 for a vector
    std::shared_ptr<const ValueType> element;
    std::size_t fixedSize = 0;
    std::size_t (*listSize)(const void*) = nullptr;
    void (*listResize)(void*, std::size_t) = nullptr;  // no-op for arrays
    void* (*listAt)(void*, std::size_t) = nullptr;

    // ObjectRef, TransformRef, ComponentRef: `refTypeName` is the component type for ComponentRef.
    // AssetRef: "Template" or the data-asset type name.
    std::string refTypeName;
    // Points a reference at an object (ObjectRef, TransformRef) or a component (ComponentRef).
    void (*refSet)(void*, GameObject*, Component*) = nullptr;
    GameObject* (*refObject)(const void*) = nullptr;    // the live target's object, or null
    Component* (*refComponent)(const void*) = nullptr;  // ComponentRef: the live target, or null
    bool (*refWasSet)(const void*) = nullptr;
    void (*refRemap)(void*, const RefRemap&) = nullptr;
    bool (*acceptsComponent)(const Component&) = nullptr;
    bool (*acceptsAsset)(const DataAsset&) = nullptr;  // AssetRef of a data-asset type

    std::string describe() const;  // "list of Vec3", "reference to Rigidbody", ...
};

// What a content rule reports about one instance. `field` is relative to the instance
// ("states[2].clip", or "" for the instance as a whole); the loader adds file and object path.
class RuleReport {
public:
    virtual ~RuleReport() = default;
    virtual void error(std::string_view field, std::string message) = 0;
};

// A bound on a configured field: numbers are clamped into [min, max], lists cut to max elements.
struct FieldLimit {
    std::string field;
    double min = 0, max = 0;
};

// A string field that names a file under the asset root ("Textures/Beam" in folder "" with the
// optional extension ".png"; "OpenSans-Bold" in "fonts/" with ".ttf"). A named file that is
// missing is a warning of the loader (the game draws its fallback) and a problem for the validator.
struct FileField {
    std::string field;
    std::string kind;                // "texture", "font", ...: how the message calls it
    std::string folder;              // prefixed to the value
    std::string extension;           // appended to the value
    bool extensionOptional = false;  // the value may carry the extension itself
};

struct FieldInfo {
    std::string name;
    std::shared_ptr<const ValueType> type;
    std::function<void*(void*)> address;  // owner instance → field value
};

enum class TypeCategory : std::uint8_t { Component, DataAsset, Record };

class TypeInfo {
public:
    const std::string& name() const { return name_; }
    TypeCategory category() const { return category_; }
    const std::vector<FieldInfo>& fields() const { return fields_; }
    const FieldInfo* findField(std::string_view name) const;

    // Component types: make a default instance; tell whether a component is of this type.
    std::unique_ptr<Component> createComponent() const {
        return createComponent_ ? createComponent_() : nullptr;
    }
    bool isInstance(const Component& c) const { return isInstance_ && isInstance_(c); }
    // Data-asset types: make a default instance.
    std::shared_ptr<DataAsset> createAsset() const { return createAsset_ ? createAsset_() : nullptr; }

    // Content rules and limits the type declared (see TypeBuilder::rule and limit).
    using Rule = std::function<void(const void* instance, RuleReport&)>;
    const std::vector<Rule>& rules() const { return rules_; }
    const std::vector<FieldLimit>& limits() const { return limits_; }
    const std::vector<FileField>& files() const { return files_; }

private:
    template <class T>
    friend class TypeBuilder;
    friend class TypeRegistry;
    std::string name_;
    TypeCategory category_ = TypeCategory::Record;
    std::vector<FieldInfo> fields_;
    std::function<std::unique_ptr<Component>()> createComponent_;
    std::function<bool(const Component&)> isInstance_;
    std::function<std::shared_ptr<DataAsset>()> createAsset_;
    std::vector<Rule> rules_;
    std::vector<FieldLimit> limits_;
    std::vector<FileField> files_;
};

template <class T>
const ValueType& valueTypeOf();

// The argument of every `reflect` function.
template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

    // A configured field. The member may belong to a base class of T.
    template <class C, class M>
    TypeBuilder& field(std::string name, M C::*member) {
        static_assert(std::is_base_of_v<C, T> || std::is_same_v<C, T>, "field of another type");
        FieldInfo f;
        f.name = std::move(name);
        f.type = std::shared_ptr<const ValueType>(std::shared_ptr<void>{}, &valueTypeOf<M>());
        f.address = [member](void* obj) -> void* { return &(static_cast<T*>(obj)->*member); };
        replaceOrAdd(std::move(f));
        return *this;
    }

    // A check of a loaded instance; runs on the loader thread, so it may read the instance and
    // its detached tree but touch nothing else.
    template <class Fn>
    TypeBuilder& rule(Fn check) {
        info_.rules_.push_back([check = std::move(check)](const void* instance, RuleReport& report) {
            check(*static_cast<const T*>(instance), report);
        });
        return *this;
    }
    // A bound on an int or float field (clamped) or on a list's length (cut), declared after the
    // field. Counts, sizes and lengths that drive allocation take one.
    TypeBuilder& limit(std::string fieldName, double min, double max) {
        info_.limits_.push_back({std::move(fieldName), min, max});
        return *this;
    }

    // A string field that names a file (see FileField), declared after the field.
    TypeBuilder& names(std::string fieldName, std::string kind, std::string folder, std::string extension,
                       bool extensionOptional = false) {
        info_.files_.push_back({std::move(fieldName), std::move(kind), std::move(folder),
                                std::move(extension), extensionOptional});
        return *this;
    }

    // Pulls in the fields a base class declares in its own `reflect`.
    template <class B>
    TypeBuilder& base() {
        static_assert(std::is_base_of_v<B, T>, "not a base");
        TypeInfo tmp;
        TypeBuilder<B> b(tmp);
        B::reflect(b);
        for (auto& f : tmp.fields_) {
            FieldInfo g;
            g.name = f.name;
            g.type = f.type;
            g.address = [addr = f.address](void* obj) -> void* {
                return addr(static_cast<B*>(static_cast<T*>(obj)));
            };
            replaceOrAdd(std::move(g));
        }
        for (auto& r : tmp.rules_)
            info_.rules_.push_back([r](const void* obj, RuleReport& report) {
                r(static_cast<const B*>(static_cast<const T*>(obj)), report);
            });
        for (auto& l : tmp.limits_) info_.limits_.push_back(l);
        for (auto& f : tmp.files_) info_.files_.push_back(f);
        return *this;
    }

private:
    template <class U>
    friend class TypeBuilder;
    void replaceOrAdd(FieldInfo f) {
        for (auto& e : info_.fields_)
            if (e.name == f.name) {
                e = std::move(f);
                return;
            }
        info_.fields_.push_back(std::move(f));
    }
    TypeInfo& info_;
};

// ---------------------------------------------------------------------------------------------
// Traits that map a field's C++ type to its ValueType.

namespace detail {

template <class T, class = void>
struct HasReflect : std::false_type {};
template <class T>
struct HasReflect<T, std::void_t<decltype(T::reflect(std::declval<TypeBuilder<T>&>()))>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
    using Element = T;
};
template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {
    using Element = T;
    static constexpr std::size_t size = N;
};
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {
    using Target = T;
};
template <class T>
struct IsAssetRef : std::false_type {};
template <class T>
struct IsAssetRef<AssetRef<T>> : std::true_type {
    using Target = T;
};

// Record types get their field table built once, on first use.
template <class R>
const TypeInfo& recordInfo();

template <class M>
ValueType makeValueType() {
    ValueType v;
    if constexpr (std::is_same_v<M, bool>) {
        v.kind = FieldKind::Bool;
    } else if constexpr (std::is_same_v<M, std::int32_t>) {
        v.kind = FieldKind::Int;
    } else if constexpr (std::is_same_v<M, float>) {
        v.kind = FieldKind::Float;
    } else if constexpr (std::is_same_v<M, std::string>) {
        v.kind = FieldKind::String;
    } else if constexpr (std::is_enum_v<M>) {
        v.kind = FieldKind::Enum;
        v.enumInfo = &reflectEnum(M{});
        v.enumGet = [](const void* p) { return static_cast<std::int64_t>(*static_cast<const M*>(p)); };
        v.enumSet = [](void* p, std::int64_t x) { *static_cast<M*>(p) = static_cast<M>(x); };
    } else if constexpr (std::is_same_v<M, Vec2>) {
        v.kind = FieldKind::Vec2;
    } else if constexpr (std::is_same_v<M, Vec3>) {
        v.kind = FieldKind::Vec3;
    } else if constexpr (std::is_same_v<M, Vec4>) {
        v.kind = FieldKind::Vec4;
    } else if constexpr (std::is_same_v<M, Quat>) {
        v.kind = FieldKind::Quat;
    } else if constexpr (std::is_same_v<M, Color>) {
        v.kind = FieldKind::Color;
    } else if constexpr (std::is_same_v<M, AnimationCurve>) {
        v.kind = FieldKind::Curve;
    } else if constexpr (IsVector<M>::value) {
        using E = typename IsVector<M>::Element;
        v.kind = FieldKind::List;
        v.element = std::shared_ptr<const ValueType>(std::shared_ptr<void>{}, &valueTypeOf<E>());
        v.listSize = [](const void* p) { return static_cast<const M*>(p)->size(); };
        v.listResize = [](void* p, std::size_t n) { static_cast<M*>(p)->resize(n); };
        v.listAt = [](void* p, std::size_t i) -> void* { return &(*static_cast<M*>(p))[i]; };
    } else if constexpr (IsArray<M>::value) {
        using E = typename IsArray<M>::Element;
        v.kind = FieldKind::List;
        v.element = std::shared_ptr<const ValueType>(std::shared_ptr<void>{}, &valueTypeOf<E>());
        v.fixedSize = IsArray<M>::size;
        v.listSize = [](const void*) { return IsArray<M>::size; };
        v.listResize = [](void*, std::size_t) {};
        v.listAt = [](void* p, std::size_t i) -> void* { return &(*static_cast<M*>(p))[i]; };
    } else if constexpr (IsRef<M>::value) {
        using T = typename IsRef<M>::Target;
        if constexpr (std::is_same_v<T, GameObject>) {
            v.kind = FieldKind::ObjectRef;
            v.refSet = [](void* p, GameObject* o, Component*) { static_cast<M*>(p)->reset(o); };
            v.refObject = [](const void* p) { return static_cast<const M*>(p)->get(); };
        } else if constexpr (std::is_same_v<T, Transform>) {
            v.kind = FieldKind::TransformRef;
            v.refSet = [](void* p, GameObject* o, Component*) {
                static_cast<M*>(p)->reset(o ? &o->transform() : nullptr);
            };
            v.refObject = [](const void* p) -> GameObject* {
                Transform* t = static_cast<const M*>(p)->get();
                return t ? &t->gameObject() : nullptr;
            };
        } else {
            static_assert(std::is_base_of_v<Component, T>, "Ref of an unsupported type");
            v.kind = FieldKind::ComponentRef;
            v.refTypeName = std::string(T::staticTypeName());
            v.refSet = [](void* p, GameObject*, Component* c) {
                static_cast<M*>(p)->reset(dynamic_cast<T*>(c));
            };
            v.refObject = [](const void* p) -> GameObject* {
                T* c = static_cast<const M*>(p)->get();
                return c ? &c->gameObject() : nullptr;
            };
            v.refComponent = [](const void* p) -> Component* { return static_cast<const M*>(p)->get(); };
            v.acceptsComponent = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
        }
        v.refWasSet = [](const void* p) { return static_cast<const M*>(p)->wasSet(); };
        v.refRemap = [](void* p, const RefRemap& map) { static_cast<M*>(p)->remap(map); };
    } else if constexpr (IsAssetRef<M>::value) {
        using T = typename IsAssetRef<M>::Target;
        v.kind = FieldKind::AssetRef;
        if constexpr (std::is_same_v<T, GameObject>) {
            v.refTypeName = "Template";
        } else {
            static_assert(std::is_base_of_v<DataAsset, T>, "AssetRef of an unsupported type");
            v.refTypeName = std::string(T::staticTypeName());
            v.acceptsAsset = [](const DataAsset& a) { return dynamic_cast<const T*>(&a) != nullptr; };
        }
    } else if constexpr (HasReflect<M>::value) {
        static_assert(!std::is_base_of_v<Component, M>, "a component cannot be a field; use Ref<T>");
        v.kind = FieldKind::Record;
        v.record = &recordInfo<M>();
    } else {
        static_assert(sizeof(M) == 0, "this field type cannot be reflected");
    }
    return v;
}

template <class R>
const TypeInfo& recordInfo() {
    static const TypeInfo info = [] {
        TypeInfo i;
        TypeBuilder<R> b(i);
        R::reflect(b);
        return i;
    }();
    return info;
}

}  // namespace detail

template <class T>
const ValueType& valueTypeOf() {
    static const ValueType v = detail::makeValueType<T>();
    return v;
}

// ---------------------------------------------------------------------------------------------
// The registry of component and data-asset types, looked up by type name.

class TypeRegistry {
public:
    // The registry the game and its tools use; tests may build their own.
    static TypeRegistry& global();

    template <class T>
    const TypeInfo& addComponent() {
        static_assert(std::is_base_of_v<Component, T>);
        TypeInfo& info = add(std::string(T::staticTypeName()), TypeCategory::Component);
        if constexpr (detail::HasReflect<T>::value) {
            TypeBuilder<T> b(info);
            T::reflect(b);
        }
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
            info.createComponent_ = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
        info.isInstance_ = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
        return info;
    }

    template <class T>
    const TypeInfo& addDataAsset() {
        static_assert(std::is_base_of_v<DataAsset, T>);
        TypeInfo& info = add(std::string(T::staticTypeName()), TypeCategory::DataAsset);
        if constexpr (detail::HasReflect<T>::value) {
            TypeBuilder<T> b(info);
            T::reflect(b);
        }
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
            info.createAsset_ = [] { return std::shared_ptr<DataAsset>(std::make_shared<T>()); };
        return info;
    }

    const TypeInfo* find(std::string_view name) const;
    // The most derived registered type of a component (by its typeName()).
    const TypeInfo* typeOf(const Component& c) const { return find(c.typeName()); }
    std::vector<const TypeInfo*> all() const;

private:
    TypeInfo& add(std::string name, TypeCategory category);
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> types_;
};

// ---------------------------------------------------------------------------------------------
// Walks over reflected values.

// Calls `fn(valueType, valuePtr, path)` for every reference (object, transform, component or
// asset) inside a value, descending into records and lists. `path` reads "targets[2].pivot".
using RefVisitor = std::function<void(const ValueType&, void*, const std::string& path)>;
void visitReferences(const ValueType& type, void* value, const std::string& path, const RefVisitor& fn);
void visitReferences(const TypeInfo& type, void* instance, const RefVisitor& fn);

// Points every same-tree reference of a copied component at the copy (references to objects
// outside the copied tree stay as they are).
void remapReflectedReferences(const TypeInfo& type, Component& copy, const RefRemap& map);
// The same for every component of a copied tree whose type is in `registry`.
void remapReflectedReferences(const TypeRegistry& registry, GameObject& root, const RefRemap& map);

// Installs the instantiation hook that remaps reflected references of every copied component
// whose type is in `registry`. Call once per engine.
class Engine;
void installReflectedRemapping(Engine& engine, const TypeRegistry& registry);

}  // namespace anvil
