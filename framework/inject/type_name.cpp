// Readable type names for the framework's messages.
#include "framework/inject/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace Hivekit::Inject {

std::string ShortTypeName(std::type_index aType) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(aType.name(), nullptr, nullptr, &status), std::free);
    std::string full = status == 0 && demangled ? demangled.get() : aType.name();
    // Drop the namespaces of the outermost name, keeping template arguments whole.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < full.size(); ++i) {
        char c = full[i];
        if (c == '<' || c == '(') ++depth;
        if (c == '>' || c == ')') --depth;
        if (depth == 0 && c == ':' && full[i + 1] == ':') start = i + 2;
    }
    return full.substr(start);
}

}  // namespace Hivekit::Inject
