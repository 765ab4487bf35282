// LaserBeam and ParticleLaserBeam: the ray, the drawing and the per-frame hit operations.
#include "gameplay/weapons/rainbow/laser_beam.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/transform.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/render/particle_renderer.h"
#include "gameplay/interfaces/hit_interfaces.h"
#include "gameplay/props/box.h"

namespace Weapons::Rainbow_Blast {

namespace {

// The effects on the object and below it, without those under `aExcept`.
std::vector<anvil::Ref<anvil::ParticleSystem>> EffectsUnder(const anvil::GameObject& aRoot, const anvil::GameObject* aExcept) {
    std::vector<anvil::Ref<anvil::ParticleSystem>> out;
    for (anvil::ParticleSystem* p : aRoot.getComponentsInChildren<anvil::ParticleSystem>(true))
        if (!aExcept || !p->transform().isChildOf(aExcept->transform())) out.push_back(anvil::Ref(p));
    return out;
}

void PlayAll(std::vector<anvil::Ref<anvil::ParticleSystem>>& aEffects) {
    for (auto& r : aEffects)
        if (anvil::ParticleSystem* p = r.get(); p && !p->isPlaying()) p->play(false);
}

void StopAll(std::vector<anvil::Ref<anvil::ParticleSystem>>& aEffects) {
    for (auto& r : aEffects)
        if (anvil::ParticleSystem* p = r.get(); p && p->isPlaying()) p->stop(false);
}

}  // namespace

anvil::LayerMask BeamRayMask(anvil::LayerMask aRagdollLayer) {
    return ~(aRagdollLayer | anvil::Layers::mask({"Player", "Projectile"}));
}

bool CastBeam(anvil::Engine& aEngine, anvil::Vec3 aFrom, anvil::Vec3 aDirection, float aMaxLength,
              anvil::LayerMask aMask, anvil::RaycastHit& aHit) {
    return anvil::PhysicsWorld::of(aEngine).raycast(aFrom, aDirection, aHit, aMaxLength, aMask, anvil::QueryTriggers::Ignore);
}

void LaserBeam::reflect(anvil::TypeBuilder<LaserBeam>& t) {
    t.field("HitEffect", &LaserBeam::HitEffect);
    t.field("HitOffset", &LaserBeam::HitOffset);
    t.field("useLaserRotation", &LaserBeam::useLaserRotation);
    t.field("MaxLength", &LaserBeam::MaxLength);
    t.field("MainTextureLength", &LaserBeam::MainTextureLength);
    t.field("NoiseTextureLength", &LaserBeam::NoiseTextureLength);
}

void LaserBeam::onStart() {
    *_laser = anvil::Ref(getComponent<anvil::LineRenderer>());
    *_effects = EffectsUnder(gameObject(), HitEffect.get());
    if (anvil::GameObject* hit = HitEffect.get()) *_hit = EffectsUnder(*hit, nullptr);
    *_ragdollLayer = anvil::Layers::mask({"Ragdoll"});
    if (anvil::LineRenderer* line = _laser->get()) {
        line->setPositionCount(2);
        line->setUseWorldSpace(true);
    }
}

void LaserBeam::onUpdate() {
    anvil::LineRenderer* line = _laser->get();
    if (!line || *_updateSaver) return;
    anvil::MaterialPtr mat = line->material();
    mat->setTextureScale("_MainTex", {Length.x, Length.y});
    mat->setTextureScale("_Noise", {Length.z, Length.w});

    const anvil::Vec3 from = transform().position();
    const anvil::Vec3 dir = transform().forward();
    line->setPosition(0, from);
    anvil::RaycastHit hit;
    anvil::GameObject* effect = HitEffect.get();
    if (CastBeam(engine(), from, dir, MaxLength, BeamRayMask(*_ragdollLayer), hit) && hit.collider) {
        line->setPosition(1, hit.point);
        if (effect) {
            effect->transform().setPosition(hit.point + hit.normal * HitOffset);
            if (useLaserRotation)
                effect->transform().setRotation(transform().rotation());
            else
                effect->transform().lookAt(hit.point + hit.normal * (HitOffset + 1.0f));
        }
        PlayAll(*_effects);
        const float length = glm::distance(from, hit.point);
        Length.x = MainTextureLength * length;
        Length.z = NoiseTextureLength * length;
        // Once per frame of contact, in this order.
        anvil::GameObject& target = hit.collider->gameObject();
        if (auto* head = Interfaces::FindHitInterface<Interfaces::IHeadChangable>(target)) head->ChangeHead();
        if (auto* blend = Interfaces::FindHitInterface<Interfaces::IBlendable>(target)) blend->BlendWeight();
        if (auto* box = target.getComponent<Props::Box>()) box->Push();
        if (auto* blow = Interfaces::FindHitInterface<Interfaces::IBlowable>(target)) blow->Explode();
    } else {
        const anvil::Vec3 end = from + dir * MaxLength;
        line->setPosition(1, end);
        if (effect) effect->transform().setPosition(end);
        StopAll(*_hit);
        Length.x = MainTextureLength * MaxLength;
        Length.z = NoiseTextureLength * MaxLength;
    }
    if (!line->enabled() && !*_laserSaver) {
        *_laserSaver = true;
        line->setEnabled(true);
    }
}

void LaserBeam::DisablePrepare() {
    if (anvil::LineRenderer* line = _laser->get()) line->setEnabled(false);
    *_updateSaver = true;
    StopAll(*_effects);
}

void ParticleLaserBeam::reflect(anvil::TypeBuilder<ParticleLaserBeam>& t) {
    t.field("_ice", &ParticleLaserBeam::_ice);
    t.field("_fire", &ParticleLaserBeam::_fire);
    t.field("laserScale", &ParticleLaserBeam::laserScale);
    t.field("laserColor", &ParticleLaserBeam::laserColor);
    t.field("HitEffect", &ParticleLaserBeam::HitEffect);
    t.field("FlashEffect", &ParticleLaserBeam::FlashEffect);
    t.field("HitOffset", &ParticleLaserBeam::HitOffset);
    t.field("MaxLength", &ParticleLaserBeam::MaxLength);
    t.field("particleWidth", &ParticleLaserBeam::particleWidth);
    t.rule([](const ParticleLaserBeam& b, anvil::RuleReport& r) {
        if (!(b.laserScale > 0)) r.error("laserScale", "must be above 0 (it spaces the particles of the row)");
        if (!(b.MaxLength > 0)) r.error("MaxLength", "must be above 0");
    });
}

int ParticleLaserBeam::RowCount(float aLength, float aScale) {
    if (!(aScale > 0) || !(aLength > 0)) return 0;
    return int(std::ceil(aLength / (2.0f * aScale)));
}

void ParticleLaserBeam::onStart() {
    *_laserPS = anvil::Ref(getComponent<anvil::ParticleSystem>());
    if (anvil::GameObject* flash = FlashEffect.get()) *_flash = EffectsUnder(*flash, nullptr);
    if (anvil::GameObject* hit = HitEffect.get()) *_hitEffects = EffectsUnder(*hit, nullptr);
    *_ragdollLayer = anvil::Layers::mask({"Ragdoll"});
    if (auto* r = getComponent<anvil::ParticleRenderer>()) {
        *_laserMat = r->material();
        // Each particle is stretched along the beam to the spacing of the row.
        r->setRenderMode(anvil::ParticleRenderMode::Stretched);
        r->setVelocityScale(std::max(0.0f, 2.0f * laserScale - particleWidth) / kCrawl);
    }
    if (anvil::MaterialPtr& m = *_laserMat) m->setFloat("_Scale", laserScale);
    // The row never holds more than the longest beam needs: no allocation while the beam runs.
    _particles->reserve(std::size_t(RowCount(MaxLength, laserScale)) + 1);
    if (anvil::ParticleSystem* ps = _laserPS->get()) {
        if (int(ps->capacity()) < RowCount(MaxLength, laserScale)) ps->settings().maxParticles = RowCount(MaxLength, laserScale) + 1;
    }
}

void ParticleLaserBeam::RebuildRow(float aLength) {
    anvil::ParticleSystem* ps = _laserPS->get();
    if (!ps) return;
    const int n = RowCount(aLength, laserScale);
    *_particleCount = n;
    auto& row = *_particles;
    row.resize(std::size_t(n));
    const anvil::Mat4 toSim = glm::inverse(ps->simulationToWorld());
    const anvil::Vec3 along = glm::normalize(anvil::Vec3(toSim * anvil::Vec4(transform().forward(), 0)));
    for (int i = 0; i < n; ++i) {
        anvil::Particle& p = row[std::size_t(i)];
        const anvil::Vec3 local(0, 0, 2.0f * float(i) * laserScale);
        p.position = anvil::Vec3(toSim * transform().localToWorldMatrix() * anvil::Vec4(local, 1));
        // A crawl along the beam that only gives the stretched billboards their direction.
        p.velocity = along * kCrawl;
        p.size = p.startSize = particleWidth;
        p.color = p.startColor = laserColor;
        p.lifetime = 0;
        p.age = 0;
        p.rotation = 0;
    }
    ps->setParticles(row);
}

void ParticleLaserBeam::onUpdate() {
    anvil::ParticleSystem* ps = _laserPS->get();
    anvil::Material* mat = _laserMat->get();
    if (ps && !*_updateSaver) {
        const anvil::Vec3 from = transform().position();
        const anvil::Vec3 dir = transform().forward();
        if (mat) mat->setVector("_StartPoint", anvil::Vec4(from, 1));
        anvil::RaycastHit hit;
        const bool touching = CastBeam(engine(), from, dir, MaxLength, BeamRayMask(*_ragdollLayer), hit) && hit.collider;
        const float length = touching ? hit.distance : MaxLength;
        const anvil::Vec3 end = touching ? hit.point : from + dir * MaxLength;
        RebuildRow(length);
        if (mat) {
            mat->setFloat("_Distance", length);
            mat->setVector("_EndPoint", anvil::Vec4(end, 1));
        }
        anvil::GameObject* effect = HitEffect.get();
        if (touching) {
            if (effect) {
                effect->transform().setPosition(hit.point + hit.normal * HitOffset);
                effect->transform().lookAt(hit.point);
            }
            PlayAll(*_hitEffects);
            PlayAll(*_flash);
            anvil::GameObject& target = hit.collider->gameObject();
            if (_ice)
                if (auto* f = Interfaces::FindHitInterface<Interfaces::IFreezable>(target)) f->Freeze();
            if (_fire)
                if (auto* f = Interfaces::FindHitInterface<Interfaces::IFireable>(target)) f->Fire();
            if (auto* blow = Interfaces::FindHitInterface<Interfaces::IBlowable>(target)) blow->Explode();
            if (auto* box = target.getComponent<Props::Box>()) box->Push();
        } else {
            if (effect) effect->transform().setPosition(end);
            StopAll(*_hitEffects);
        }
    }
    if (*_startDissovle) {
        *_dissovleTimer += engine().time().deltaTime();
        if (mat) mat->setFloat("_Dissolve", *_dissovleTimer * 5);
    }
}

void ParticleLaserBeam::DisablePrepare() {
    transform().setParent(nullptr, true);
    *_startDissovle = true;
    *_dissovleTimer = 0;
    *_updateSaver = true;
    StopAll(*_flash);
    StopAll(*_hitEffects);
}

}  // namespace Weapons::Rainbow_Blast
