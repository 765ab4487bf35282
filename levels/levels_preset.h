// The ordered list of playable level scenes (a data asset). The progress record's level index
// indexes `levels`; levels flagged for random selection are drawn once the list is played through.
#pragma once

#include <string>
#include <vector>

#include "engine/content/reflect.h"

namespace Korvel {

struct LevelItem {
    std::string sceneName;
    bool isAllowForRandomSelection = false;

    static void reflect(anvil::TypeBuilder<LevelItem>& t) {
        t.field("sceneName", &LevelItem::sceneName);
        t.field("isAllowForRandomSelection", &LevelItem::isAllowForRandomSelection);
    }
};

class LevelsPreset : public anvil::DataAsset {
    ANVIL_DATA_ASSET(LevelsPreset)
public:
    std::vector<LevelItem> levels;

    static void reflect(anvil::TypeBuilder<LevelsPreset>& t) { t.field("levels", &LevelsPreset::levels); }
};

}  // namespace Korvel
