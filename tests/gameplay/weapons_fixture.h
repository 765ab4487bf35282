// A small fixture for the special weapons: Level 1 with its own enemies taken away, the player
// held at the start, the weapon under test put in the right hand in place of Firestorm, and one
// enemy template placed in front of the player. Shots and beams go through the engine's input
// at the enemy's screen point.
#pragma once

#include <functional>
#include <string>

#include "engine/content/asset_database.h"
#include "engine/tween/tweens.h"
#include "gameplay/player/movement.h"
#include "gameplay/weapons/base_weapon.h"
#include "tests/world/game_world.h"

namespace testing_world {

struct WeaponWorld {
    LevelWorld world;
    Player::Movement* player = nullptr;
    Weapons::Base::BaseWeapon* weapon = nullptr;
    anvil::Transform* hand = nullptr;

    // Loads the level, starts it and swaps the weapon; empty on success, else what failed.
    // `aBeforeLoad` runs first (a window test installs its renderer there).
    std::string SetUp(const std::string& aWeapon, const std::function<void()>& aBeforeLoad = {}) {
        if (aBeforeLoad) aBeforeLoad();
        if (std::string e = world.load("Level1"); !e.empty()) return e;
        world.frames(2);
        player = world.engine.findObjectOfType<Player::Movement>();
        if (!player || !world.state()) return "no player or level state";
        // The level's enemies and the walk are not part of the fixture.
        for (Enemy::Enemy* e : world.engine.findObjectsOfType<Enemy::Enemy>())
            world.engine.destroy(e->gameObject());
        world.press({207, 448});  // starts the level
        // The player stays at the start: its route routine goes with the component.
        anvil::Transform& body = player->transform();
        world.engine.destroy(*player);
        player = nullptr;
        world.frames(1);
        anvil::tween::killAll(body);
        auto* old = world.engine.findObjectOfType<Weapons::Base::BaseWeapon>();
        if (!old) return "no weapon in the hand";
        hand = old->transform().parent();
        const anvil::Vec3 at = old->transform().localPosition();
        const anvil::Quat turn = old->transform().localRotation();
        world.engine.destroy(old->gameObject());
        anvil::ContentErrors errors;
        auto prefab = world.db.loadTemplate("templates/Weapons/" + aWeapon, errors);
        if (!prefab) return "cannot load " + aWeapon;
        anvil::GameObject& w = world.engine.instantiate(*prefab, hand);
        w.transform().setLocalPosition(at);
        w.transform().setLocalRotation(turn);
        weapon = w.getComponent<Weapons::Base::BaseWeapon>();
        if (!weapon) return aWeapon + " has no weapon component";
        weapon->Init(world.state());
        world.frames(2);
        return "";
    }

    // An enemy template on the ground, `aDistance` in front of the camera.
    Enemy::Enemy* Place(const std::string& aEnemy, float aDistance = 7, float aSide = 0) {
        anvil::ContentErrors errors;
        auto prefab = world.db.loadTemplate("templates/Enemies/" + aEnemy, errors);
        if (!prefab) return nullptr;
        const anvil::Transform& cam = hand->parent() ? *hand->parent() : *hand;
        anvil::Vec3 ahead = cam.forward();
        ahead.y = 0;
        ahead = glm::normalize(ahead);
        const anvil::Vec3 side = glm::normalize(glm::cross(anvil::Vec3(0, 1, 0), ahead));
        anvil::Vec3 at = cam.position() + ahead * aDistance + side * aSide;
        at.y = 0;
        anvil::GameObject& o = world.engine.instantiate(*prefab, at, anvil::Quat(1, 0, 0, 0));
        o.transform().lookAt(anvil::Vec3(cam.position().x, 0, cam.position().z));
        world.frames(1);
        return o.getComponent<Enemy::Enemy>();
    }

    anvil::Vec2 ScreenOf(anvil::Vec3 aWorld) { return world.screenPoint(aWorld); }
};

}  // namespace testing_world
