// Layer names: 32 layers, named by project settings. Layer masks are bit sets of layers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace anvil {

using LayerMask = std::uint32_t;
constexpr LayerMask kAllLayers = 0xFFFFFFFFu;

class Layers {
public:
    static constexpr int kCount = 32;
    // -1 for an unknown name.
    static int nameToLayer(std::string_view name);
    static std::string_view layerToName(int layer);
    static void define(int layer, std::string name);
    // Back to the built-in names only.
    static void reset();
    // Unknown names are logged as errors and contribute nothing.
    static LayerMask mask(std::initializer_list<std::string_view> names);
};

}  // namespace anvil
