// The line beam's reactions on an enemy: a body that swells until it bursts
// (ChangeBlendShapeWeight), a siren-headed body that reddens until it bursts
// (SirenHeadColorChanger), a head swapped for another with a vomit effect (HeadChanger) and a
// siren head that vomits (SirenHeadChanger). Each is called once per frame of beam contact.
#pragma once

#include <vector>

#include "engine/anim/particle_system.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/physics/ragdoll.h"
#include "engine/render/renderer.h"
#include "gameplay/chase/enemy_movement.h"
#include "gameplay/enemy/blow_up.h"
#include "gameplay/interfaces/hit_interfaces.h"

namespace Enemy {

class ChangeBlendShapeWeight : public anvil::Component, public Interfaces::IBlendable {
    ANVIL_COMPONENT(ChangeBlendShapeWeight)
public:
    static void reflect(anvil::TypeBuilder<ChangeBlendShapeWeight>& t);

    anvil::Ref<anvil::SkinnedMeshRenderer> _meshRenderer;
    anvil::Ref<BlowUpPartsController> _blowUpPartsController;
    anvil::Ref<EnemyMovement> _movement;
    float _increaseBlendBy = 1;
    float _maxBlendLimit = 150;
    float _scaleUpBy = 0.01f;

    void BlendWeight() override;
    bool IsBlown() const { return *_isBlown; }

private:
    anvil::Transient<bool> _isBlown;
};

class SirenHeadColorChanger : public anvil::Component, public Interfaces::IBlendable {
    ANVIL_COMPONENT(SirenHeadColorChanger)
public:
    static void reflect(anvil::TypeBuilder<SirenHeadColorChanger>& t);

    anvil::Ref<anvil::RagdollController> _puppet;  // kept for the template; the reddening ignores it
    anvil::Ref<anvil::Renderer> _meshRenderer;
    anvil::Ref<BlowUpPartsController> _blowUpPartsController;
    anvil::Ref<EnemyMovement> _movement;
    float _scaleUpBy = 0.01f;

    void BlendWeight() override;
    bool IsBlown() const { return *_isBlown; }

private:
    anvil::Transient<bool> _isBlown;
};

class HeadChanger : public anvil::Component, public Interfaces::IHeadChangable {
    ANVIL_COMPONENT(HeadChanger)
public:
    static void reflect(anvil::TypeBuilder<HeadChanger>& t);

    anvil::Ref<BlowUpPartsController> _blowUpPartsController;
    anvil::Ref<anvil::GameObject> _newHead;
    anvil::Ref<anvil::GameObject> _defaultHead;
    anvil::Ref<anvil::GameObject> _defaultHelix;
    anvil::Ref<anvil::ParticleSystem> _vomitEffect;
    anvil::Ref<anvil::ParticleSystem> _changeHeadEffect;

    void ChangeHead() override;
    void BlewUpHandler();

protected:
    void onEnable() override;
    void onDisable() override;

private:
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

class SirenHeadChanger : public anvil::Component, public Interfaces::IHeadChangable {
    ANVIL_COMPONENT(SirenHeadChanger)
public:
    static void reflect(anvil::TypeBuilder<SirenHeadChanger>& t);

    anvil::Ref<BlowUpPartsController> _blowUpPartsController;
    std::vector<anvil::Ref<anvil::ParticleSystem>> _vomitEffects;

    void ChangeHead() override;
    void BlewUpHandler();

protected:
    void onEnable() override;
    void onDisable() override;

private:
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

}  // namespace Enemy
