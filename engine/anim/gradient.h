// Gradient: colour keys and alpha keys over 0..1, blended linearly. No keys: white (alpha 1);
// one key: that value everywhere; before the first and after the last key the ends are held.
// Keys may come in any order (content files); evaluation sorts nothing and allocates nothing.
#pragma once

#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/math.h"

namespace anvil {

struct GradientColorKey {
    float time = 0;
    Color color = Color::white();  // alpha ignored
    bool operator==(const GradientColorKey&) const = default;
    static void reflect(TypeBuilder<GradientColorKey>& t) {
        t.field("time", &GradientColorKey::time);
        t.field("color", &GradientColorKey::color);
    }
};
struct GradientAlphaKey {
    float time = 0;
    float alpha = 1;
    bool operator==(const GradientAlphaKey&) const = default;
    static void reflect(TypeBuilder<GradientAlphaKey>& t) {
        t.field("time", &GradientAlphaKey::time);
        t.field("alpha", &GradientAlphaKey::alpha);
    }
};

class Gradient {
public:
    Gradient() = default;
    Gradient(std::vector<GradientColorKey> colors, std::vector<GradientAlphaKey> alphas);
    // From `a` to `b` (colour and alpha).
    static Gradient twoColor(Color a, Color b);

    Color evaluate(float t) const;
    const std::vector<GradientColorKey>& colorKeys() const { return colors_; }
    const std::vector<GradientAlphaKey>& alphaKeys() const { return alphas_; }
    bool operator==(const Gradient&) const = default;

    static void reflect(TypeBuilder<Gradient>& t) {
        t.field("colorKeys", &Gradient::colors_);
        t.field("alphaKeys", &Gradient::alphas_);
    }

private:
    std::vector<GradientColorKey> colors_;
    std::vector<GradientAlphaKey> alphas_;
};

}  // namespace anvil
