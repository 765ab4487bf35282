// Entities and families: hierarchy registration, live node lists, component changes, locking.
#include "framework/core/entity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "framework_fixture.h"

using namespace Hivekit::Core;

namespace {
// Mover and Label are empty: a family matches on the presence of a component type, not on its
// data.
struct Mover : anvil::Component {
    ANVIL_COMPONENT(Mover)
};
struct Label : anvil::Component {
    ANVIL_COMPONENT(Label)
};
using MoverNode = HiveNode<Mover>;
using LabelMoverNode = HiveNode<Label, Mover>;

class Entities : public fwtest::FrameworkTest {
protected:
    // Only builds the object with its components. The entity is not in the engine until a test
    // registers it, alone or through a hierarchy.
    anvil::GameObject& entity(const char* name, anvil::GameObject* parent, bool mover = true) {
        auto& o = engine.createObject(name, parent ? &parent->transform() : nullptr);
        o.addComponent<HiveEntity>();
        if (mover) o.addComponent<Mover>();
        return o;
    }
    // Keeps the list's order, so comparing with it checks the order of the nodes as well as their
    // presence.
    static std::vector<std::string> names(const HiveNodeList<MoverNode>& list) {
        std::vector<std::string> out;
        for (auto& n : list) out.push_back(n->Entity()->gameObject().name());
        return out;
    }
};
using V = std::vector<std::string>;
}  // namespace

TEST_F(Entities, HierarchyRegistrationSkipsInactiveSubtreesAndTheRoot) {
    // The stage has an entity and a Mover too, so its absence from the list shows that the walk
    // skips the root itself, not that it failed to match.
    auto& stage = entity("Stage", nullptr);
    auto& a = entity("a", &stage);
    entity("a1", &a);
    auto& off = entity("off", &stage);
    entity("underOff", &off);
    // Only this object's own flag is cleared. "underOff" keeps its flag set and is skipped because
    // its parent is inactive.
    off.setActive(false);
    auto& group = engine.createObject("group", &stage.transform());  // no entity, but walked
    entity("g1", &group);

    HiveEngine::AddEntitiesFromHierarchy("Stage");
    auto nodes = HiveEngine::GetNodes<MoverNode>();
    // The walk is depth first: a1, the child of a, comes before g1 from the later sibling group.
    EXPECT_EQ(names(*nodes), (V{"a", "a1", "g1"}));
    EXPECT_FALSE(stage.getComponent<HiveEntity>()->IsAddedToEngine());
    EXPECT_EQ(nodes.get(), HiveEngine::GetNodes<MoverNode>().get());  // same live list

    // The list obtained earlier empties without being fetched again.
    HiveEngine::RemoveEntitiesFromHierarchy("Stage");
    EXPECT_EQ(nodes->Count(), 0);
    EXPECT_TRUE(HiveEngine::Entities().empty());
}

TEST_F(Entities, MissingRootIsAnAssertionReport) {
    anvil::ScopedLogCapture capture;
    HiveEngine::AddEntitiesFromHierarchy("Nowhere");
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Assert, "Can't find `Nowhere` object on scene."));
    EXPECT_TRUE(HiveEngine::Entities().empty());
}

TEST_F(Entities, NodeListsStayLive) {
    auto& a = entity("a", nullptr);
    HiveEngine::AddEntity(*a.getComponent<HiveEntity>());
    // The registered entity has a Mover but no Label, so it is offered to this family and turned
    // down.
    auto both = HiveEngine::GetNodes<LabelMoverNode>();  // built late: offered the registered entities
    auto movers = HiveEngine::GetNodes<MoverNode>();
    EXPECT_EQ(both->Count(), 0);
    EXPECT_EQ(movers->Count(), 1);

    std::vector<std::string> events;
    // Subscribed while the list is still empty, so the log holds just the changes made below.
    both->EventNodeAdded.add(
        [&](LabelMoverNode& n) { events.push_back("+" + n.Entity()->gameObject().name()); });
    both->EventNodeRemoved.add(
        [&](LabelMoverNode& n) { events.push_back("-" + n.Entity()->gameObject().name()); });

    HiveEntity& e = *a.getComponent<HiveEntity>();
    // Added through the entity, not its game object. The family gains its node within this call,
    // with no step in between.
    Label& label = e.Add<Label>();
    ASSERT_EQ(both->Count(), 1);
    // Component1 and Component2 follow the order of the node's type arguments, here Label and then
    // Mover.
    EXPECT_EQ((*both)[0].Component1(), &label);
    EXPECT_EQ((*both)[0].Component2(), a.getComponent<Mover>());

    // Losing a component of the node type drops the node; the other family keeps its own.
    e.Remove<Label>();
    // The node leaves at once, although the component itself lives on until the step below.
    EXPECT_EQ(both->Count(), 0);
    EXPECT_EQ(movers->Count(), 1);
    EXPECT_EQ(events, (V{"+a", "-a"}));
    engine.step(0.02f);  // the removed component is destroyed at the end of the frame
    EXPECT_EQ(a.getComponent<Label>(), nullptr);

    // Entities registered later are appended; destroyed ones leave every list.
    auto& b = entity("b", nullptr);
    HiveEngine::AddEntity(*b.getComponent<HiveEntity>());
    EXPECT_EQ(names(*movers), (V{"a", "b"}));
    // There is no RemoveEntity call here: destroying the object is enough to take its entity out
    // of the engine and the lists.
    engine.destroy(a);
    engine.step(0.02f);
    EXPECT_EQ(names(*movers), (V{"b"}));
    EXPECT_EQ(HiveEngine::Entities().size(), 1u);
}

