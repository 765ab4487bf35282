// EnemyMaterialChanger: dead face and dead material.
#include "gameplay/enemy/enemy_material_changer.h"

#include "gameplay/enemy/consume_physic_body_behaviour.h"
#include "gameplay/enemy/enemy.h"

namespace Enemy {

void EnemyMaterialChanger::reflect(anvil::TypeBuilder<EnemyMaterialChanger>& t) {
    t.field("_meshRenders", &EnemyMaterialChanger::_meshRenders);
    t.field("_skinnedMeshRenderers", &EnemyMaterialChanger::_skinnedMeshRenderers);
    t.field("_faceToChange", &EnemyMaterialChanger::_faceToChange);
    t.field("_deadSprite", &EnemyMaterialChanger::_deadSprite);
    t.field("_materialToApply", &EnemyMaterialChanger::_materialToApply);
    t.field("_consumeBehaviour", &EnemyMaterialChanger::_consumeBehaviour);
    t.field("_enemy", &EnemyMaterialChanger::_enemy);
    t.field("_canChange", &EnemyMaterialChanger::_canChange);
}

void EnemyMaterialChanger::onEnable() {
    if (auto* consume = _consumeBehaviour.get())
        _subscriptions->push_back(consume->Consumed->subscribe(this, &EnemyMaterialChanger::ConsumedHandler));
    if (Enemy* enemy = _enemy.get())
        _subscriptions->push_back(enemy->Died->subscribe(this, &EnemyMaterialChanger::DiedHandler));
}

void EnemyMaterialChanger::onDisable() {
    _subscriptions->clear();
}

void EnemyMaterialChanger::ChangeLook() {
    if (!_canChange) return;
    if (anvil::SpriteRenderer* face = _faceToChange.get(); face && !face->shows(_deadSprite))
        face->setSprite(_deadSprite);
    if (*_isMaterialChanged) return;
    *_isMaterialChanged = true;
    anvil::MaterialPtr dead = _materialToApply.shared();
    if (!dead) return;
    for (auto& r : _meshRenders)
        if (auto* renderer = r.get()) renderer->setSharedMaterial(dead);
    for (auto& r : _skinnedMeshRenderers)
        if (auto* renderer = r.get()) renderer->setSharedMaterial(dead);
}

}  // namespace Enemy
