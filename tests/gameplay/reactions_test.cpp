// The enemy reactions on the real enemy templates: the burst and its chain (neighbours thrown and
// killed, crates thrown, the bursting body's own collider skipped, a second burst pushing again),
// the redden, the ice that shatters once past its limit, the head changed once, the consumed body
// removed at the point, and the ragdoll weights the handler sets.
#include <gtest/gtest.h>

#include "engine/physics/ragdoll.h"
#include "engine/physics/rigidbody.h"
#include "gameplay/enemy/blow_up.h"
#include "gameplay/enemy/chain_blow_up.h"
#include "gameplay/enemy/consume_physic_body_behaviour.h"
#include "gameplay/enemy/scale_up_freeze_objects.h"
#include "gameplay/props/box.h"
#include "gameplay/reactions/swell_reactions.h"
#include "tests/gameplay/weapons_fixture.h"

using namespace testing_world;

namespace {

struct Reactions : ::testing::Test {
    WeaponWorld f;
    void SetUp() override { ASSERT_EQ(f.SetUp("RainbowBlast"), ""); }
    anvil::Engine& engine() { return f.world.engine; }
    template <class T>
    T* On(Enemy::Enemy* e) {
        return e->gameObject().getComponent<T>();
    }
};

TEST_F(Reactions, ABurstThrowsAndKillsItsNeighboursAndThrowsCratesButNotItself) {
    Enemy::Enemy* center = f.Place("Grunt", 9);
    Enemy::Enemy* near = f.Place("Imp", 9, 2);
    Enemy::Enemy* far = f.Place("Brute", 9, -8);
    ASSERT_TRUE(center && near && far);
    anvil::ContentErrors errors;
    auto cratePrefab = f.world.db.loadTemplate("templates/Props/Crate", errors);
    ASSERT_TRUE(cratePrefab);
    anvil::GameObject& crate = engine().instantiate(
        *cratePrefab, center->transform().position() + anvil::Vec3(-2, 0.5f, 0), anvil::Quat(1, 0, 0, 0));
    f.world.frames(3);
    auto* burst = On<Enemy::BlowUpPartsController>(center);
    ASSERT_TRUE(burst);
    anvil::Ref<anvil::GameObject> centerObject(&center->gameObject());
    int blew = 0;
    struct Counter {
        int* n;
        void On() { ++*n; }
    } counter{&blew};
    burst->BlewUp->add(&counter, &Counter::On);
    int nearPre = 0;
    struct Pre {
        int* n;
        void On() { ++*n; }
    } pre{&nearPre};
    On<Enemy::ChainBlowUp>(near)->OnPreChainedBlow->add(&pre, &Pre::On);

    burst->ChainBlowUp();
    EXPECT_TRUE(burst->IsBlewUp());
    EXPECT_EQ(blew, 1);
    EXPECT_FALSE(center->_puppet->isDead()) << "the burst skips its own collider: nobody throws the burster";
    EXPECT_TRUE(near->IsDead()) << "a neighbour within 5 is thrown and dies";
    EXPECT_TRUE(near->_puppet->isDead());
    EXPECT_FLOAT_EQ(near->_puppet->pinWeight(), 0);
    EXPECT_FALSE(far->IsDead()) << "one 8 units off is left alone";
    f.world.frames(2);
    EXPECT_GT(glm::length(crate.getComponent<anvil::Rigidbody>()->velocity()), 1.0f) << "the crate is thrown";
    anvil::Rigidbody* pelvis = On<Enemy::ChainBlowUp>(near)->PelvisBody();
    ASSERT_TRUE(pelvis);
    EXPECT_GT(glm::length(pelvis->velocity()), 3.0f) << "the neighbour's ragdoll flies";

    // A second call pushes what is still there again and raises BlewUp again; the dead neighbour
    // has left the character layer, so it is not thrown twice.
    burst->ChainBlowUp();
    EXPECT_EQ(blew, 2);
    EXPECT_EQ(nearPre, 1);
    burst->BlewUp->remove(&counter, &Counter::On);
    if (auto* c = On<Enemy::ChainBlowUp>(near)) c->OnPreChainedBlow->remove(&pre, &Pre::On);
    f.world.seconds(1.1);
    EXPECT_FALSE(centerObject) << "the burst enemy is removed after _delayBeforeDestroy";
}

TEST_F(Reactions, OnlyTheFirstFiftyCollidersInTheBurstRadiusAreHandled) {
    Enemy::Enemy* center = f.Place("Grunt", 10);
    ASSERT_TRUE(center);
    std::vector<Props::Box*> boxes;
    for (int i = 0; i < 60; ++i) {
        anvil::GameObject& o = engine().createObject("Crate " + std::to_string(i));
        o.setLayer(anvil::Layers::nameToLayer("Box"));
        o.transform().setPosition(center->transform().position() +
                                  anvil::Vec3(float(i % 8) * 0.4f - 1.4f, 0.5f + float(i / 8) * 0.4f, 1.5f));
        o.addComponent<anvil::BoxCollider>().setSize(anvil::Vec3(0.3f));
        auto& body = o.addComponent<anvil::Rigidbody>();
        body.setIsKinematic(true);
        boxes.push_back(&o.addComponent<Props::Box>());
    }
    f.world.frames(2);
    On<Enemy::BlowUpPartsController>(center)->ChainBlowUp();
    f.world.frames(1);
    int thrown = 0;
    for (Props::Box* b : boxes)
        if (!b->gameObject().getComponent<anvil::Rigidbody>()->isKinematic()) ++thrown;
    // The enemy's own capsule is among what the query finds, so at most 49 boxes move.
    EXPECT_GE(thrown, 49);
    EXPECT_LE(thrown, 50);
}

TEST_F(Reactions, TheSirenBodyReddensAndBurstsWhenRedReachesFour) {
    Enemy::Enemy* e = f.Place("Brute", 8);
    auto* red = On<Enemy::SirenHeadColorChanger>(e);
    auto* vomit = On<Enemy::SirenHeadChanger>(e);
    ASSERT_TRUE(red && vomit);
    const anvil::Color start = red->_meshRenderer->material()->color();
    int calls = 0;
    while (!red->IsBlown() && calls < 200) {
        vomit->ChangeHead();  // the line beam's order: head first, then the blend
        red->BlendWeight();
        ++calls;
    }
    EXPECT_EQ(calls, int(std::ceil((4.0f - start.r) / 0.05f - 1e-3f)));
    const anvil::Color c = red->_meshRenderer->material()->color();
    EXPECT_GE(c.r, 4.0f);
    EXPECT_FLOAT_EQ(c.g, std::max(0.0f, start.g - 0.05f * float(calls)));
    EXPECT_TRUE(On<Enemy::BlowUpPartsController>(e)->IsBlewUp());
    EXPECT_FALSE(vomit->_vomitEffects[0]->isPlaying()) << "the vomit stops at the burst";
    red->BlendWeight();
    EXPECT_FLOAT_EQ(red->_meshRenderer->material()->color().r, c.r) << "no more reddening after the burst";
}

TEST_F(Reactions, IceShattersOnTheFirstCallPastItsLimitCountingFromItsStartingScale) {
    Enemy::Enemy* e = f.Place("Imp", 8);
    auto* ice = On<Enemy::ScaleUpFreezeObjects>(e);
    ASSERT_TRUE(ice && !ice->_ices.empty());
    anvil::Ref<anvil::GameObject> object(&e->gameObject());
    anvil::Transform* first = ice->_ices[0].get();
    const float start = first->localScale().x;
    anvil::Ref<anvil::Transform> piece(first);
    int calls = 0;
    while (!ice->Shattered() && calls < 500) {
        ice->Freeze();
        ++calls;
        if (calls == 1) {
            EXPECT_TRUE(first->gameObject().activeSelf()) << "the first call shows the ice";
        }
    }
    EXPECT_EQ(calls, int(std::floor((ice->_maxScale - start) / ice->_scaleBy + 1e-3f)) + 1);
    EXPECT_EQ(first->parent(), nullptr) << "the pieces are let go";
    f.world.frames(1);
    EXPECT_FALSE(object) << "the frozen enemy is gone";
    ASSERT_TRUE(piece);
    f.world.seconds(3.05);
    EXPECT_FALSE(piece) << "shards live 3 s";
}

TEST_F(Reactions, TheHeadChangesOncePlayingItsEffectsOnce) {
    Enemy::Enemy* e = f.Place("Grunt", 8);
    auto* head = On<Enemy::HeadChanger>(e);
    ASSERT_TRUE(head && head->_newHead.get() && head->_defaultHead.get());
    EXPECT_FALSE(head->_newHead->activeSelf());
    head->ChangeHead();
    EXPECT_TRUE(head->_newHead->activeSelf());
    EXPECT_FALSE(head->_defaultHead->activeSelf());
    EXPECT_TRUE(head->_vomitEffect->isPlaying());
    head->_vomitEffect->stop();
    for (int i = 0; i < 30; ++i) {
        head->ChangeHead();
        f.world.frames(1);
    }
    EXPECT_FALSE(head->_vomitEffect->isPlaying()) << "repeats do not restart the effects";
    On<Enemy::BlowUpPartsController>(e)->ChainBlowUp();
    EXPECT_FLOAT_EQ(head->_newHead->transform().localScale().x, 0) << "the new head vanishes at the burst";
}

TEST_F(Reactions, AConsumedBodyGoesSlackIsKickedAndRemovedAtThePoint) {
    Enemy::Enemy* e = f.Place("Grunt", 8);
    auto* consume = On<Enemy::ConsumePhysicBodyBehaviour>(e);
    ASSERT_TRUE(consume);
    f.world.frames(3);
    anvil::GameObject& point = engine().createObject("Point");
    point.transform().setPosition(e->transform().position() + anvil::Vec3(0, 3, -2));
    anvil::Ref<anvil::GameObject> object(&e->gameObject());
    consume->Consume(point.transform());
    EXPECT_FLOAT_EQ(e->_puppet->pinWeight(), 0) << "slack at once";
    consume->Consume(point.transform());  // once only
    ASSERT_TRUE(f.world.until([&] { return !object; }, 4)) << "pulled in and removed";
}

}  // namespace
