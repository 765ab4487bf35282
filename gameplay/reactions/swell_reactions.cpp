// Swell, redden and head-change reactions of the line beam.
#include "gameplay/reactions/swell_reactions.h"

#include <algorithm>

#include "engine/core/transform.h"
#include "engine/render/material.h"
#include "engine/tween/transform_tweens.h"
#include "engine/tween/tweens.h"

namespace Enemy {

void ChangeBlendShapeWeight::reflect(anvil::TypeBuilder<ChangeBlendShapeWeight>& t) {
    t.field("_meshRenderer", &ChangeBlendShapeWeight::_meshRenderer);
    t.field("_blowUpPartsController", &ChangeBlendShapeWeight::_blowUpPartsController);
    t.field("_movement", &ChangeBlendShapeWeight::_movement);
    t.field("_increaseBlendBy", &ChangeBlendShapeWeight::_increaseBlendBy);
    t.field("_maxBlendLimit", &ChangeBlendShapeWeight::_maxBlendLimit);
    t.field("_scaleUpBy", &ChangeBlendShapeWeight::_scaleUpBy);
}

void ChangeBlendShapeWeight::BlendWeight() {
    if (*_isBlown) return;
    transform().setLocalScale(transform().localScale() + anvil::Vec3(_scaleUpBy));
    float weight = 0;
    if (anvil::SkinnedMeshRenderer* body = _meshRenderer.get(); body && body->blendShapeCount() > 0) {
        weight = body->getBlendShapeWeight(0) + _increaseBlendBy;
        body->setBlendShapeWeight(0, weight);
    }
    if (EnemyMovement* m = _movement.get()) m->ForceStop();
    if (weight > _maxBlendLimit) {
        *_isBlown = true;
        if (BlowUpPartsController* c = _blowUpPartsController.get()) c->ChainBlowUp();
    }
}

void SirenHeadColorChanger::reflect(anvil::TypeBuilder<SirenHeadColorChanger>& t) {
    t.field("_puppet", &SirenHeadColorChanger::_puppet);
    t.field("_meshRenderer", &SirenHeadColorChanger::_meshRenderer);
    t.field("_blowUpPartsController", &SirenHeadColorChanger::_blowUpPartsController);
    t.field("_movement", &SirenHeadColorChanger::_movement);
    t.field("_scaleUpBy", &SirenHeadColorChanger::_scaleUpBy);
}

void SirenHeadColorChanger::BlendWeight() {
    if (*_isBlown) return;
    transform().setLocalScale(transform().localScale() + anvil::Vec3(_scaleUpBy));
    float red = 0;
    if (anvil::Renderer* body = _meshRenderer.get()) {
        // The renderer's own material copy: other enemies of the template keep their colour.
        anvil::MaterialPtr own = body->material();
        anvil::Color c = own->color();
        auto clamp = [](float v) { return std::clamp(v, 0.0f, 255.0f); };
        c = {clamp(c.r + 0.05f), clamp(c.g - 0.05f), clamp(c.b - 0.05f), c.a};
        own->setColor(c);
        red = c.r;
    }
    if (EnemyMovement* m = _movement.get()) m->ForceStop();
    if (red >= 4) {
        *_isBlown = true;
        if (BlowUpPartsController* c = _blowUpPartsController.get()) c->ChainBlowUp();
    }
}

void HeadChanger::reflect(anvil::TypeBuilder<HeadChanger>& t) {
    t.field("_blowUpPartsController", &HeadChanger::_blowUpPartsController);
    t.field("_newHead", &HeadChanger::_newHead);
    t.field("_defaultHead", &HeadChanger::_defaultHead);
    t.field("_defaultHelix", &HeadChanger::_defaultHelix);
    t.field("_vomitEffect", &HeadChanger::_vomitEffect);
    t.field("_changeHeadEffect", &HeadChanger::_changeHeadEffect);
}

void HeadChanger::onEnable() {
    if (auto* c = _blowUpPartsController.get())
        _subscriptions->push_back(c->BlewUp->subscribe(this, &HeadChanger::BlewUpHandler));
}

void HeadChanger::onDisable() {
    _subscriptions->clear();
}

void HeadChanger::ChangeHead() {
    anvil::GameObject* head = _newHead.get();
    if (!head || head->activeSelf()) return;
    if (auto* e = _changeHeadEffect.get()) e->play();
    if (auto* e = _vomitEffect.get()) {
        e->gameObject().setActive(true);
        e->play();
    }
    if (auto* o = _defaultHead.get()) o->setActive(false);
    if (auto* o = _defaultHelix.get()) o->setActive(false);
    head->setActive(true);
    anvil::tween::shakeScale(head->transform(), 0.5f, anvil::Vec3(1.0f),
                             {.vibrato = 10, .randomness = 90, .fadeOut = true});
}

void HeadChanger::BlewUpHandler() {
    if (anvil::GameObject* head = _newHead.get()) {
        anvil::tween::killAll(head->transform());
        head->transform().setLocalScale(anvil::Vec3(0.0f));
    }
    if (auto* e = _vomitEffect.get()) e->stop();
}

void SirenHeadChanger::reflect(anvil::TypeBuilder<SirenHeadChanger>& t) {
    t.field("_blowUpPartsController", &SirenHeadChanger::_blowUpPartsController);
    t.field("_vomitEffects", &SirenHeadChanger::_vomitEffects);
}

void SirenHeadChanger::onEnable() {
    if (auto* c = _blowUpPartsController.get())
        _subscriptions->push_back(c->BlewUp->subscribe(this, &SirenHeadChanger::BlewUpHandler));
}

void SirenHeadChanger::onDisable() {
    _subscriptions->clear();
}

void SirenHeadChanger::ChangeHead() {
    if (!_vomitEffects.empty()) {
        anvil::ParticleSystem* first = _vomitEffects.front().get();
        if (first && first->isPlaying()) return;
    }
    for (auto& ref : _vomitEffects)
        if (anvil::ParticleSystem* e = ref.get()) {
            e->gameObject().setActive(true);
            e->play();
        }
}

void SirenHeadChanger::BlewUpHandler() {
    for (auto& ref : _vomitEffects)
        if (anvil::ParticleSystem* e = ref.get()) e->stop();
}

}  // namespace Enemy
