// The easing functions.
#include "engine/tween/ease.h"

#include <array>
#include <cctype>
#include <cmath>
#include <string>

namespace anvil {

namespace {

// Maps progress from 0 to 1 onto an eased value, and converts easing kinds to and from their
// names. Many Out forms are the In form mirrored, 1 - f(1 - t), and the InOut forms run a
// half-size In and then a half-size Out that meet at 0.5. One name table, indexed by the enum
// value, serves printing, parsing and reflection.
constexpr float kPi = 3.14159265358979f;

// Four parabolas of equal steepness, with their lowest points at 0, 0.75, 0.9375 and 0.984375.
// Each reaches 1 where the next begins: at t = 2 / 2.75 the second is 0.5 / 2.75 from its centre,
// giving 0.25 + 0.75 = 1.
float bounceOut(float t) {
    constexpr float n = 7.5625f, d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

float elasticIn(float t, float amplitude, float period) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    // An amplitude below 1 would put 1 / a outside the range of `asin`. The phase `s` makes the
    // curve arrive at exactly 1: at the end the sine is -1 / a, which a and the minus sign turn
    // into 1.
    float a = amplitude < 1 ? 1 : amplitude;
    float s = period / (2 * kPi) * std::asin(1 / a);
    t -= 1;
    return -(a * std::pow(2.0f, 10 * t) * std::sin((t - s) * (2 * kPi) / period));
}

// The order must match the values of `Ease`, since positions are cast to the enum and back.
constexpr std::array<std::string_view, 32> kNames = {
    "Linear",    "InSine",     "OutSine",     "InOutSine", "InQuad",    "OutQuad",    "InOutQuad",
    "InCubic",   "OutCubic",   "InOutCubic",  "InQuart",   "OutQuart",  "InOutQuart", "InQuint",
    "OutQuint",  "InOutQuint", "InExpo",      "OutExpo",   "InOutExpo", "InCirc",     "OutCirc",
    "InOutCirc", "InBack",     "OutBack",     "InOutBack", "InElastic", "OutElastic", "InOutElastic",
    "InBounce",  "OutBounce",  "InOutBounce", "Curve",
};

// Lower case without dashes, underscores or spaces; "circular" reads as "circ".
std::string normalise(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '-' && c != '_' && c != ' ') out += char(std::tolower(static_cast<unsigned char>(c)));
    // "In-Circular" becomes "incircular" and then "incirc". The length test leaves a bare
    // "circular" alone.
    if (out.size() > 8 && out.ends_with("circular")) out.resize(out.size() - 4);
    return out;
}

}  // namespace

float evaluateEase(Ease ease, float t, float overshoot, float period) {
    // Exact ends matter: the exponential In formula would give about 0.001 at 0, not 0.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    // A negative overshoot asks for the default, which differs by family: `kBackOvershoot` for the
    // Back curves, amplitude 1 for the elastic ones. `s` must be taken before `overshoot` is
    // overwritten.
    const float s = overshoot < 0 ? kBackOvershoot : overshoot;
    if (overshoot < 0) overshoot = 1;
    switch (ease) {
        case Ease::Linear:
        case Ease::Curve:
            return t;
        case Ease::InSine:
            return 1 - std::cos(t * kPi / 2);
        case Ease::OutSine:
            return std::sin(t * kPi / 2);
        case Ease::InOutSine:
            return -0.5f * (std::cos(kPi * t) - 1);
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return t * (2 - t);
        case Ease::InOutQuad:
            return t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
        case Ease::InCubic:
            return t * t * t;
        case Ease::OutCubic: {
            float u = 1 - t;
            return 1 - u * u * u;
        }
        case Ease::InOutCubic:
            return t < 0.5f ? 4 * t * t * t : 1 - 4 * (1 - t) * (1 - t) * (1 - t);
        case Ease::InQuart:
            return t * t * t * t;
        case Ease::OutQuart: {
            float u = 1 - t;
            return 1 - u * u * u * u;
        }
        case Ease::InOutQuart: {
            float u = 1 - t;
            return t < 0.5f ? 8 * t * t * t * t : 1 - 8 * u * u * u * u;
        }
        case Ease::InQuint:
            return t * t * t * t * t;
        case Ease::OutQuint: {
            float u = 1 - t;
            return 1 - u * u * u * u * u;
        }
        case Ease::InOutQuint: {
            float u = 1 - t;
            return t < 0.5f ? 16 * t * t * t * t * t : 1 - 16 * u * u * u * u * u;
        }
        case Ease::InExpo:
            return std::pow(2.0f, 10 * (t - 1));
        case Ease::OutExpo:
            return 1 - std::pow(2.0f, -10 * t);
        case Ease::InOutExpo:
            return t < 0.5f ? 0.5f * std::pow(2.0f, 20 * t - 10) : 1 - 0.5f * std::pow(2.0f, -20 * t + 10);
        case Ease::InCirc:
            return 1 - std::sqrt(1 - t * t);
        case Ease::OutCirc:
            return std::sqrt((2 - t) * t);
        case Ease::InOutCirc:
            return t < 0.5f ? 0.5f * (1 - std::sqrt(1 - 4 * t * t))
                            : 0.5f * (std::sqrt(1 - (2 * t - 2) * (2 * t - 2)) + 1);
        case Ease::InBack:
            // Dips below 0 first: with s = 1 and t = 0.25 it gives 0.0625 * (0.5 - 1) = -0.03125.
            // OutBack rises above 1 in the same way.
            return t * t * ((s + 1) * t - s);
        case Ease::OutBack: {
            float u = t - 1;
            return u * u * ((s + 1) * u + s) + 1;
        }
        case Ease::InOutBack: {
            float k = s * 1.525f;
            float u = 2 * t;
            // Both halves give 0.5 at u = 1 whatever `k` is, so the curve has no jump there.
            if (u < 1) return 0.5f * (u * u * ((k + 1) * u - k));
            u -= 2;
            return 0.5f * (u * u * ((k + 1) * u + k) + 2);
        }
        case Ease::InElastic:
            return elasticIn(t, overshoot, period);
        case Ease::OutElastic:
            return 1 - elasticIn(1 - t, overshoot, period);
        case Ease::InOutElastic:
            return t < 0.5f ? 0.5f * elasticIn(2 * t, overshoot, period)
                            : 0.5f + 0.5f * (1 - elasticIn(2 - 2 * t, overshoot, period));
        case Ease::InBounce:
            return 1 - bounceOut(1 - t);
        case Ease::OutBounce:
            return bounceOut(t);
        case Ease::InOutBounce:
            return t < 0.5f ? 0.5f * (1 - bounceOut(1 - 2 * t)) : 0.5f + 0.5f * bounceOut(2 * t - 1);
    }
    // Reached only by a value that is none of the cases above; it eases linearly.
    return t;
}

std::string_view easeName(Ease ease) {
    auto i = static_cast<std::size_t>(ease);
    return i < kNames.size() ? kNames[i] : std::string_view("Linear");
}

bool parseEase(std::string_view name, Ease& out) {
    std::string wanted = normalise(name);
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (normalise(kNames[i]) == wanted) {
            out = static_cast<Ease>(i);
            return true;
        }
    return false;
}

const EnumInfo& reflectEnum(Ease) {
    // Built on the first call and kept, so the returned reference stays valid.
    static const EnumInfo info = [] {
        EnumInfo i;
        i.typeName = "Ease";
        for (std::size_t k = 0; k < kNames.size(); ++k)
            i.values.emplace_back(std::string(kNames[k]), std::int64_t(k));
        return i;
    }();
    return info;
}

}  // namespace anvil
