// HivePoolPreset: a data asset listing pool descriptions (template, initial size, growth).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/content/reflect.h"

namespace Hivekit::Pools {

class HivePoolPreset : public anvil::DataAsset {
    ANVIL_DATA_ASSET(HivePoolPreset)
public:
    struct Item {
        anvil::AssetRef<anvil::GameObject> prefab;
        std::int32_t initialSize = 0;
        bool isGrow = false;
        bool isLimitCapacity = false;
        std::int32_t maxCapacity = 0;
        bool isOpened = false;  // used by editing tools only
        static constexpr int kMaxInitialSize = 10000;

        static void reflect(anvil::TypeBuilder<Item>& t) {
            t.field("prefab", &Item::prefab)
                .field("initialSize", &Item::initialSize)
                .field("isGrow", &Item::isGrow)
                .field("isLimitCapacity", &Item::isLimitCapacity)
                .field("maxCapacity", &Item::maxCapacity)
                .limit("maxCapacity", 0, kMaxInitialSize)
                .field("isOpened", &Item::isOpened)
                .limit("initialSize", 0, kMaxInitialSize);  // one object per unit, made at start
        }
    };

    std::vector<Item> items;

    static void reflect(anvil::TypeBuilder<HivePoolPreset>& t) { t.field("items", &HivePoolPreset::items); }
};

}  // namespace Hivekit::Pools
