// Formatting of content errors.
#include "engine/content/content_error.h"

namespace anvil {

std::string ContentError::text() const {
    std::string s = file.empty() ? std::string("content") : file;
    if (!objectPath.empty()) s += ": object \"" + objectPath + "\"";
    if (!field.empty()) s += (objectPath.empty() ? ": field \"" : ", field \"") + field + "\"";
    return s + ": " + message;
}

std::string joinErrors(const ContentErrors& errors) {
    std::string out;
    for (auto& e : errors) out += (out.empty() ? "" : "\n") + e.text();
    return out;
}

std::size_t countFailures(const ContentErrors& errors, std::size_t from) {
    std::size_t n = 0;
    for (std::size_t i = from; i < errors.size(); ++i) n += errors[i].warning ? 0 : 1;
    return n;
}

}  // namespace anvil
