// Dependency injection: a small container of registrations by type and optional key, and the
// injection of the members a class marks for it.
//
// A class marks its members once, in a static table (the key is optional):
//
//   class LobbyController : public Hivekit::Core::ISystem {
//   public:
//       static void InjectMembers(Hivekit::Inject::InjectTable<LobbyController>& t) {
//           t.Inject(&LobbyController::_game).Inject(&LobbyController::_uiRoot, "main");
//           t.InjectProperty(&LobbyController::SetCamera);
//       }
//       Korvel::Game* _game = nullptr;              // T*, std::shared_ptr<T> or anvil::Ref<T>
//       std::shared_ptr<UIRoot> _uiRoot;
//       void SetCamera(UICamera* aCamera);
//   };
//   Hivekit::Inject::HiveInject::Inject(*this);     // fills the marked fields, then the properties
//
// A derived class declares its own table and includes its base's with t.Base<Base>().
//
// Injection errors (a type or key that is not registered) are InjectException with the messages
// "The type `X` is not registered." and "There is no implementation registered with the key `K`
// for the type `X`."; nothing catches them, so they abort the operation that asked.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "framework/inject/type_name.h"

namespace Hivekit::Inject {

class InjectException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IServiceLocator;

namespace detail {
// What an injectable member holds, and how a resolved object is stored into it.
template <class M>
struct Slot {
    static_assert(sizeof(M) == 0, "an injected member is a T*, a std::shared_ptr<T> or an anvil::Ref<T>");
};
template <class U>
struct Slot<U*> {
    using Requested = U;
    static constexpr bool kOwns = false;
    static void Assign(U*& aMember, const std::shared_ptr<void>& aValue) {
        aMember = static_cast<U*>(aValue.get());
    }
};
template <class U>
struct Slot<std::shared_ptr<U>> {
    using Requested = U;
    static constexpr bool kOwns = true;
    static void Assign(std::shared_ptr<U>& aMember, const std::shared_ptr<void>& aValue) {
        aMember = std::static_pointer_cast<U>(aValue);
    }
};
template <class U>
struct Slot<anvil::Ref<U>> {
    using Requested = U;
    static constexpr bool kOwns = false;
    static void Assign(anvil::Ref<U>& aMember, const std::shared_ptr<void>& aValue) {
        aMember.reset(static_cast<U*>(aValue.get()));
    }
};
}  // namespace detail

// One marked member: the requested type, the key, and how to store the resolved object.
struct MemberSlot {
    std::type_index type = std::type_index(typeid(void));
    std::string key;
    std::function<void(void* aObject, const std::shared_ptr<void>& aValue)> assign;
    bool owns = false;  // the member keeps what it is given alive (std::shared_ptr)
};

template <class T>
class InjectTable {
public:
    // A marked field.
    template <class C, class M>
    InjectTable& Inject(M C::*aField, std::string aKey = {}) {
        static_assert(std::is_base_of_v<C, T>, "member of another type");
        using S = detail::Slot<M>;
        fields.push_back(
            {std::type_index(typeid(typename S::Requested)), std::move(aKey),
             [aField](void* o, const std::shared_ptr<void>& v) { S::Assign(static_cast<T*>(o)->*aField, v); },
             S::kOwns});
        return *this;
    }
    // A marked property, given by its setter.
    template <class C, class M>
    InjectTable& InjectProperty(void (C::*aSetter)(M), std::string aKey = {}) {
        static_assert(std::is_base_of_v<C, T>, "member of another type");
        using Held = std::remove_cvref_t<M>;
        using S = detail::Slot<Held>;
        properties.push_back({std::type_index(typeid(typename S::Requested)), std::move(aKey),
                              [aSetter](void* o, const std::shared_ptr<void>& v) {
                                  Held value{};
                                  S::Assign(value, v);
                                  (static_cast<T*>(o)->*aSetter)(std::move(value));
                              },
                              S::kOwns});
        return *this;
    }
    // Pulls in the members a base class marks in its own InjectMembers.
    template <class B>
    InjectTable& Base() {
        static_assert(std::is_base_of_v<B, T>, "not a base");
        InjectTable<B> base;
        B::InjectMembers(base);
        auto adopt = [](MemberSlot& s) {
            s.assign = [inner = std::move(s.assign)](void* o, const std::shared_ptr<void>& v) {
                inner(static_cast<B*>(static_cast<T*>(o)), v);
            };
        };
        for (auto& f : base.fields) {
            adopt(f);
            fields.push_back(std::move(f));
        }
        for (auto& p : base.properties) {
            adopt(p);
            properties.push_back(std::move(p));
        }
        return *this;
    }

