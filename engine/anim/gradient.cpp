// Gradient evaluation over colour and alpha keys.
#include "engine/anim/gradient.h"

#include <algorithm>

namespace anvil {

namespace {
// Value at t from keys in any order: blend the nearest key at or before t with the nearest after.
template <class Key, class Get>
auto sample(const std::vector<Key>& keys, float t, Get get) -> decltype(get(keys[0])) {
    // Needs at least one key, since keys[0] is read at once.
    const Key* below = nullptr;
    const Key* above = nullptr;
    const Key* first = &keys[0];
    const Key* last = &keys[0];
    for (const Key& k : keys) {
        if (k.time < first->time) first = &k;
        if (k.time > last->time) last = &k;
        // On equal times the last key wins here, while the first wins for `above`. Two keys at 0.5
        // therefore make a hard step: values approach the first key's and switch to the second's
        // at 0.5.
        if (k.time <= t && (!below || k.time >= below->time)) below = &k;
        if (k.time > t && (!above || k.time < above->time)) above = &k;
    }
    if (!below) return get(*first);
    if (!above) return get(*last);
    float span = above->time - below->time;
    // With keys at 0.2 and 0.6, t = 0.3 gives 0.1 / 0.4 = 0.25.
    float f = span > 0 ? (t - below->time) / span : 0;
    return get(*below) + (get(*above) - get(*below)) * f;
}
}  // namespace

Gradient::Gradient(std::vector<GradientColorKey> colors, std::vector<GradientAlphaKey> alphas)
    : colors_(std::move(colors)), alphas_(std::move(alphas)) {
    // The stable sort keeps keys of equal time in their given order, which decides the side of a
    // step each one serves.
    std::stable_sort(colors_.begin(), colors_.end(), [](auto& a, auto& b) { return a.time < b.time; });
    std::stable_sort(alphas_.begin(), alphas_.end(), [](auto& a, auto& b) { return a.time < b.time; });
}

Gradient Gradient::twoColor(Color a, Color b) {
    return Gradient({{0, a}, {1, b}}, {{0, a.a}, {1, b.a}});
}

Color Gradient::evaluate(float t) const {
    Vec3 rgb(1.0f);
    float alpha = 1;
    // An empty list must not reach sample(), so white and full alpha stand in for it.
    if (!colors_.empty())
        rgb = sample(colors_, t,
                     [](const GradientColorKey& k) { return Vec3(k.color.r, k.color.g, k.color.b); });
    if (!alphas_.empty()) alpha = sample(alphas_, t, [](const GradientAlphaKey& k) { return k.alpha; });
    return {rgb.x, rgb.y, rgb.z, alpha};
}

}  // namespace anvil
