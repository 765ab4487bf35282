// Readable type names for messages: a component's declared type name, otherwise the demangled C++
// name without its namespaces ("Korvel::LevelManager" reads "LevelManager").
#pragma once

#include <string>
#include <typeindex>

namespace Hivekit::Inject {

std::string ShortTypeName(std::type_index aType);

template <class T>
std::string TypeName() {
    if constexpr (requires { T::staticTypeName(); })
        return std::string(T::staticTypeName());
    else
        return ShortTypeName(std::type_index(typeid(T)));
}

}  // namespace Hivekit::Inject