    std::vector<MemberSlot> fields;
    std::vector<MemberSlot> properties;
};

// Everything the container knows about an implementing type.
struct TypeData {
    std::type_index type = std::type_index(typeid(void));
    std::string name;
    std::shared_ptr<void> Instance;          // points at the implementing type
    std::weak_ptr<const char> instanceLife;  // set for component instances: empty once destroyed
    bool watchesLife = false;
    bool IsSingleton = false;
    std::function<std::shared_ptr<void>()> create;  // null when there is no constructor without arguments
    std::vector<MemberSlot> Fields;
    std::vector<MemberSlot> Properties;

    // Collects the marked members of T (fields, then properties, in declaration order).
    template <class T>
    static TypeData Create(bool aIsSingleton, std::shared_ptr<T> aInstance = nullptr) {
        TypeData d;
        d.type = std::type_index(typeid(T));
        d.name = TypeName<T>();
        d.IsSingleton = aIsSingleton;
        if constexpr (requires(InjectTable<T> & t) { T::InjectMembers(t); }) {
            InjectTable<T> table;
            T::InjectMembers(table);
            d.Fields = std::move(table.fields);
            d.Properties = std::move(table.properties);
        } else {
            // Only a base declares its members: they would silently stay empty.
            static_assert(
                !requires { &T::InjectMembers; },
                "declare InjectMembers for this type too and include the base's with t.Base<B>()");
        }
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
            d.create = [] { return std::shared_ptr<void>(std::make_shared<T>()); };
        if (aInstance) {
            d.Instance = aInstance;
            if constexpr (std::is_base_of_v<anvil::Component, T>) {
                d.instanceLife = aInstance->lifeToken();
                d.watchesLife = true;
            }
        }
        return d;
    }
};

// Converts a pointer to the implementing type into a pointer to the requested type.
using Upcast = void* (*)(void*);
template <class TInterface, class T>
void* UpcastTo(void* aImpl) {
    return static_cast<TInterface*>(static_cast<T*>(aImpl));
}

class IServiceLocator {
public:
    virtual ~IServiceLocator() = default;
    // The object registered for the type and key (empty key: none), pointing at the requested type.
    virtual std::shared_ptr<void> Resolve(std::type_index aType, std::string_view aKey = {}) = 0;
    template <class T>
    std::shared_ptr<T> Resolve(std::string_view aKey = {}) {
        return std::static_pointer_cast<T>(Resolve(std::type_index(typeid(T)), aKey));
    }
};

class IInjectContainer {
public:
    virtual ~IInjectContainer() = default;

    template <class T>
    void Register() {
        Register(std::type_index(typeid(T)), TypeData::Create<T>(false), {}, &UpcastTo<T, T>);
    }
    template <class TInterface, class T>
    void Register(std::string_view aKey = {}) {
        static_assert(std::is_base_of_v<TInterface, T>);
        Register(std::type_index(typeid(TInterface)), TypeData::Create<T>(false), aKey,
                 &UpcastTo<TInterface, T>);
    }
    template <class T>
    void RegisterSingleton() {
        Register(std::type_index(typeid(T)), TypeData::Create<T>(true), {}, &UpcastTo<T, T>);
    }
    // An instance the caller (or the scene) owns: components, the game root.
    template <class T>
    void RegisterSingleton(T& aInstance, std::string_view aKey = {}) {
        std::shared_ptr<T> handle(std::shared_ptr<void>(), &aInstance);  // not owning
        Register(std::type_index(typeid(T)), TypeData::Create<T>(true, handle), aKey, &UpcastTo<T, T>);
    }
    // An instance the caller owns, asked for by an interface it implements (the game root as the
    // interface the folders below it call).
    template <class TInterface, class T>
    void RegisterSingletonAs(T& aInstance, std::string_view aKey = {}) {
        static_assert(std::is_base_of_v<TInterface, T>);
        std::shared_ptr<T> handle(std::shared_ptr<void>(), &aInstance);  // not owning
        Register(std::type_index(typeid(TInterface)), TypeData::Create<T>(true, handle), aKey,
                 &UpcastTo<TInterface, T>);
    }
    template <class T>
    void RegisterSingleton(std::shared_ptr<T> aInstance, std::string_view aKey = {}) {
        Register(std::type_index(typeid(T)), TypeData::Create<T>(true, std::move(aInstance)), aKey,
                 &UpcastTo<T, T>);
    }
    template <class TInterface, class T>
    void RegisterSingleton(std::string_view aKey = {}) {
        static_assert(std::is_base_of_v<TInterface, T>);
        Register(std::type_index(typeid(TInterface)), TypeData::Create<T>(true), aKey,
                 &UpcastTo<TInterface, T>);
    }

