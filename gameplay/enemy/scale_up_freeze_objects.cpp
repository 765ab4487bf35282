// ScaleUpFreezeObjects: growing ice, shattered once it has grown past its limit.
#include "gameplay/enemy/scale_up_freeze_objects.h"

#include "engine/anim/particle_system.h"
#include "engine/core/engine.h"
#include "engine/core/transform.h"
#include "engine/render/renderer.h"
#include "ui/sound.h"

namespace Enemy {

void ScaleUpFreezeObjects::reflect(anvil::TypeBuilder<ScaleUpFreezeObjects>& t) {
    t.field("_ices", &ScaleUpFreezeObjects::_ices);
    t.field("_parent", &ScaleUpFreezeObjects::_parent);
    t.field("_scaleBy", &ScaleUpFreezeObjects::_scaleBy);
    t.field("_maxScale", &ScaleUpFreezeObjects::_maxScale);
}

void ScaleUpFreezeObjects::Freeze() {
    if (!*_isActive) {
        *_isActive = true;
        Korvel::Sound::PlayAt(Korvel::Sfx::Freeze, transform().position());
        for (auto& ice : _ices)
            if (anvil::Transform* t = ice.get()) t->gameObject().setActive(true);
    }
    for (auto& ice : _ices)
        if (anvil::Transform* t = ice.get()) t->setLocalScale(t->localScale() + anvil::Vec3(_scaleBy));
    OnFreezeImpact->invoke();
    anvil::Transform* first = _ices.empty() ? nullptr : _ices.front().get();
    if (!first || *_freezeEnd || !(first->localScale().x > _maxScale)) return;
    *_freezeEnd = true;
    Korvel::Sound::PlayAt(Korvel::Sfx::Shatter, transform().position());
    anvil::Engine& e = engine();
    for (auto& ice : _ices) {
        anvil::Transform* t = ice.get();
        if (!t) continue;
        t->setParent(nullptr, true);
        if (auto* r = t->gameObject().getComponent<anvil::MeshRenderer>()) r->setEnabled(false);
        if (auto* shatter = t->gameObject().getComponentInChildren<anvil::ParticleSystem>()) shatter->play();
        e.destroy(t->gameObject(), 3);
    }
    e.destroy(gameObject());
}

}  // namespace Enemy
