// EnemyMaterialChanger: the dead look. On death (or when the body is consumed) the face shows the
// dead sprite and every body part takes the dead material, once.
#pragma once

#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_atlas.h"
#include "engine/render/sprite_renderer.h"

namespace Enemy {

class Enemy;
class ConsumePhysicBodyBehaviour;

class EnemyMaterialChanger : public anvil::Component {
    ANVIL_COMPONENT(EnemyMaterialChanger)
public:
    static void reflect(anvil::TypeBuilder<EnemyMaterialChanger>& t);

    std::vector<anvil::Ref<anvil::MeshRenderer>> _meshRenders;
    std::vector<anvil::Ref<anvil::SkinnedMeshRenderer>> _skinnedMeshRenderers;
    anvil::Ref<anvil::SpriteRenderer> _faceToChange;
    anvil::SpriteRef _deadSprite;
    anvil::AssetRef<anvil::Material> _materialToApply;
    anvil::Ref<ConsumePhysicBodyBehaviour> _consumeBehaviour;
    anvil::Ref<Enemy> _enemy;
    bool _canChange = true;

    bool MaterialChanged() const { return *_isMaterialChanged; }

    void ChangeLook();
    void DiedHandler(Enemy*) { ChangeLook(); }
    void ConsumedHandler() { ChangeLook(); }

protected:
    void onEnable() override;
    void onDisable() override;

private:
    anvil::Transient<bool> _isMaterialChanged;
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

}  // namespace Enemy
