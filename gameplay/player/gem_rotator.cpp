// GemRotator: cosine bob and swing.
#include "gameplay/player/gem_rotator.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/core/transform.h"

namespace Korvel {

void GemRotator::onCreate() {
    *_time = anvil::Random::range(0.0f, 5.5f);
}

void GemRotator::onUpdate() {
    *_time += engine().time().deltaTime();
    anvil::Transform& t = transform();
    anvil::Vec3 euler = t.localEulerAngles();
    euler.y = rotation.offset + std::cos(*_time * rotation.speed) * rotation.amplitude;
    t.setLocalEulerAngles(euler);
    anvil::Vec3 p = t.localPosition();
    p.y = levitation.offset + std::cos(*_time * levitation.speed) * levitation.amplitude;
    t.setLocalPosition(p);
}

}  // namespace Korvel
