// Lexical containment of canonical paths, for the checks that keep a path inside the asset root.
#pragma once

#include <filesystem>

namespace anvil::detail {

// True when p is root or lies below it (both canonical: no "..", no links left to resolve).
inline bool pathInside(const std::filesystem::path& root, const std::filesystem::path& p) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == p.end() || *r != *q) return false;
    return true;
}

}  // namespace anvil::detail
