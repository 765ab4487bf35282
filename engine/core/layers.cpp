// Layer names and masks.
#include "engine/core/layers.h"

#include <array>

#include "engine/core/log.h"

namespace anvil {

namespace {
// Keeps one table of names indexed by layer number, built on first use and shared by lookups,
// define and reset. Masks resolve names when they are built, so later renaming does not alter
// them.
std::array<std::string, Layers::kCount> builtIn() {
    std::array<std::string, Layers::kCount> n{};
    n[0] = "Default";
    n[1] = "TransparentFX";
    n[2] = "Ignore Raycast";
    n[4] = "Water";
    n[5] = "UI";
    return n;
}
std::array<std::string, Layers::kCount>& names() {
    static auto n = builtIn();
    return n;
}
}  // namespace

int Layers::nameToLayer(std::string_view name) {
    // Unnamed slots hold empty strings, so without this check an empty name would match the first
    // of them.
    if (name.empty()) return -1;
    auto& n = names();
    for (int i = 0; i < kCount; ++i)
        if (n[std::size_t(i)] == name) return i;
    return -1;
}

std::string_view Layers::layerToName(int layer) {
    if (layer < 0 || layer >= kCount) return {};
    return names()[std::size_t(layer)];
}

void Layers::define(int layer, std::string name) {
    if (layer < 0 || layer >= kCount) {
        Log::error("layer index " + std::to_string(layer) + " is out of range");
        return;
    }
    names()[std::size_t(layer)] = std::move(name);
}

void Layers::reset() {
    names() = builtIn();
}

LayerMask Layers::mask(std::initializer_list<std::string_view> list) {
    // "Default" and "UI" are layers 0 and 5, giving 1 + 32 = 33; an empty list gives 0, and
    // repeated names change nothing.
    LayerMask m = 0;
    for (auto n : list) {
        int l = nameToLayer(n);
        if (l < 0)
            Log::error("unknown layer \"" + std::string(n) + "\" in a layer mask");
        else
            m |= 1u << l;
    }
    return m;
}

}  // namespace anvil
