// Component and data-asset types covering every field kind, registered in a test registry.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/content/reflect.h"

namespace testtypes {

using namespace anvil;

// Supplies the content tests with small component and asset types, each describing itself through
// a static reflect function that pairs a field name with a member pointer. Two accessors, registry
// and sceneRegistry, register different subsets of these types and hand out one shared registry
// each. Content is matched against the names given in reflect, so a member that is declared but
// not listed there is not described. Lively also keeps static counters that its creation hook
// updates, and these carry over from one test to the next.
enum class Mode { Idle, Run, Jump = 7 };
// Jump is third in the list but has the value 7, so code that confuses a value with its list
// position (2) shows up.
inline const EnumInfo& reflectEnum(Mode) {
    return enumNames<Mode>("Mode", {{"Idle", Mode::Idle}, {"Run", Mode::Run}, {"Jump", Mode::Jump}});
}

class Health : public Component {
    ANVIL_COMPONENT(Health)
public:
    static void reflect(TypeBuilder<Health>& t) {
        t.field("hp", &Health::hp);
        t.field("buddy", &Health::buddy);
    }
    float hp = 100;
    Ref<Health> buddy;
};

class Other : public Component {
    ANVIL_COMPONENT(Other)
public:
    static void reflect(TypeBuilder<Other>& t) { t.field("label", &Other::label); }
    std::string label;
};

// Has no reflect function of its own and is declared through the no-copy macro, yet it is
// registered like the others.
class Uncopyable : public Component {
    ANVIL_COMPONENT_NOCOPY(Uncopyable)
};

// Neither a component nor an asset and not registered itself; it is reached only as a nested
// value, singly and in a list, through AllKinds.
struct Pivot {
    static void reflect(TypeBuilder<Pivot>& t) {
        t.field("target", &Pivot::target);
        t.field("weight", &Pivot::weight);
        t.field("offset", &Pivot::offset);
    }
    Ref<Transform> target;
    float weight = 1;
    Vec3 offset{0};
};

class Probe : public DataAsset {
    ANVIL_DATA_ASSET(Probe)
public:
    static void reflect(TypeBuilder<Probe>& t) {
        t.field("count", &Probe::count);
        t.field("names", &Probe::names);
        t.field("prefab", &Probe::prefab);
        t.field("next", &Probe::next);
    }
    std::int32_t count = 0;
    std::vector<std::string> names;
    AssetRef<GameObject> prefab;
    // Refers to its own type, so assets can form chains.
    AssetRef<Probe> next;
};

class Different : public DataAsset {
    ANVIL_DATA_ASSET(Different)
public:
    // A scene-object reference, which no data asset file may fill.
    static void reflect(TypeBuilder<Different>& t) { t.field("owner", &Different::owner); }
    Ref<GameObject> owner;
};

// A new kind of field needs both a member below and a line in reflect; the two lists are kept in
// the same order.
class AllKinds : public Component {
    ANVIL_COMPONENT(AllKinds)
public:
    static void reflect(TypeBuilder<AllKinds>& t) {
        t.field("b", &AllKinds::b);
        t.field("i", &AllKinds::i);
        t.field("f", &AllKinds::f);
        t.field("s", &AllKinds::s);
        t.field("mode", &AllKinds::mode);
        t.field("v2", &AllKinds::v2);
        t.field("v3", &AllKinds::v3);
        t.field("v4", &AllKinds::v4);
        t.field("q", &AllKinds::q);
        t.field("color", &AllKinds::color);
        t.field("curve", &AllKinds::curve);
        t.field("pivot", &AllKinds::pivot);
        t.field("ints", &AllKinds::ints);
        t.field("triple", &AllKinds::triple);
        t.field("pivots", &AllKinds::pivots);
        t.field("modes", &AllKinds::modes);
        t.field("obj", &AllKinds::obj);
        t.field("tr", &AllKinds::tr);
        t.field("health", &AllKinds::health);
        t.field("objs", &AllKinds::objs);
        t.field("healths", &AllKinds::healths);
        t.field("prefab", &AllKinds::prefab);
        t.field("probe", &AllKinds::probe);
    }
    bool b = false;
    std::int32_t i = 0;
    float f = 0;
    std::string s;
    Mode mode = Mode::Idle;
    Vec2 v2{0};
    Vec3 v3{0};
    Vec4 v4{0};
    Quat q{1, 0, 0, 0};
    Color color;
    AnimationCurve curve;
    Pivot pivot;
    std::vector<std::int32_t> ints;
    // The braces zero the three floats; without them a default-initialised array would hold
    // indeterminate values.
    std::array<float, 3> triple{};
    std::vector<Pivot> pivots;
    std::vector<Mode> modes;
    Ref<GameObject> obj;
    Ref<Transform> tr;
    Ref<Health> health;
    std::vector<Ref<GameObject>> objs;
    std::vector<Ref<Health>> healths;
    AssetRef<GameObject> prefab;
    AssetRef<Probe> probe;
};

// The registry is built on the first call and then shared by reference, so a type added by one
// test stays visible to later ones in the process.
inline TypeRegistry& registry() {
    static TypeRegistry r = [] {
        TypeRegistry reg;
        reg.addComponent<Health>();
        reg.addComponent<Other>();
        reg.addComponent<Uncopyable>();
        reg.addComponent<AllKinds>();
        reg.addDataAsset<Probe>();
        reg.addDataAsset<Different>();
        return reg;
    }();
    return r;
}

}  // namespace testtypes

namespace testtypes {

// Counts its creation hooks and checks that what it references is already in the world then.
class Lively : public anvil::Component {
    ANVIL_COMPONENT(Lively)
public:
    static void reflect(anvil::TypeBuilder<Lively>& t) { t.field("partner", &Lively::partner); }
    anvil::Ref<anvil::GameObject> partner;
    // Shared by all instances and reset by nothing here, so a test should zero these or compare
    // differences.
    static inline int created = 0;
    static inline int partnerMissing = 0;
    // Runs in every creation hook (tests use it to hold the main thread inside an activation).
    static inline std::function<void()> createHook;

protected:
    void onCreate() override {
        ++created;
        // A partner that was never set is not an error. One that was set counts as missing if it
        // resolves to nothing or to an object outside the world; the null test must come before
        // the inWorld call.
        if (partner.wasSet() && !(partner && partner->inWorld())) ++partnerMissing;
        // Runs last, so both counters are already up to date while the hook holds the thread.
        if (createHook) createHook();
    }
};

inline anvil::TypeRegistry& sceneRegistry() {
    static anvil::TypeRegistry r = [] {
        anvil::TypeRegistry reg;
        reg.addComponent<Health>();
        reg.addComponent<Lively>();
        return reg;
    }();
    return r;
}

}  // namespace testtypes
