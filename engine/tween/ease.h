// Eases: the standard easing curves (linear, sine, quad, cubic, quart, quint, expo, circ, back,
// elastic, bounce; each in, out and in-out) as functions of normalised time 0..1, plus the
// name table content files use ("OutQuad", "InOutBounce", ...). The default ease of a tween is
// OutQuad.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/content/reflect.h"

namespace anvil {

enum class Ease : std::uint8_t {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InBack,
    OutBack,
    InOutBack,
    InElastic,
    OutElastic,
    InOutElastic,
    InBounce,
    OutBounce,
    InOutBounce,
    // The tween's animation curve, evaluated over 0..1 (set with Tween::setEase(AnimationCurve)).
    Curve,
};

constexpr Ease kDefaultEase = Ease::OutQuad;
// The ease's own default for the shape parameter: back overshoots by 1.70158, elastic swings
// with amplitude 1.
constexpr float kDefaultOvershoot = -1;
constexpr float kBackOvershoot = 1.70158f;
constexpr float kDefaultElasticPeriod = 0.3f;  // elastic: length of one oscillation in normalised time

// Eased value of normalised time t (0..1). `overshoot` is the back overshoot, or the elastic
// amplitude (values below 1 are treated as 1); negative means the ease's default. `period` is the
// elastic period. Curve reads as Linear.
float evaluateEase(Ease ease, float t, float overshoot = kDefaultOvershoot,
                   float period = kDefaultElasticPeriod);

std::string_view easeName(Ease ease);
// Accepts the enum names ("InOutBounce") and the dashed spellings ("in-out-bounce", "out-quad").
bool parseEase(std::string_view name, Ease& out);

const EnumInfo& reflectEnum(Ease);

}  // namespace anvil
