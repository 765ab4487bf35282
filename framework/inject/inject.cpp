// The injection container: registrations, resolution and the bootstrapper.
#include "framework/inject/inject.h"

namespace Hivekit::Inject {

namespace {
void* Identity(void* aImpl) {
    return aImpl;
}
}  // namespace

HiveInjectContainer::HiveInjectContainer() {
    RegisterSingleton<IServiceLocator>(static_cast<IServiceLocator&>(*this));
}

void HiveInjectContainer::Register(std::type_index aRequested, TypeData aData, std::string_view aKey,
                                   Upcast aUpcast) {
    // Both checks come first so that a refused registration leaves nothing behind.
    auto outer = types.find(aRequested);
    if (outer != types.end() && outer->second.find(aKey) != outer->second.end())
        throw InjectException("An item with the same key has already been added. Key: " + std::string(aKey) +
                              " (type `" + ShortTypeName(aRequested) + "`)");
    if (typeDatas.count(aData.type))
        throw InjectException("An item with the same key has already been added. Key: `" + aData.name + "`");
    std::type_index implementation = aData.type;
    types[aRequested].emplace(std::string(aKey), Registration{implementation, aUpcast});
    typeDatas.emplace(implementation, std::move(aData));
}

bool HiveInjectContainer::IsRegistered(std::type_index aType, std::string_view aKey) const {
    auto outer = types.find(aType);
    return outer != types.end() && outer->second.find(aKey) != outer->second.end();
}

std::shared_ptr<void> HiveInjectContainer::Instantiate(TypeData& aData) {
    if (!aData.create)
        throw InjectException("The type `" + aData.name + "` has no constructor without arguments.");
    return aData.create();
}

std::shared_ptr<void> HiveInjectContainer::Resolve(std::type_index aType, std::string_view aKey) {
    auto outer = types.find(aType);
    if (outer == types.end())
        throw InjectException("The type `" + ShortTypeName(aType) + "` is not registered.");
    auto inner = outer->second.find(aKey);
    if (inner == outer->second.end())
        throw InjectException("There is no implementation registered with the key `" + std::string(aKey) +
                              "` for the type `" + ShortTypeName(aType) + "`.");
    const Registration& reg = inner->second;
    TypeData& data = typeDatas.at(reg.implementation);
    std::shared_ptr<void> impl;
    if (data.IsSingleton) {
        if (!data.Instance) {
            // Stored before its own injection, so that two singletons that ask for each other
            // share one instance instead of recursing forever.
            data.Instance = Instantiate(data);
            try {
                InjectMembers(data, data.Instance.get());
            } catch (...) {
                data.Instance.reset();
                throw;
            }
        }
        if (data.watchesLife && data.instanceLife.expired()) return nullptr;  // a destroyed component
        impl = data.Instance;
    } else {
        impl = Instantiate(data);
        InjectMembers(data, impl.get());
    }
    return std::shared_ptr<void>(impl, reg.upcast(impl.get()));
}

void HiveInjectContainer::InjectMembers(TypeData& aData, void* aObject) {
    // Copies: resolving may register new type data and move the map's entries.
    std::vector<MemberSlot> fields = aData.Fields;
    std::vector<MemberSlot> properties = aData.Properties;
    auto fill = [&](MemberSlot& aSlot) {
        std::shared_ptr<void> value = Resolve(aSlot.type, aSlot.key);
        if (!aSlot.owns && value.use_count() == 1) _keptAlive.push_back(value);  // nobody else holds it
        aSlot.assign(aObject, value);
    };
    for (auto& f : fields) fill(f);
    for (auto& p : properties) fill(p);
}

void* HiveInjectContainer::Inject(std::type_index aType, void* aObject,
                                  const std::function<TypeData()>& aMakeData) {
    auto it = typeDatas.find(aType);
    if (it == typeDatas.end()) {
        // A type never seen before becomes a transient registration of its own (no key), so a
        // later Resolve of it makes a fresh injected instance instead of failing.
        it = typeDatas.emplace(aType, aMakeData()).first;
        auto& keys = types[aType];
        if (keys.find(std::string_view{}) == keys.end())
            keys.emplace(std::string(), Registration{aType, &Identity});
    }
    InjectMembers(it->second, aObject);
    return aObject;
}

void HiveAbstractBootstrapper::onCreate() {
    _container = std::make_shared<HiveInjectContainer>();
    HiveInject::SetInjector(_container);
    Configure(*_container);
}

}  // namespace Hivekit::Inject
