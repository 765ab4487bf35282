// Registers the level gameplay types and the content rules for level scenes.
#include "gameplay/register_types.h"

#include "engine/content/reflect.h"
#include "gameplay/chase/animation_handler.h"
#include "gameplay/chase/enemy_movement.h"
#include "gameplay/chase/player_killer.h"
#include "gameplay/content_rules.h"
#include "gameplay/enemy/blow_up.h"
#include "gameplay/enemy/chain_blow_up.h"
#include "gameplay/enemy/consume_physic_body_behaviour.h"
#include "gameplay/enemy/enemy.h"
#include "gameplay/enemy/enemy_material_changer.h"
#include "gameplay/enemy/fire_effect_toggler.h"
#include "gameplay/enemy/ragdoll_handler.h"
#include "gameplay/enemy/scale_up_freeze_objects.h"
#include "gameplay/level_state/game_state_handler.h"
#include "gameplay/level_state/triggers.h"
#include "gameplay/player/camera_feel.h"
#include "gameplay/player/cross_chair.h"
#include "gameplay/player/hand_animation.h"
#include "gameplay/player/movement.h"
#include "gameplay/player/player_weapon_look.h"
#include "gameplay/player/stick_player_movement.h"
#include "gameplay/player/view_clearance.h"
#include "gameplay/props/box.h"
#include "gameplay/props/explosion_barrel.h"
#include "gameplay/reactions/swell_reactions.h"
#include "gameplay/waypoints/point.h"
#include "gameplay/weapons/base_projectile.h"
#include "gameplay/weapons/base_weapon.h"
#include "gameplay/weapons/bluestar/bluestar.h"
#include "gameplay/weapons/kraken/kraken_way.h"
#include "gameplay/weapons/rainbow/rainbow_blast.h"

namespace Korvel {

void registerGameGameplayTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addComponent<Core::GameStateHandler>();
    aRegistry.addComponent<Core::Finish>();
    aRegistry.addComponent<Core::DeathCollider>();
    aRegistry.addComponent<LevelCompleteTrigger>();
    aRegistry.addComponent<GameOverTrigger>();
    aRegistry.addComponent<GemTrigger>();
    aRegistry.addComponent<Player::Movement>();
    aRegistry.addComponent<PlayerMovement>();
    aRegistry.addComponent<Player::PlayerWeaponLook>();
    aRegistry.addComponent<Player::HandAnimation>();
    aRegistry.addComponent<CrossChair>();
    aRegistry.addComponent<Player::CameraFeel>();
    aRegistry.addComponent<Player::ViewClearance>();
    aRegistry.addComponent<Waypoints::Point>();
    aRegistry.addComponent<Weapons::Firestorm::FirestormWeapon>();
    aRegistry.addComponent<Weapons::Firestorm::FirestormProjectile>();
    aRegistry.addComponent<Enemy::Enemy>();
    aRegistry.addComponent<Enemy::EnemyMovement>();
    aRegistry.addComponent<Enemy::AnimationHandler>();
    aRegistry.addComponent<Enemy::PlayerKiller>();
    aRegistry.addComponent<Enemy::EnemyMaterialChanger>();
    aRegistry.addComponent<Enemy::FireEffectToggler>();
    aRegistry.addComponent<Enemy::ChainBlowUp>();
    aRegistry.addComponent<Enemy::BlowUpPartsController>();
    aRegistry.addComponent<Enemy::BlowUpPart>();
    aRegistry.addComponent<Enemy::RagdollHandler>();
    aRegistry.addComponent<Enemy::ConsumePhysicBodyBehaviour>();
    aRegistry.addComponent<Enemy::ScaleUpFreezeObjects>();
    aRegistry.addComponent<Props::Box>();
    aRegistry.addComponent<Props::ExplosionBarrel>();
    // The special weapons and the reactions they call.
    aRegistry.addComponent<Bluestar::BluestarWeapon>();
    aRegistry.addComponent<Bluestar::BluestarProjectile>();
    aRegistry.addComponent<Bluestar::ConsumeKinematicBodyBehaviour>();
    aRegistry.addComponent<Weapons::Kraken_Way::KrakenWayWeapon>();
    aRegistry.addComponent<Weapons::Kraken_Way::KrakenWayProjectile>();
    aRegistry.addComponent<Weapons::Kraken_Way::KrakenTentacle>();
    aRegistry.addComponent<Weapons::Kraken_Way::KrakenEnemyFinder>();
    aRegistry.addComponent<Weapons::Kraken_Way::KrakenAnimatorController>();
    aRegistry.addComponent<Weapons::Kraken_Way::KrakenAppearEffect>();
    aRegistry.addComponent<Weapons::Kraken_Way::KrakenDissapearEffect>();
    aRegistry.addComponent<Weapons::Kraken_Way::KrakenDamageController>();
    aRegistry.addComponent<Weapons::Rainbow_Blast::RainbowBlastWeapon>();
    aRegistry.addComponent<Weapons::Rainbow_Blast::LaserBeam>();
    aRegistry.addComponent<Weapons::Rainbow_Blast::ParticleLaserBeam>();
    aRegistry.addComponent<Enemy::ChangeBlendShapeWeight>();
    aRegistry.addComponent<Enemy::SirenHeadColorChanger>();
    aRegistry.addComponent<Enemy::HeadChanger>();
    aRegistry.addComponent<Enemy::SirenHeadChanger>();
    RegisterLevelContentRules();
}

}  // namespace Korvel
