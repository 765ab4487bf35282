// The player bot (see bot.h): what it sees, what it taps, and how it counts cycles.
#include "app/bot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "crafting/craft_item.h"
#include "crafting/craft_storage.h"
#include "crafting/crafting_settings.h"
#include "crafting/material_panels.h"
#include "crafting/weapon_unlock_controller.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/input.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/physics/collider.h"
#include "engine/render/camera.h"
#include "engine/ui/root.h"
#include "engine/ui/ui_module.h"
#include "engine/ui/widget.h"
#include "framework/prefs/save_box.h"
#include "game/game.h"
#include "gameplay/chase/player_killer.h"
#include "gameplay/enemy/enemy.h"
#include "gameplay/level_state/game_state_handler.h"
#include "gameplay/props/explosion_barrel.h"
#include "gameplay/weapons/base_projectile.h"
#include "gameplay/weapons/base_weapon.h"
#include "gameplay/weapons/bluestar/bluestar.h"
#include "gameplay/weapons/kraken/kraken_way.h"
#include "screens/sound_toggle.h"
#include "ui/ui_button_trigger.h"

namespace app {

namespace {

using Korvel::GameState;
namespace ECS = Korvel::FpsEngine::ECS;

constexpr int kPointer = anvil::kMousePointer;

// The first active object with this name at or below `root` (views are looked up by the names of
// their templates).
anvil::GameObject* findBelow(anvil::Transform& root, const std::string& name) {
    anvil::GameObject& o = root.gameObject();
    // Returning here prunes the whole branch, since nothing under an inactive object is active in
    // the hierarchy, so a view that is hidden does not count as up.
    if (!o.activeInHierarchy()) return nullptr;
    if (o.name() == name) return &o;
    for (std::size_t i = 0; i < root.childCount(); ++i)
        if (anvil::GameObject* f = findBelow(root.child(i), name)) return f;
    return nullptr;
}

// The walk starts at the object itself, so an object that bears the name counts as well as one
// below it.
bool hasAncestorNamed(const anvil::GameObject& o, const std::string& name) {
    for (const anvil::Transform* t = &o.transform(); t; t = t->parent())
        if (t->gameObject().name() == name) return true;
    return false;
}

// A null `o` gives an empty walk and so false, and `root` counts as its own descendant. The
// comparison is by address, so two objects of the same name are not confused.
bool isDescendantOf(const anvil::GameObject* o, const anvil::GameObject& root) {
    for (const anvil::Transform* t = o ? &o->transform() : nullptr; t; t = t->parent())
        if (&t->gameObject() == &root) return true;
    return false;
}

// A view of the screens, by its template's name, when it is up.
bool viewUp(anvil::Engine& engine, const std::string& name) {
    for (anvil::UIRootBase* root : engine.findObjectsOfType<anvil::UIRootBase>())
        if (findBelow(root->transform(), name)) return true;
    return false;
}

const char* stateName(GameState s) {
    switch (s) {
        case GameState::LevelStarted:
            return "LevelStarted";
        case GameState::LevelInProgress:
            return "LevelInProgress";
        case GameState::LevelCompleted:
            return "LevelCompleted";
        case GameState::PlayerDied:
            return "PlayerDied";
    }
    return "?";
}

bool onScreen(anvil::Vec3 s, anvil::Engine& engine) {
    const float w = float(engine.screen().width()), h = float(engine.screen().height());
    // The depth test comes on top of the bounds: a point behind the camera can still project to an
    // x and y inside the screen, and tapping there would hit something else. Points on the
    // screen's edges count as inside.
    return s.z > 0.3f && s.x >= 0 && s.y >= 0 && s.x <= w && s.y <= h;
}

// The beam weapons fire while the press is held; the others fire one shot per press.
bool isBeamWeapon(const Weapons::Base::BaseWeapon& w) {
    std::string_view type = w.typeName();
    return type.find("Rainbow") != std::string_view::npos || type.find("Beam") != std::string_view::npos;
}

// Where the finger goes so that the shot, which leaves the muzzle toward the point 10 units along
// the camera ray through the finger, passes through `world`: a person learns to aim a little off
// the target with a weapon held at the side.
bool fingerFor(anvil::Engine& engine, const anvil::Camera& camera, const anvil::Transform* muzzle,
               anvil::Vec3 world, anvil::Vec2& out) {
    const anvil::Vec3 eye = camera.transform().position();
    anvil::Vec3 look = world;
    if (muzzle) {
        const anvil::Vec3 m = muzzle->position(), w = m - eye;
        const anvil::Vec3 d =
            glm::length(world - m) > 1e-4f ? glm::normalize(world - m) : anvil::Vec3(0, 0, 1);
        const float b = glm::dot(w, d), c = glm::dot(w, w) - 100.0f;
        if (b * b - c >= 0) look = m + d * (-b + std::sqrt(b * b - c));
    }
    anvil::Vec3 p = camera.worldToScreenPoint(look);
    if (!onScreen(p, engine)) p = camera.worldToScreenPoint(world);
    if (!onScreen(p, engine)) return false;
    out = {p.x, p.y};
    return true;
}

const anvil::Transform* muzzleOf(const Weapons::Base::BaseWeapon* weapon) {
    if (!weapon) return nullptr;
    return weapon->_shootingPivot.get() ? weapon->_shootingPivot.get() : &weapon->transform();
}

anvil::Vec3 chestOf(const Enemy::Enemy& e) {
    return e.transform().position() + anvil::Vec3(0, 1.2f, 0) * e.transform().lossyScale().y;
}

}  // namespace

bool parseBotSkill(const std::string& name, BotSkill& out) {
    if (name == "expert")
        out = BotSkill::Expert;
    else if (name == "player")
        out = BotSkill::Player;
    else
        return false;
    return true;
}

const char* botSkillName(BotSkill skill) {
    return skill == BotSkill::Player ? "player" : "expert";
}

// What the bot looks at, found once and kept while it lives: a walk over every object of the
// world each time would cost more than the frame it decides for. A level's enemies and barrels are
// all in its scene from the start (none are made later), so they are listed once per level.
Core::GameStateHandler* Bot::levelState(anvil::Engine& engine) const {
    // The search over the world runs only while the reference is empty, so with no level up it is
    // repeated on each call until one is found.
    if (!seen_.state) {
        seen_.listedFor = nullptr;  // gone (or never found): a new one may come at the same address
        seen_.state = anvil::Ref(engine.findObjectOfType<Core::GameStateHandler>());
    }
    Core::GameStateHandler* state = seen_.state.get();
    // A level whose activation is spread over frames is there only once all of it is active.
    if (state && engine.held(state->gameObject())) return nullptr;
    // Comes after the held check, so the lists are taken from a level that is fully active.
    // Comparing with listedFor makes this run once per level; where(), aim() and afterFrame() read
    // the lists and rely on a levelState() call having refreshed them.
    if (state && state != seen_.listedFor) {
        seen_.listedFor = state;
        seen_.enemies.clear();
        seen_.barrels.clear();
        // Dropping the weapon makes the next weapon() call search again, and with it decide afresh
        // whether the new level is played with a beam.
        seen_.weapon = {};
        for (auto* e : engine.findObjectsOfType<Enemy::Enemy>()) seen_.enemies.emplace_back(e);
        for (auto* b : engine.findObjectsOfType<Props::ExplosionBarrel>()) seen_.barrels.emplace_back(b);
    }
    return state;
}

// The beam flag is set together with the weapon, so seen_.beam holds for the current weapon only
// after this has been called. Both aim() and level() call it before they read the flag; with no
// weapon found the flag is false.
Weapons::Base::BaseWeapon* Bot::weapon(anvil::Engine& engine) const {
    if (!seen_.weapon) {
        seen_.weapon = anvil::Ref(engine.findObjectOfType<Weapons::Base::BaseWeapon>());
        seen_.beam = seen_.weapon && isBeamWeapon(*seen_.weapon.get());
    }
    return seen_.weapon.get();
}

// Besides returning the station it fills seen_.game, which screen() reads afterwards. A station
// that exists but is not active in the hierarchy is reported as none.
anvil::GameObject* Bot::activeStation(anvil::Engine& engine) const {
    if (!seen_.game) seen_.game = anvil::Ref(engine.findObjectOfType<Korvel::Game>());
    Korvel::Game* game = seen_.game.get();
    anvil::GameObject* s = game ? game->ActiveCraftingStation() : nullptr;
    return s && s->activeInHierarchy() ? s : nullptr;
}

Bot::Bot(std::uint64_t seed, bool skipCrafting, BotSkill skill)
    : rng_(seed ^ 0x9e3779b97f4a7c15ull), skipCrafting_(skipCrafting), skill_(skill) {}

// Serves both as a delay in seconds and, with the range 0 to 1, as the roll for a chance. Each
// call advances rng_, so adding, removing or reordering calls changes every later choice made from
// the same seed.
double Bot::reaction(double min, double max) {
    return std::uniform_real_distribution<double>(min, max)(rng_);
}

double Bot::humanDelay() {
    // The ex-Gaussian that fits simple visual reaction times: a normal part and an exponential
    // tail, which gives the long slow reactions a person has now and then.
    const double normal = std::normal_distribution<double>(kReactionMu, kReactionSigma)(rng_);
    const double tail = std::exponential_distribution<double>(1.0 / kReactionTau)(rng_);
    return std::clamp(normal + tail, 0.12, 0.9);
}

const char* Bot::screenName(Screen s) {
    switch (s) {
        case Screen::Loading:
            return "loading";
        case Screen::Station:
            return "station";
        case Screen::Lobby:
            return "lobby";
        case Screen::Play:
            return "in-game";
        case Screen::Unlock:
            return "weapon unlock";
        case Screen::Debriefing:
            return "debriefing";
        case Screen::GameOver:
            return "game over";
        case Screen::LevelEnd:
            return "level end";
    }
    return "?";
}

Bot::Screen Bot::screen(anvil::Engine& engine) const {
    if (activeStation(engine)) return Screen::Station;
    Core::GameStateHandler* state = levelState(engine);
    if (!state) return Screen::Loading;
    switch (state->GetGameState()) {
        case GameState::LevelStarted:
            // Without a lobby in this build the level waits for the press all the same.
            if (viewUp(engine, "LobbyView")) return Screen::Lobby;
            // Without a lobby in this build the level waits for the press all the same.
            activeStation(engine);  // finds the game root
            if (Korvel::Game* game = seen_.game.get(); !game || !game->Controller("Lobby"))
                return Screen::Lobby;
            return Screen::Loading;
        case GameState::LevelInProgress:
            return Screen::Play;
        case GameState::LevelCompleted:
            if (viewUp(engine, "DebriefingView")) return Screen::Debriefing;
            if (auto* unlock = engine.findObjectOfType<WeaponUnlock::WeaponUnlockController>();
                unlock && unlock->_view && unlock->_view->gameObject().activeInHierarchy())
                return Screen::Unlock;
            return Screen::LevelEnd;
        case GameState::PlayerDied:
            return viewUp(engine, "GameOverView") ? Screen::GameOver : Screen::LevelEnd;
    }
    return Screen::Loading;
}

std::string Bot::where(anvil::Engine& engine) const {
    std::string state = "-", level = "-";
    if (Core::GameStateHandler* h = levelState(engine)) {
        state = stateName(h->GetGameState());
        if (const anvil::SceneInfo* info = engine.sceneInfo(h->gameObject().scene())) level = info->name;
    }
    // The save is loaded only when a preferences store exists, so the line can be built without
    // one and then just lacks the level number.
    if (anvil::PreferencesStore::currentOrNull()) {
        Korvel::SaveBox box = Korvel::SaveBoxLoader::Load();
        level += " (level " + std::to_string(box.displayLevelIndex) + ")";
    }
    std::string out =
        std::string("screen=") + screenName(screen(engine)) + " state=" + state + " level=" + level;
    // In play: where the player stands and the living enemies nearest to it, which is what a stuck
    // level is usually about.
    Core::GameStateHandler* h = levelState(engine);
    anvil::Transform* player = h ? h->Player() : nullptr;
    if (!player) return out;
    const anvil::Vec3 at = player->position();
    std::vector<std::pair<float, const Enemy::Enemy*>> living;
    for (const auto& ref : seen_.enemies)
        if (const Enemy::Enemy* e = ref.get(); e && !e->IsDead()) {
            anvil::Vec3 d = e->transform().position() - at;
            // Height is dropped so that the distance is measured along the ground; a tall step
            // between enemy and player does not make it look farther off.
            d.y = 0;
            living.emplace_back(glm::length(d), e);
        }
    // Compares the distances alone; the default order of pairs would settle ties by pointer value,
    // which differs from run to run.
    std::sort(living.begin(), living.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // snprintf keeps within the buffer, so a very long object name cuts the text short instead of
    // overrunning it.
    char buf[160];
    std::snprintf(buf, sizeof buf, "; player at (%.1f, %.1f, %.1f), %zu enemies alive", double(at.x),
                  double(at.y), double(at.z), living.size());
    out += buf;
    // At most three enemies are written, the first after a colon and the others after commas, as
    // in "2 enemies alive: A at (1.0, 0.0, 4.0), 4.1 u away, B at ...".
    for (std::size_t i = 0; i < living.size() && i < 3; ++i) {
        const anvil::Vec3 p = living[i].second->transform().position();
        std::snprintf(buf, sizeof buf, "%s %s at (%.1f, %.1f, %.1f), %.1f u away", i ? "," : ":",
                      living[i].second->gameObject().name().c_str(), double(p.x), double(p.y), double(p.z),
                      double(living[i].first));
        out += buf;
    }
    return out;
}

// Queues the press alone. pendingUp_ makes the next beforeFrame() queue the release, and
// pointerAt_ keeps the point so that both land on the same spot.
void Bot::tap(anvil::Engine& engine, anvil::Vec2 at) {
    engine.input().pointerDown(kPointer, at);
    pointerAt_ = at;
    pendingUp_ = true;
}

// Ends a beam weapon's long press where the pointer last was. Does nothing when no press is held,
// so it can be called on every frame.
void Bot::releaseHeld(anvil::Engine& engine) {
    if (!holding_) return;
    engine.input().pointerUp(kPointer, pointerAt_);
    holding_ = false;
}

void Bot::beforeFrame(anvil::Engine& engine) {
    // A tap is a press and, one frame later, its release at the same point.
    if (pendingUp_) {
        engine.input().pointerUp(kPointer, pointerAt_);
        pendingUp_ = false;
        // The release takes the whole frame: no decision follows, so a new press cannot share a
        // frame with the release of the one before.
        return;
    }
    const double now = engine.time().time();
    const Screen s = screen(engine);
    // A beam still held when play ends has to be let go before level() or station() taps, since
    // all of them use the same pointer.
    if (s != Screen::Play) releaseHeld(engine);
    if (s == Screen::Station)
        station(engine, now);
    else if (s != Screen::Loading)
        level(engine, now, s);
}

void Bot::station(anvil::Engine& engine, double now) {
    anvil::GameObject* st = activeStation(engine);
    // Another station than last time starts a new visit: what was left of the old plan is void,
    // and one wrong pair may be tried again. stationSeen_ serves the planning; afterFrame() keeps
    // countedStation_ for its own count.
    if (st != stationSeen_.get()) {
        stationSeen_ = anvil::Ref<anvil::GameObject>(st);
        plan_.clear();
        triedWrong_ = false;
        nextAction_ = now + reaction(1.0, 1.8);  // the station pops in; a person looks first
    }
    if (now < nextAction_) return;
    auto* settings = st->getComponentInChildren<ECS::CraftingSettings>(true);
    auto* panels = st->getComponentInChildren<ECS::MaterialPanelsController>(true);
    anvil::Camera* camera = anvil::Camera::main();
    // nextAction_ is left alone here, so the bot looks again on the next frame until the station
    // is complete.
    if (!settings || !panels || !camera) return;
    const auto& offered = settings->GetActiveRecipes();
    if (offered.empty()) return;

    // What is chosen is read back from the containers on each call rather than remembered from the
    // taps, so a tap that did not take, or a reset of the station, is seen at once.
    std::vector<std::int32_t> chosen;
    for (auto* click : st->getComponentsInChildren<ECS::ContainerClickController>(true))
        if (click->HasChosen() && click->GetCraftingMaterial())
            chosen.push_back(click->GetCraftingMaterial()->Id());
    if (int(chosen.size()) >= settings->GetMaxMaterialAmount()) {
        plan_.clear();  // merging: wait for the weapon or the reset
        nextAction_ = now + 0.3;
        return;
    }
    // Recipe entries without a material are skipped, so the list may be shorter than the recipe's,
    // or empty.
    auto materials = [](const ECS::CraftRecipe* r) {
        std::vector<std::int32_t> ids;
        for (auto& m : r->CraftingMaterials())
            if (m.get()) ids.push_back(m.get()->Id());
        return ids;
    };
    // Needs n of at least 1: with 0 the unsigned n - 1 would wrap to a huge bound. The callers
    // below check that their lists are not empty or fill them first.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); };
    // Remembered before the plan is filled, so that the log line below appears once per plan and
    // not at every tap.
    const bool newPlan = plan_.empty();
    if (plan_.empty()) {
        if (chosen.empty()) {
            const ECS::CraftRecipe* right = offered[pick(offered.size())];
            plan_ = materials(right);
            // Now and then a person mixes up two recipes: a material of one with one of another.
            if (!triedWrong_ && offered.size() > 1 && reaction(0, 1) < 0.35) {
                // Set on the attempt, even if the mixed pair is thrown out below, so there is at
                // most one such try per visit.
                triedWrong_ = true;
                const ECS::CraftRecipe* other = offered[pick(offered.size())];
                // When both draws hit the same recipe, the next in the list is taken, wrapping at
                // the end: of three recipes with the third drawn twice, (2 + 1) % 3 gives the
                // first. With more than one offered this lands on a different place in the list.
                if (other == right)
                    other = offered[(std::find(offered.begin(), offered.end(), right) - offered.begin() + 1) %
                                    offered.size()];
                std::vector<std::int32_t> a = materials(right), b = materials(other);
                if (!a.empty() && !b.empty()) {
                    std::vector<std::int32_t> wrong = {a[pick(a.size())], b[pick(b.size())]};
                    // A pair mixed from two recipes can happen to be a third one. is_permutation
                    // ignores the order, so 7 and 4 match a recipe listed as 4 and 7; such a pair,
                    // or twice the same material, leaves the right plan standing.
                    bool isRecipe = false;
                    for (auto* r : offered) {
                        auto m = materials(r);
                        isRecipe |= std::is_permutation(m.begin(), m.end(), wrong.begin(), wrong.end());
                    }
                    if (!isRecipe && wrong[0] != wrong[1]) plan_ = wrong;
                }
            }
        } else {
            // Finish a recipe that holds what is chosen already.
            std::vector<const ECS::CraftRecipe*> fitting;
            // Only the first chosen material is compared. If no offered recipe holds it, all of
            // them stay candidates, so that the bot fills up the station and goes on.
            for (auto* r : offered) {
                auto m = materials(r);
                if (std::find(m.begin(), m.end(), chosen.front()) != m.end()) fitting.push_back(r);
            }
            if (fitting.empty()) fitting.assign(offered.begin(), offered.end());
            plan_ = materials(fitting[pick(fitting.size())]);
        }
    }
    if (newPlan && !plan_.empty()) {
        std::string names;
        for (std::int32_t id : plan_)
            for (auto& ref : panels->Storages())
                if (auto* m = ref.get() ? ref.get()->GetCraftingMaterial() : nullptr; m && m->Id() == id)
                    names += (names.empty() ? "" : " + ") + m->Name();
        anvil::Log::info("bot: at the station, taps " + names);
    }
    // At most one tap per call: the loop passes over entries that cannot be tapped and returns
    // after the first that can, leaving the rest for later calls.
    while (!plan_.empty()) {
        const std::int32_t next = plan_.front();
        // Taken out before the tap is tried, so an entry that is passed over or whose tap does not
        // take is not repeated from this plan; the next plan starts from what is chosen by then.
        plan_.erase(plan_.begin());
        if (std::find(chosen.begin(), chosen.end(), next) != chosen.end()) continue;
        anvil::Collider* collider = nullptr;
        for (auto& ref : panels->Storages())
            if (auto* storage = ref.get();
                storage && storage->GetCraftingMaterial() && storage->GetCraftingMaterial()->Id() == next)
                collider = storage->Collider();
        if (!collider) continue;
        anvil::Vec3 p = camera->worldToScreenPoint(collider->worldCenter());
        if (!onScreen(p, engine)) continue;
        tap(engine, {p.x, p.y});
        nextAction_ = now + reaction(0.35, 0.8);
        return;
    }
    // Reached when the plan ran out without a tap. After the pause the next call draws a new plan.
    nextAction_ = now + 0.3;
}

bool Bot::pressButton(anvil::Engine& engine, double now) {
    // The buttons up on the screen, front-most where the finger would land; never the restart.
    anvil::UIModule& ui = anvil::UIModule::of(engine);
    ui.layout(engine);
    for (auto* trigger : engine.findObjectsOfType<Korvel::UIButtonTrigger>()) {
        anvil::GameObject& o = trigger->gameObject();
        if (hasAncestorNamed(o, "InGameView") || o.getComponent<Korvel::SoundToggle>()) continue;
        auto* widget = o.getComponent<anvil::UIWidget>();
        anvil::UIRootBase* root = nullptr;
        for (anvil::Transform* t = &o.transform(); t && !root; t = t->parent())
            root = t->gameObject().getComponent<anvil::UIRootBase>();
        if (!widget || !root) continue;
        auto c = widget->worldCorners();
        const anvil::Vec2 pixel = root->uiToScreen({(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2});
        anvil::GameObject* hit = ui.hitTest(pixel);
        if (!hit || !(isDescendantOf(hit, o) || isDescendantOf(&o, *hit))) continue;
        // A person reads the screen before pressing what came up.
        if (buttonSeen_ != &o) {
            buttonSeen_ = &o;
            buttonSince_ = now + reaction(1.2, 2.0);
        }
        if (now < buttonSince_) return true;
        tap(engine, pixel);
        buttonSeen_ = nullptr;
        nextAction_ = now + reaction(1.0, 1.5);
        return true;
    }
    return false;
}

bool Bot::aim(anvil::Engine& engine, anvil::Vec2& pixel) {
    anvil::Camera* camera = anvil::Camera::main();
    if (!camera) return false;
    const double now = engine.time().time();
    const anvil::Vec3 eye = camera->transform().position();
    Weapons::Base::BaseWeapon* weapon = this->weapon(engine);
    const anvil::Transform* muzzle = muzzleOf(weapon);
    float shotSpeed = 0;  // 0: a beam, there at once
    if (weapon && weapon->Projectile.get())
        if (auto* p = weapon->Projectile.get()->getComponent<Weapons::Base::BaseProjectile>())
            shotSpeed = p->Speed;
    if (seen_.beam) shotSpeed = 0;
    const float windUp = dynamic_cast<Bluestar::BluestarWeapon*>(weapon) ||
                                 dynamic_cast<Weapons::Kraken_Way::KrakenWayWeapon*>(weapon)
                             ? kWindUp
                             : 0.0f;

    auto fingerFor = [&](anvil::Vec3 world, anvil::Vec2& out) {
        return app::fingerFor(engine, *camera, muzzle, world, out);
    };

    // The threats: living enemies in view, by the seconds they need to reach the player; those
    // not walking yet come after every walking one.
    struct Threat {
        anvil::Vec3 chest;
        float reach;
    };
    std::vector<Threat> enemies;
    std::map<const void*, anvil::Vec3> positions;
    for (const auto& ref : seen_.enemies) {
        Enemy::Enemy* e = ref.get();
        if (!e || e->IsDead()) continue;
        const anvil::Vec3 at = e->transform().position();
        positions[e] = at;
        anvil::Vec3 velocity(0.0f);
        if (auto it = lastSeen_.find(e); it != lastSeen_.end() && now > lastSeenAt_)
            velocity = (at - it->second) / float(now - lastSeenAt_);
        const anvil::Vec3 chest = at + anvil::Vec3(0, 1.2f, 0) * e->transform().lossyScale().y;
        if (!onScreen(camera->worldToScreenPoint(chest), engine)) continue;
        anvil::Vec3 flat = at - eye;
        flat.y = 0;
        const float distance = glm::length(flat);
        const float speed = glm::length(anvil::Vec3(velocity.x, 0, velocity.z));
        const bool walking = speed > 0.05f;
        const float reach = walking ? distance / speed : 100.0f + distance;
        // Aimed where it will be when the shot arrives: a star or a tentacle leaves after its
        // wind-up, toward where the finger last was.
        const float flight = shotSpeed > 0 ? windUp + glm::length(chest - eye) / shotSpeed : 0.0f;
        enemies.push_back({chest + velocity * flight, reach});
    }
    lastSeen_ = std::move(positions);
    lastSeenAt_ = now;

    const Threat* first = nullptr;
    for (const Threat& s : enemies)
        if (!first || s.reach < first->reach) first = &s;

    // A barrel with enemies around it takes them all: worth the shot while nobody is about to
    // reach the player.
    const Props::ExplosionBarrel* barrel = nullptr;
    int bestCount = 0;
    for (const auto& ref : seen_.barrels) {
        const Props::ExplosionBarrel* b = ref.get();
        if (!b || b->Exploded() || !b->gameObject().activeInHierarchy()) continue;
        const anvil::Vec3 at = b->transform().position();
        if (glm::length(at - eye) > 24.0f) continue;
        int count = 0;
        for (const Threat& s : enemies)
            if (glm::length(anvil::Vec3(s.chest.x - at.x, 0, s.chest.z - at.z)) < kBarrelReach) ++count;
        if (count > bestCount) {
            bestCount = count;
            barrel = b;
        }
    }
    if (barrel && bestCount >= 2 && (!first || first->reach > 2.0f))
        if (fingerFor(barrel->transform().position() + anvil::Vec3(0, 0.6f, 0), pixel)) return true;
    return first && fingerFor(first->chest, pixel);
}

bool Bot::shotFree(anvil::Engine& engine, double now) {
    // A weapon that keeps only so many shots alive retires the oldest for a new one, so pressing
    // as fast as possible throws shots away. A star goes on swallowing what walks into it after it
    // lands: the expert leaves a second between stars (over the last levels it won most often at
    // that pace, least at 0.3 s). A tentacle is of use for its wind-up, its flight to a group and
    // its rise: the expert keeps no more presses in that time than the weapon keeps tentacles.
    Weapons::Base::BaseWeapon* w = weapon(engine);
    while (!shotsAt_.empty() && shotsAt_.front() < now - kWindUp - kTentacleLife) shotsAt_.pop_front();
    if (dynamic_cast<Bluestar::BluestarWeapon*>(w))
        return shotsAt_.empty() || now - shotsAt_.back() >= kStarGap;
    if (auto* kraken = dynamic_cast<Weapons::Kraken_Way::KrakenWayWeapon*>(w))
        return int(shotsAt_.size()) < std::max(kraken->_maxActiveTentacles, 1);
    return true;
}

void Bot::level(anvil::Engine& engine, double now, Screen s) {
    if (s == Screen::Play && skill_ == BotSkill::Player) {
        playLikeAPerson(engine, now);
        return;
    }
    if (now < nextAction_) {
        if (holding_ && s == Screen::Play) {
            // Keep the beam on the target between decisions.
        } else {
            return;
        }
    }
    switch (s) {
        case Screen::Lobby: {
            if (lobbySince_ < 0) lobbySince_ = now + reaction(0.6, 1.2);
            if (now < lobbySince_) return;
            // The lower middle of the screen, where the thumb rests.
            tap(engine, {engine.screen().width() * 0.5f, engine.screen().height() * 0.3f});
            lobbySince_ = -1;
            nextAction_ = now + reaction(0.8, 1.2);
            return;
        }
        case Screen::Play: {
            anvil::Vec2 target{0.0f};
            const bool found = aim(engine, target);
            if (weapon(engine) && seen_.beam) {
                if (!found) {
                    releaseHeld(engine);
                } else if (!holding_) {
                    if (now < nextAction_) return;
                    engine.input().pointerDown(kPointer, target);
                    pointerAt_ = target;
                    holding_ = true;
                } else {
                    engine.input().pointerMove(kPointer, target);
                    pointerAt_ = target;
                }
                return;
            }
            if (!found || now < nextAction_ || !shotFree(engine, now)) return;
            tap(engine, target);
            shotsAt_.push_back(now);
            // As fast as a finger taps: every shot comes in time, none waits for the one before.
            nextAction_ = now + reaction(kExpertTapGap, kExpertTapGap * 1.2);
            return;
        }
        default:
            lobbySince_ = -1;
            pressButton(engine, now);
            return;
    }
}

bool Bot::watch(anvil::Engine& engine, double now) {
    Core::GameStateHandler* state = levelState(engine);
    anvil::Camera* camera = anvil::Camera::main();
    if (!state || !camera) return false;
    const std::size_t n = seen_.enemies.size(), nb = seen_.barrels.size();
    if (state != sightsFor_) {
        sightsFor_ = state;
        sights_.clear();
        inViewFor_.assign(n, 0);
        burstAt_.assign(nb, -1);
        lastEventful_ = -1;
        target_ = -1;
        lastPress_ = -1;
    }
    const double dt = sights_.empty() ? 0 : now - sights_.back().t;
    const bool playing = state->GetGameState() == GameState::LevelInProgress;
    Sight sight;
    sight.t = now;
    sight.enemies.resize(n);
    sight.barrels.assign(nb, anvil::Vec3(0, -1e9f, 0));
    bool eventful = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Enemy::Enemy* e = seen_.enemies[i].get();
        if (!e) continue;  // gone: its body was removed
        Sighting& g = sight.enemies[i];
        g.at = e->transform().position();
        g.alive = !e->IsDead();
        g.inView = onScreen(camera->worldToScreenPoint(chestOf(*e)), engine);
        if (!g.inView) continue;
        eventful = true;  // an enemy walking in, or one falling apart after its death
        if (g.alive && playing) inViewFor_[i] += dt;
    }
    for (std::size_t b = 0; b < nb; ++b) {
        const Props::ExplosionBarrel* barrel = seen_.barrels[b].get();
        if (!barrel || !barrel->gameObject().activeInHierarchy()) continue;
        const anvil::Vec3 at = barrel->transform().position() + anvil::Vec3(0, 0.6f, 0);
        const bool inView = onScreen(camera->worldToScreenPoint(at), engine);
        if (barrel->Exploded()) {
            if (burstAt_[b] < 0) burstAt_[b] = now;
            eventful |= inView && now - burstAt_[b] < 1.5;  // the pieces fly for about that long
        } else if (inView) {
            sight.barrels[b] = at;
        }
    }
    sights_.push_back(std::move(sight));
    while (sights_.size() > 2 && sights_[1].t < now - 1.5) sights_.pop_front();
    return eventful;
}

void Bot::playLikeAPerson(anvil::Engine& engine, double now) {
    Weapons::Base::BaseWeapon* w = weapon(engine);
    anvil::Camera* camera = anvil::Camera::main();
    if (!w || !camera || sights_.empty()) return;
    if (perceiveLag_ <= 0) perceiveLag_ = humanDelay();
    // The screen as it was a reaction time ago, and a glimpse a tenth of a second before that for
    // how things move.
    const Sight* seen = &sights_.front();
    for (const Sight& s : sights_)
        if (s.t <= now - perceiveLag_) seen = &s;
    const Sight* before = nullptr;
    for (const Sight& s : sights_)
        if (s.t <= seen->t - 0.1) before = &s;
    const anvil::Vec3 eye = camera->transform().position();
    auto ground = [&](anvil::Vec3 at) { return glm::length(anvil::Vec2(at.x - eye.x, at.z - eye.z)); };
    auto enemyUp = [&](int i) {
        return i >= 0 && std::size_t(i) < seen->enemies.size() && seen->enemies[i].alive &&
               seen->enemies[i].inView;
    };
    auto barrelUp = [&](int b) {
        return b >= 0 && std::size_t(b) < seen->barrels.size() && seen->barrels[b].y > -1e8f;
    };
    auto targetUp = [&](int t) { return t >= 0 ? enemyUp(t) : t <= -2 && barrelUp(-t - 2); };

    // Choose what to shoot: the nearest enemy in sight, or a barrel with two of them or more around
    // it while none is close. A person stays on a target until it falls or leaves the screen, or
    // another comes much nearer.
    int nearest = -1;
    for (std::size_t i = 0; i < seen->enemies.size(); ++i)
        if (enemyUp(int(i)) &&
            (nearest < 0 || ground(seen->enemies[i].at) < ground(seen->enemies[nearest].at)))
            nearest = int(i);
    int choice = target_;
    if (!targetUp(choice)) choice = nearest;
    if (choice >= 0 && nearest >= 0 &&
        ground(seen->enemies[nearest].at) < 0.6f * ground(seen->enemies[choice].at))
        choice = nearest;
    const float nearestAt = nearest >= 0 ? ground(seen->enemies[nearest].at) : 1e9f;
    if (choice >= 0 && nearestAt > 7.0f) {
        int best = 0;
        for (std::size_t b = 0; b < seen->barrels.size(); ++b) {
            if (!barrelUp(int(b)) || ground(seen->barrels[b]) > 24.0f) continue;
            int count = 0;
            for (std::size_t i = 0; i < seen->enemies.size(); ++i)
                if (enemyUp(int(i)) &&
                    glm::length(anvil::Vec2(seen->enemies[i].at.x - seen->barrels[b].x,
                                            seen->enemies[i].at.z - seen->barrels[b].z)) < kBarrelReach)
                    ++count;
            if (count >= 2 && count > best) {
                best = count;
                choice = -int(b) - 2;
            }
        }
    }
    if (choice != target_) {
        // A new decision: its own reaction time, how far the person leads, where it errs.
        target_ = choice;
        perceiveLag_ = humanDelay();
        leadFactor_ = std::clamp(float(std::normal_distribution<double>(0.8, 0.25)(rng_)), 0.0f, 1.4f);
        std::normal_distribution<float> unit(0.0f, 1.0f);
        aimError_ = {unit(rng_), unit(rng_), unit(rng_)};
        touchError_ = {unit(rng_) * kTouchSigmaPx, unit(rng_) * kTouchSigmaPx};
        corrections_ = 0;
        correctAt_ = now + perceiveLag_;
    }
    if (seen_.beam && holding_ && now >= correctAt_) {
        // Holding a beam, a person sees where it lands and corrects a reaction time later: a new
        // error, smaller each time, as the finger settles on the target.
        ++corrections_;
        const float settle = std::max(0.25f, std::pow(0.5f, float(corrections_)));
        std::normal_distribution<float> unit(0.0f, settle);
        aimError_ = {unit(rng_), unit(rng_), unit(rng_)};
        touchError_ = {unit(rng_) * kTouchSigmaPx, unit(rng_) * kTouchSigmaPx};
        perceiveLag_ = humanDelay();
        correctAt_ = now + perceiveLag_;
    }
    if (!targetUp(target_)) {
        if (holding_) {
            releaseHeld(engine);
            nextAction_ = now + kMinTapGap;
        }
        return;
    }

    // Where the person puts the finger: where it saw the target, led by part of the time the shot
    // takes, off by an error that grows with the distance and the target's speed.
    anvil::Vec3 at(0.0f), velocity(0.0f);
    if (target_ >= 0) {
        const Sighting& g = seen->enemies[target_];
        const Enemy::Enemy* e = seen_.enemies[target_].get();
        at = g.at + anvil::Vec3(0, 1.2f, 0) * (e ? e->transform().lossyScale().y : 1.0f);
        if (before && std::size_t(target_) < before->enemies.size() && before->enemies[target_].alive)
            velocity = (g.at - before->enemies[target_].at) / float(seen->t - before->t);
        velocity.y = 0;
    } else {
        at = seen->barrels[-target_ - 2];
    }
    float shotSpeed = 0;
    if (!seen_.beam && w->Projectile.get())
        if (auto* p = w->Projectile.get()->getComponent<Weapons::Base::BaseProjectile>())
            shotSpeed = p->Speed;
    const float distance = glm::length(at - eye), speed = glm::length(velocity);
    const float ahead =
        float(perceiveLag_) + (seen_.beam ? 0.0f : kWindUp) + (shotSpeed > 0 ? distance / shotSpeed : 0);
    const float spread = kAimSigmaAngle * distance + kAimSigmaTime * speed;
    const anvil::Vec3 aim = at + velocity * (leadFactor_ * ahead) + aimError_ * spread;
    anvil::Vec2 finger{0.0f};
    if (!fingerFor(engine, *camera, muzzleOf(w), aim, finger)) return;
    finger += touchError_;

    if (seen_.beam) {
        if (holding_) {
            engine.input().pointerMove(kPointer, finger);
            pointerAt_ = finger;
        } else if (now >= nextAction_ && now - lastPress_ >= kMinTapGap) {
            engine.input().pointerDown(kPointer, finger);
            pointerAt_ = finger;
            holding_ = true;
            lastPress_ = now;
        }
        return;
    }
    if (now < nextAction_ || now - lastPress_ < kMinTapGap) return;
    tap(engine, finger);
    lastPress_ = now;
    // Each tap is a decision of its own: a new look, a new miss. A person aiming every tap keeps a
    // rhythm of about two taps a second, with a quick burst now and then.
    perceiveLag_ = humanDelay();
    std::normal_distribution<float> unit(0.0f, 1.0f);
    aimError_ = {unit(rng_), unit(rng_), unit(rng_)};
    touchError_ = {unit(rng_) * kTouchSigmaPx, unit(rng_) * kTouchSigmaPx};
    nextAction_ = now + kMinTapGap + std::exponential_distribution<double>(1.0 / kTapRhythm)(rng_);
}

// The enemy that reached the player (its killer no longer kills, and it is alive), or failing
// that the nearest living one, with the seconds it had been in view.
void Bot::noteKiller(Core::GameStateHandler& state) {
    anvil::Transform* player = state.Player();
    int best = -1;
    float bestAt = 1e9f;
    for (std::size_t i = 0; i < seen_.enemies.size(); ++i) {
        const Enemy::Enemy* e = seen_.enemies[i].get();
        if (!e || e->IsDead() || !player) continue;
        anvil::Vec3 d = e->transform().position() - player->position();
        d.y = 0;
        float at = glm::length(d);
        if (auto* k = e->getComponent<Enemy::PlayerKiller>(); k && !k->CanKillPlayer()) at -= 1000;
        if (at < bestAt) {
            bestAt = at;
            best = int(i);
        }
    }
    if (best < 0) return;
    current_.killer = seen_.enemies[best].get()->gameObject().name();
    current_.killerInView = std::size_t(best) < inViewFor_.size() ? inViewFor_[best] : 0;
}

void Bot::afterFrame(anvil::Engine& engine) {
    const double now = engine.time().time();
    auto endCycle = [&] {
        ++cycles_;
        if (outcome_ > 0) ++won_;
        if (outcome_ < 0) ++lost_;
        if (outcome_ != 0) played_.push_back(current_);
        outcome_ = 0;
        playStart_ = -1;
        sawLevel_ = false;
    };
    anvil::GameObject* st = activeStation(engine);
    if (st && st != countedStation_.get()) {
        if (sawLevel_) endCycle();
        countedStation_ = anvil::Ref<anvil::GameObject>(st);
        ++visits_;
        ++stationsWithoutPlay_;
    }
    for (anvil::SceneId id : engine.scenes())
        if (id > lastSceneId_) {
            lastSceneId_ = id;
            ++loadsWithoutPlay_;
        }
    Core::GameStateHandler* state = levelState(engine);
    if (state && state != levelSeen_.get()) {
        if (skipCrafting_ && sawLevel_ && outcome_ != 0) endCycle();
        levelSeen_ = anvil::Ref<Core::GameStateHandler>(state);
        sawLevel_ = true;
        ++visits_;
        current_ = Played{};
        if (const anvil::SceneInfo* info = engine.sceneInfo(state->gameObject().scene()))
            current_.scene = info->name;
        if (anvil::PreferencesStore::currentOrNull())
            current_.level = Korvel::SaveBoxLoader::Load().displayLevelIndex;
        if (auto* storage = engine.findObjectOfType<ECS::LocalStorage>()) {
            current_.weaponId = storage->WeaponId();
            for (const auto& item : storage->_playableCraftItems)
                if (item.get() && item.get()->Id() == current_.weaponId) current_.weapon = item.get()->Name();
        }
    }
    const bool eventful = state && watch(engine, now);
    if (state) {
        const GameState g = state->GetGameState();
        if (g == GameState::LevelInProgress && playStart_ < 0) playStart_ = now;
        if (g == GameState::LevelInProgress) {
            if (eventful) lastEventful_ = now;
            current_.quiet = std::max(current_.quiet, now - (lastEventful_ < 0 ? playStart_ : lastEventful_));
        }
        if (g == GameState::LevelInProgress)
            if (auto* player = state->Player())
                for (const auto& ref : seen_.enemies) {
                    const Enemy::Enemy* e = ref.get();
                    if (!e || e->IsDead()) continue;
                    anvil::Vec3 d = e->transform().position() - player->position();
                    d.y = 0;
                    current_.closest = std::min(current_.closest, glm::length(d));
                }
        if (outcome_ == 0 && (g == GameState::LevelCompleted || g == GameState::PlayerDied)) {
            current_.won = g == GameState::LevelCompleted;
            current_.seconds = playStart_ < 0 ? 0 : now - playStart_;
            if (!current_.won) noteKiller(*state);
        }
        if (g == GameState::LevelCompleted) outcome_ = 1;
        if (g == GameState::PlayerDied) outcome_ = -1;
    }

    // Progress: anything a person would notice changing, except motion.
    int living = 0;
    if (state)
        for (const auto& ref : seen_.enemies) living += ref.get() && !ref.get()->IsDead() ? 1 : 0;
    int chosen = 0;
    if (st)
        for (auto* click : st->getComponentsInChildren<ECS::ContainerClickController>(true))
            chosen += click->HasChosen();
    std::string mark = std::string(screenName(screen(engine))) + "/" +
                       (state ? stateName(state->GetGameState()) : "-") + "/" + std::to_string(living) + "/" +
                       std::to_string(chosen) + "/" + std::to_string(cycles_) + "/" + std::to_string(visits_);
    if (state && state->GetGameState() == GameState::LevelInProgress)
        loadsWithoutPlay_ = stationsWithoutPlay_ = 0;
    // The start scene is the first load; a level after it and a retry are the usual ones.
    if (!stuck_ && loadsWithoutPlay_ > kMaxLoadsWithoutPlay + 1) {
        stuck_ = true;
        stuckReason_ = std::to_string(loadsWithoutPlay_ - 1) + " scene loads without play";
    } else if (!stuck_ && stationsWithoutPlay_ > kMaxStationsWithoutPlay) {
        stuck_ = true;
        stuckReason_ = std::to_string(stationsWithoutPlay_) + " crafting stations without play";
    }
    if (mark != progressMark_) {
        progressMark_ = std::move(mark);
        lastProgress_ = now;
    } else if (!stuck_ && now - lastProgress_ > kStuckAfter) {
        stuck_ = true;
        stuckReason_ = "no progress for " + std::to_string(int(kStuckAfter)) + " s of game time";
    }
}

}  // namespace app
