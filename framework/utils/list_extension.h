// List helpers used by the game's screens and flow.
#pragma once

#include <utility>
#include <vector>

namespace Hivekit::Extensions {

class ListExtension {
public:
    // Removes and returns the first element; an empty list stays as it is and gives T{} (none).
    template <class T, class Alloc>
    static T PopFirst(std::vector<T, Alloc>& aSource) {
        if (aSource.empty()) return T{};
        T first = std::move(aSource.front());
        aSource.erase(aSource.begin());
        return first;
    }
};

}  // namespace Hivekit::Extensions