TEST_F(Entities, LockedListDefersChangesAndKeepsItsNodes) {
    auto& a = entity("a", nullptr);
    auto& b = entity("b", nullptr);
    HiveEngine::AddEntity(*a.getComponent<HiveEntity>());
    auto movers = HiveEngine::GetNodes<MoverNode>();
    // Until Unlock the list holds back both additions and removals, so code walking it does not
    // see it change.
    movers->Lock();
    HiveEngine::RemoveEntity(*a.getComponent<HiveEntity>());
    HiveEngine::AddEntity(*b.getComponent<HiveEntity>());
    // While locked the walker still sees the old node, pointing at its old entity.
    ASSERT_EQ(movers->Count(), 1);
    EXPECT_EQ((*movers)[0].Entity(), a.getComponent<HiveEntity>());
    // Applies the held changes together: a's removal and b's addition turn {a} into {b}.
    movers->Unlock();
    EXPECT_EQ(names(*movers), (V{"b"}));
}

TEST_F(Entities, ReleasedFamilyIsRebuiltOnNextUse) {
    auto& a = entity("a", nullptr);
    HiveEngine::AddEntity(*a.getComponent<HiveEntity>());
    auto first = HiveEngine::GetNodes<MoverNode>();
    // The engine forgets the family, but the caller's pointer keeps the old list alive with the
    // nodes it had.
    HiveEngine::ReleaseNodes(first);
    auto& b = entity("b", nullptr);
    HiveEngine::AddEntity(*b.getComponent<HiveEntity>());
    EXPECT_EQ(first->Count(), 1);  // no longer updated
    auto second = HiveEngine::GetNodes<MoverNode>();
    // The old list is still held here, so its address cannot have been reused and differing
    // pointers do mean a new list.
    EXPECT_NE(first.get(), second.get());
    // The new list is filled from the entities registered by now, in the order of their
    // registration.
    EXPECT_EQ(names(*second), (V{"a", "b"}));
}

TEST_F(Entities, RegistrationEventsAndDoubleAdds) {
    auto& a = entity("a", nullptr);
    HiveEntity& e = *a.getComponent<HiveEntity>();
    int added = 0, removed = 0;
    e.EventEntityAddedToEngine.add([&](HiveEntity&) { ++added; });
    e.EventEntityRemovedFromEngine.add([&](HiveEntity&) { ++removed; });
    HiveEngine::AddEntity(e);
    // A repeated add must neither raise the event again nor enter the entity twice. The repeated
    // removal below is likewise silent.
    HiveEngine::AddEntity(e);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(HiveEngine::Entities().size(), 1u);
    HiveEngine::RemoveEntity(e);
    HiveEngine::RemoveEntity(e);
    EXPECT_EQ(removed, 1);
    EXPECT_FALSE(e.IsAddedToEngine());
}

TEST_F(Entities, AnEntityThatWasNeverActiveLeavesTheEngineWhenDestroyed) {
    // Its object never became active, so its destroy step never runs: the entity must still
    // not stay behind in the engine's lists once it is gone.
    auto& sleeper = engine.createObject("sleeper");
    // Switched off before the components are added, so their creation steps do not run either.
    sleeper.setActive(false);
    HiveEntity& e = sleeper.addComponent<HiveEntity>();
    sleeper.addComponent<Mover>();
    // Registering an entity directly works on an inactive object, whereas the hierarchy walk
    // passes such objects by.
    HiveEngine::AddEntity(e);
    auto movers = HiveEngine::GetNodes<MoverNode>();
    ASSERT_EQ(movers->Count(), 1);
    engine.destroy(sleeper);
    engine.step(0.02f);
    EXPECT_TRUE(HiveEngine::Entities().empty());
    EXPECT_EQ(movers->Count(), 0);
    // One more registration checks that the list still works. Reading the names goes through every
    // node's entity, so a node left from the sleeper would show up here.
    auto& b = entity("b", nullptr);
    HiveEngine::AddEntity(*b.getComponent<HiveEntity>());
    EXPECT_EQ(names(*movers), (V{"b"}));
}
