// The weighted random choice of the next level.
#include "levels/random_level.h"

namespace Korvel {

std::vector<RandomLevelItem> BuildRandomLevels(const LevelsPreset& aPreset) {
    std::vector<RandomLevelItem> items;
    for (std::size_t i = 0; i < aPreset.levels.size(); ++i)
        if (aPreset.levels[i].isAllowForRandomSelection) items.push_back({static_cast<int>(i), 1.0f});
    return items;
}

int SelectRandomLevel(std::vector<RandomLevelItem>& aItems, float aUniform) {
    if (aItems.empty()) return -1;
    float total = 0;
    for (const auto& item : aItems) total += item.probability;
    const float r = total * aUniform;
    // Rounding can leave r a hair above the running sum at the end; the last item with weight
    // then takes it, as the walk would have with exact arithmetic.
    std::size_t chosen = aItems.size();
    float s = 0;
    for (std::size_t i = 0; i < aItems.size(); ++i) {
        // A weight of 0 has no width: it would only match when r sits on its edge (r = 0 for the
        // first item), and the level just drawn must not come again. With every weight at 0 (a
        // single eligible level) the first one takes it.
        if (aItems[i].probability <= 0 && total > 0) continue;
        if (s <= r && r <= s + aItems[i].probability) {
            chosen = i;
            break;
        }
        s += aItems[i].probability;
    }
    if (chosen == aItems.size()) {
        chosen = 0;
        for (std::size_t i = aItems.size(); i-- > 0;)
            if (aItems[i].probability > 0) {
                chosen = i;
                break;
            }
    }
    for (auto& item : aItems) item.probability += 0.05f;
    aItems[chosen].probability = 0;
    return aItems[chosen].levelIndex;
}

}  // namespace Korvel