    // Adds aKey -> implementing type under the requested type, and the implementing type's data.
    // Registering the same requested type and key, or the same implementing type, twice fails.
    virtual void Register(std::type_index aRequested, TypeData aData, std::string_view aKey,
                          Upcast aUpcast) = 0;
};

class IInjector {
public:
    virtual ~IInjector() = default;
    // Fills the marked members of aObject, known as type T; returns it.
    template <class T>
    T& Inject(T& aObject) {
        Inject(std::type_index(typeid(T)), &aObject, [] { return TypeData::Create<T>(false); });
        return aObject;
    }
    // Type-erased form: aMakeData describes the type when the injector has never seen it.
    virtual void* Inject(std::type_index aType, void* aObject,
                         const std::function<TypeData()>& aMakeData) = 0;
};

class HiveInjectContainer : public IInjectContainer, public IServiceLocator, public IInjector {
public:
    // Registers itself as the singleton IServiceLocator.
    HiveInjectContainer();

    using IInjectContainer::Register;
    using IInjector::Inject;
    using IServiceLocator::Resolve;
    void Register(std::type_index aRequested, TypeData aData, std::string_view aKey, Upcast aUpcast) override;
    std::shared_ptr<void> Resolve(std::type_index aType, std::string_view aKey = {}) override;
    void* Inject(std::type_index aType, void* aObject, const std::function<TypeData()>& aMakeData) override;

    bool IsRegistered(std::type_index aType, std::string_view aKey = {}) const;

private:
    struct Registration {
        std::type_index implementation;
        Upcast upcast;
    };
    void InjectMembers(TypeData& aData, void* aObject);
    std::shared_ptr<void> Instantiate(TypeData& aData);

    std::unordered_map<std::type_index, std::map<std::string, Registration, std::less<>>> types;
    std::unordered_map<std::type_index, TypeData> typeDatas;
    // Transients handed to members that do not own them (T*, Ref) live as long as the container.
    std::vector<std::shared_ptr<void>> _keptAlive;
};

// The global injector that screen controllers and components ask.
class HiveInject {
public:
    static IInjector* Injector() { return _injector.get(); }
    static IInjectContainer* Container() { return dynamic_cast<IInjectContainer*>(_injector.get()); }
    static void SetInjector(std::shared_ptr<IInjector> aInjector) { _injector = std::move(aInjector); }

    template <class T>
    static T& Inject(T& aObject) {
        if (!_injector) throw InjectException("No injector is set: a bootstrapper must be created first.");
        return _injector->Inject(aObject);
    }
    template <class T>
    static T& InjectMono(T& aComponent) {
        return Inject(aComponent);
    }
    // The object registered for T (and the key), or null when no container is set or nothing is
    // registered for it: for code that has no object of its own to inject into.
    template <class T>
    static T* Find(std::string_view aKey = {}) {
        auto* container = dynamic_cast<HiveInjectContainer*>(_injector.get());
        if (!container || !container->IsRegistered(std::type_index(typeid(T)), aKey)) return nullptr;
        return container->Resolve<T>(aKey).get();
    }

private:
    static inline std::shared_ptr<IInjector> _injector;
};

// The component the game root derives from: at creation it makes a container, installs it as
// the global injector and lets Configure register the game's singletons. A subclass that
// overrides onCreate calls HiveAbstractBootstrapper::onCreate() first.
class HiveAbstractBootstrapper : public anvil::Component {
    ANVIL_COMPONENT_NOCOPY(HiveAbstractBootstrapper)
public:
    HiveAbstractBootstrapper() = default;
    HiveAbstractBootstrapper(const HiveAbstractBootstrapper& aOther) : anvil::Component(aOther) {}
    virtual void Configure(IInjectContainer& aContainer) = 0;
    const std::shared_ptr<HiveInjectContainer>& ContainerInstance() const { return _container; }

protected:
    void onCreate() override;

private:
    std::shared_ptr<HiveInjectContainer> _container;
};

}  // namespace Hivekit::Inject
