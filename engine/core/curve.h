// AnimationCurve: keys with in and out tangents, evaluated as cubic Hermite segments. Before the
// first key and after the last the end values are held; an empty curve is 0 everywhere.
#pragma once

#include <vector>

namespace anvil {

struct CurveKey {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;
    bool operator==(const CurveKey&) const = default;
};

class AnimationCurve {
public:
    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<CurveKey> keys);
    static AnimationCurve linear(float t0, float v0, float t1, float v1);
    static AnimationCurve constant(float t0, float t1, float value);
    static AnimationCurve easeInOut(float t0, float v0, float t1, float v1);

    float evaluate(float time) const;
    void addKey(CurveKey key);  // kept sorted by time
    const std::vector<CurveKey>& keys() const { return keys_; }
    bool empty() const { return keys_.empty(); }
    bool operator==(const AnimationCurve&) const = default;

private:
    std::vector<CurveKey> keys_;
};

}  // namespace anvil
