// Hook order through creation, activation, frames, physics steps, deactivation and destruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"

using namespace anvil;

namespace {
std::vector<std::string>* g_trace = nullptr;

class Tracer : public Component {
    ANVIL_COMPONENT(Tracer)
public:
    explicit Tracer(std::string t = "?") : tag(std::move(t)) {}
    std::string tag;
    void say(const char* hook) {
        if (g_trace) g_trace->push_back(tag + "." + hook);
    }

protected:
    void onCreate() override { say("create"); }
    void onEnable() override { say("enable"); }
    void onDisable() override { say("disable"); }
    void onStart() override { say("start"); }
    void onUpdate() override { say("update"); }
    void onLateUpdate() override { say("late"); }
    void onFixedUpdate() override { say("fixed"); }
    void onDestroy() override { say("destroy"); }
};

struct TraceScope {
    std::vector<std::string> lines;
    TraceScope() { g_trace = &lines; }
    ~TraceScope() { g_trace = nullptr; }
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

Tracer& addTracer(GameObject& o, std::string tag) {
    return o.addComponent<Tracer>(std::move(tag));
}
using V = std::vector<std::string>;
}  // namespace

TEST(Lifecycle, HookOrderThroughAWholeLife) {
    TraceScope trace;
    Engine engine;
    auto& parent = engine.createObject("parent");
    // Components added to an active object are created and enabled at once.
    addTracer(parent, "p");
    auto& child = engine.createObject("child", &parent.transform());
    addTracer(child, "c");
    EXPECT_EQ(trace.take(), (V{"p.create", "p.enable", "c.create", "c.enable"}));

    // First frame at 1/50 s: starts in tree order, one fixed step, then frame and after-frame hooks.
    engine.step(0.02f);
    EXPECT_EQ(trace.take(),
              (V{"p.start", "c.start", "p.fixed", "c.fixed", "p.update", "c.update", "p.late", "c.late"}));

    // Deactivating the parent disables everything below; nothing runs while inactive.
    parent.setActive(false);
    EXPECT_EQ(trace.take(), (V{"p.disable", "c.disable"}));
    engine.step(0.02f);
    EXPECT_TRUE(trace.take().empty());

    // Reactivation fires enable again, never create or start twice.
    parent.setActive(true);
    EXPECT_EQ(trace.take(), (V{"p.enable", "c.enable"}));
    engine.step(0.01f);  // half a step: no fixed hook
    EXPECT_EQ(trace.take(), (V{"p.update", "c.update", "p.late", "c.late"}));

    // Destruction happens at the end of the frame, after the after-frame hooks.
    engine.destroy(parent);
    EXPECT_TRUE(trace.take().empty());
    engine.step(0.01f);
    EXPECT_EQ(trace.take(), (V{"p.fixed", "c.fixed", "p.update", "c.update", "p.late", "c.late", "p.disable",
                               "p.destroy", "c.disable", "c.destroy"}));
    engine.step(0.02f);
    EXPECT_TRUE(trace.take().empty());
}

TEST(Lifecycle, InactiveObjectDefersCreationAndDisabledComponentDefersStart) {
    TraceScope trace;
    Engine engine;
    auto& o = engine.createObject("o");
    o.setActive(false);
    auto& t = addTracer(o, "a");
    EXPECT_TRUE(trace.take().empty());
    t.setEnabled(false);
    o.setActive(true);
    EXPECT_EQ(trace.take(), (V{"a.create"}));
    engine.step(0.001f);
    EXPECT_TRUE(trace.take().empty());
    t.setEnabled(true);
    EXPECT_EQ(trace.take(), (V{"a.enable"}));
    engine.step(0.001f);
    EXPECT_EQ(trace.take(), (V{"a.start", "a.update", "a.late"}));

    // Disabled after it was added (and queued to start) but before its first frame: no start
    // until it is enabled again.
    auto& late = addTracer(engine.createObject("late"), "b");
    late.setEnabled(false);
    trace.take();
    engine.step(0.001f);
    EXPECT_EQ(trace.take(), (V{"a.update", "a.late"}));
    late.setEnabled(true);
    engine.step(0.001f);
    EXPECT_EQ(trace.take(), (V{"b.enable", "b.start", "a.update", "b.update", "a.late", "b.late"}));
}

TEST(Lifecycle, ObjectsCreatedDuringAFrameStartNextFrame) {
    struct Spawner : Component {
        ANVIL_COMPONENT(Spawner)
    public:
        bool spawned = false;

    protected:
        void onUpdate() override {
            if (spawned) return;
            spawned = true;
            auto& o = engine().createObject("late");
            addTracer(o, "n");
        }
    };
    TraceScope trace;
    Engine engine;
    engine.createObject("s").addComponent<Spawner>();
    engine.step(0.001f);
    EXPECT_EQ(trace.take(), (V{"n.create", "n.enable"}));
    engine.step(0.001f);
    EXPECT_EQ(trace.take(), (V{"n.start", "n.update", "n.late"}));
}

TEST(Lifecycle, RefIsEmptyAfterDestructionAndDelayedDestroyWaits) {
    Engine engine;
    auto& a = engine.createObject("a");
    auto& comp = addTracer(a, "x");
    Ref<GameObject> ra(a);
    Ref<Tracer> rc(comp);
    Ref<Transform> rt(a.transform());
    engine.destroy(a);
    engine.step(0.02f);
    EXPECT_FALSE(ra);
    EXPECT_FALSE(rc);
    EXPECT_FALSE(rt);
    EXPECT_EQ(rc.get(), nullptr);
    EXPECT_EQ(engine.find("a"), nullptr);
}

// A delay runs on scaled game time from the moment of the request: the object goes at the end of
// the first frame by whose end that much time has passed, whether it was asked for between frames
// or from a hook (whose own frame has already been counted).
TEST(Lifecycle, DelayedDestroyFallsDueWhenItsTimeHasPassed) {
    struct DelayedSelfDestroy : Component {
        ANVIL_COMPONENT(DelayedSelfDestroy)
    public:
        float delay = 0;
        bool asked = false;

    protected:
        void onUpdate() override {
            if (asked) return;
            asked = true;
            engine().destroy(gameObject(), delay);
        }
    };
    struct Case {
        const char* what;
        bool fromHook;
        float delay, frame, timeScale;
        int lastFrameAlive;  // frames stepped before the one whose end removes the object
    };
    const Case cases[] = {
        {"between frames, 0.1 s at 0.02", false, 0.1f, 0.02f, 1, 4},
        {"between frames, no delay", false, 0, 0.02f, 1, 0},
        {"from a frame hook, 0.1 s at 0.02", true, 0.1f, 0.02f, 1, 5},
        {"from a frame hook, no delay", true, 0, 0.02f, 1, 0},
        {"between frames, 0.1 s at half speed", false, 0.1f, 0.02f, 0.5f, 9},
        {"between frames, 0.05 s at 0.03", false, 0.05f, 0.03f, 1, 1},
    };
    for (const Case& c : cases) {
        Engine engine;
        engine.time().setTimeScale(c.timeScale);
        auto& o = engine.createObject("o");
        Ref<GameObject> ref(o);
        if (c.fromHook)
            o.addComponent<DelayedSelfDestroy>().delay = c.delay;
        else
            engine.destroy(o, c.delay);
        int stepped = 0;
        while (ref && stepped < 100) {
            engine.step(c.frame);
            ++stepped;
        }
        EXPECT_EQ(stepped - 1, c.lastFrameAlive) << c.what;
    }
}

TEST(Lifecycle, DestroyingAComponentLeavesItsObject) {
    TraceScope trace;
    Engine engine;
    auto& o = engine.createObject("o");
    auto& a = addTracer(o, "a");
    addTracer(o, "b");
    engine.step(0.001f);
    trace.take();
    engine.destroy(a);
    engine.step(0.001f);
    EXPECT_EQ(trace.take(), (V{"a.update", "b.update", "a.late", "b.late", "a.disable", "a.destroy"}));
    EXPECT_EQ(o.components().size(), 1u);
    engine.step(0.001f);
    EXPECT_EQ(trace.take(), (V{"b.update", "b.late"}));
}

TEST(Lifecycle, InstantiateCopiesTreeAndRemapsInternalReferences) {
    struct Linker : Component {
        ANVIL_COMPONENT(Linker)
    public:
        Ref<GameObject> inside;
        Ref<GameObject> outside;
        void remapReferences(const RefRemap& m) override {
            inside.remap(m);
            outside.remap(m);
        }
    };
    Engine engine;
    auto& external = engine.createObject("external");
    GameObject tpl("Enemy");
    auto& head = tpl.createChild("Head");
    auto& l = tpl.addComponent<Linker>();
    // Detached templates have no hooks and no world.
    EXPECT_FALSE(tpl.inWorld());
    l.inside = Ref<GameObject>(head);
    l.outside = Ref<GameObject>(external);

    auto& copy = engine.instantiate(tpl, Vec3(1, 2, 3), math::identity());
    auto* cl = copy.getComponent<Linker>();
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(cl->inside.get(), copy.findChild("Head"));
    EXPECT_EQ(cl->outside.get(), &external);
    EXPECT_EQ(copy.transform().position(), Vec3(1, 2, 3));
    EXPECT_TRUE(copy.activeInHierarchy());

    auto& parent = engine.createObject("parent");
    parent.transform().setPosition({10, 0, 0});
    auto& under = engine.instantiate(tpl, &parent.transform());
    EXPECT_EQ(under.parentObject(), &parent);
    EXPECT_FLOAT_EQ(under.transform().position().x, 10.0f);
}

TEST(Lifecycle, InstancesKeepEachObjectsOwnActiveFlag) {
    // Pools and spawned effects rely on it: a template's inactive parts stay inactive in every copy.
    TraceScope trace;
    Engine engine;
    GameObject tpl("Effect");
    addTracer(tpl.createChild("Spark"), "spark").gameObject().setActive(false);
    GameObject& body = tpl.createChild("Body");
    addTracer(body, "body");
    body.createChild("Hidden").setActive(false);
    GameObject sleeping("Sleeping");
    addTracer(sleeping, "sleeping");
    sleeping.setActive(false);

    auto& parent = engine.createObject("parent");
    GameObject* copies[] = {&engine.instantiate(tpl, Vec3(1, 0, 0), math::identity()),
                            &engine.instantiate(tpl, &parent.transform())};
    for (GameObject* copy : copies) {
        EXPECT_TRUE(copy->activeInHierarchy());
        EXPECT_FALSE(copy->findChild("Spark")->activeSelf());
        EXPECT_TRUE(copy->findChild("Body")->activeSelf());
        EXPECT_FALSE(copy->findChild("Body")->findChild("Hidden")->activeSelf());
    }
    GameObject& asleep = engine.instantiate(sleeping, &parent.transform());
    EXPECT_FALSE(asleep.activeSelf());
    // Only the active parts came to life; the template is untouched.
    EXPECT_EQ(trace.take(), (V{"body.create", "body.enable", "body.create", "body.enable"}));
    EXPECT_FALSE(tpl.findChild("Spark")->activeSelf());
    copies[0]->findChild("Spark")->setActive(true);
    EXPECT_EQ(trace.take(), (V{"spark.create", "spark.enable"}));
}

TEST(Lifecycle, FindersWalkInHierarchyOrder) {
    Engine engine;
    auto& root = engine.createObject("root");
    auto& a = engine.createObject("a", &root.transform());
    auto& b = engine.createObject("b", &root.transform());
    auto& a1 = engine.createObject("a1", &a.transform());
    auto& ta1 = addTracer(a1, "a1");
    auto& tb = addTracer(b, "b");
    auto& troot = addTracer(root, "root");
    auto all = root.getComponentsInChildren<Tracer>();
    EXPECT_EQ(all, (std::vector<Tracer*>{&troot, &ta1, &tb}));
    b.transform().setAsFirstSibling();
    EXPECT_EQ(root.getComponentsInChildren<Tracer>(), (std::vector<Tracer*>{&troot, &tb, &ta1}));
    a.setActive(false);
    EXPECT_EQ(root.getComponentsInChildren<Tracer>(), (std::vector<Tracer*>{&troot, &tb}));
    EXPECT_EQ(root.getComponentsInChildren<Tracer>(true).size(), 3u);
    EXPECT_EQ(engine.find("a1"), nullptr);  // inactive objects are not found
    EXPECT_EQ(engine.find("root/b"), &b);
    EXPECT_EQ(engine.findObjectOfType<Tracer>(), &troot);
    EXPECT_EQ(a1.getComponentInParent<Tracer>(), &ta1);
    EXPECT_EQ(root.findChild("a/a1"), &a1);
}

TEST(Lifecycle, ShutdownGivesHooksThenModulesTheirTurnWhileObjectsLive) {
    struct Watcher : Module {
        std::vector<std::string>* trace = nullptr;
        Ref<Tracer> watched;
        void onObjectDestroyed(Engine&, GameObject& o) override { trace->push_back("gone " + o.name()); }
        void onShutdown(Engine&) override {
            trace->push_back(watched ? "shutdown, tracer alive" : "shutdown, tracer freed");
        }
    };
    TraceScope trace;
    {
        Engine engine;
        auto& root = engine.createObject("root");
        auto& child = engine.createObject("child", &root.transform());
        auto& watcher = engine.addModule<Watcher>();
        watcher.trace = &trace.lines;
        watcher.watched = Ref<Tracer>(addTracer(child, "c"));
        engine.step(0.01f);
        trace.take();
    }
    EXPECT_EQ(trace.take(),
              (V{"c.disable", "c.destroy", "gone root", "gone child", "shutdown, tracer alive"}));
}

TEST(Lifecycle, ATreeDestroyedBeforeItsFirstFrameNeverStartsAndOthersStillDo) {
    struct Spawner : Component {
        ANVIL_COMPONENT(Spawner)
    public:
        void onUpdate() override {
            if (done) return;
            done = true;
            Engine& e = Engine::current();
            auto& doomed = e.createObject("doomed");
            addTracer(doomed, "d");
            addTracer(doomed.createChild("child"), "dc");
            addTracer(e.createObject("kept"), "k");
            e.destroy(doomed);  // at the end of this frame, before any of them had a first frame
        }
        bool done = false;
    };
    TraceScope trace;
    Engine engine;
    engine.createObject("spawner").addComponent<Spawner>();
    engine.step(0.001f);
    EXPECT_EQ(trace.take(), (V{"d.create", "d.enable", "dc.create", "dc.enable", "k.create", "k.enable",
                               "d.disable", "d.destroy", "dc.disable", "dc.destroy"}));
    engine.step(0.001f);
    EXPECT_EQ(trace.take(), (V{"k.start", "k.update", "k.late"}));

    // Tearing down an engine whose objects never had a frame runs their destroy hooks only.
    auto engine2 = std::make_unique<Engine>();
    for (int i = 0; i < 3; ++i) addTracer(engine2->createObject("fresh"), "f");
    trace.take();
    engine2.reset();
    EXPECT_EQ(trace.take(),
              (V{"f.disable", "f.destroy", "f.disable", "f.destroy", "f.disable", "f.destroy"}));
}

// Destruction due in one frame is one batch: a child destroyed with its parent, a component
// destroyed with its object and a request made twice each give one disable and one destroy, and
// modules hear of each object once; survivors keep their order.
TEST(Lifecycle, ABatchOfDestructionRunsEachHookOnceAndKeepsTheRestInOrder) {
    struct Watcher : Module {
        std::vector<std::string>* heard = nullptr;
        void onObjectDestroyed(Engine&, GameObject& o) override { heard->push_back(o.name()); }
    };
    TraceScope trace;
    std::vector<std::string> heard;  // outlives the engine, whose teardown the module hears too
    Engine engine;
    engine.addModule<Watcher>().heard = &heard;
    std::vector<GameObject*> roots;
    for (int i = 0; i < 6; ++i) {
        roots.push_back(&engine.createObject("r" + std::to_string(i)));
        addTracer(*roots.back(), "r" + std::to_string(i));
    }
    GameObject& child = roots[1]->createChild("c1");
    Tracer& childTracer = addTracer(child, "c1");
    Tracer& lone = addTracer(*roots[4], "r4b");
    engine.step(0.001f);
    trace.take();

    engine.destroy(child);  // before its parent
    engine.destroy(*roots[1]);
    engine.destroy(childTracer);
    engine.destroy(*roots[3]);
    engine.destroy(*roots[3]);
    engine.destroy(lone);
    engine.step(0.001f);
    auto lines = trace.take();
    auto count = [&](const std::string& s) { return std::count(lines.begin(), lines.end(), s); };
    for (const char* who : {"c1", "r1", "r3", "r4b"}) {
        EXPECT_EQ(count(std::string(who) + ".destroy"), 1) << who;
        EXPECT_EQ(count(std::string(who) + ".disable"), 1) << who;
    }
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (V{"c1", "r1", "r3"}));
    std::vector<std::string> left;
    for (GameObject* r : engine.roots(engine.activeScene())) left.push_back(r->name());
    EXPECT_EQ(left, (V{"r0", "r2", "r4", "r5"}));
    EXPECT_EQ(roots[4]->components().size(), 1u);
    engine.step(0.001f);
    EXPECT_EQ(trace.take(), (V{"r0.update", "r2.update", "r4.update", "r5.update", "r0.late", "r2.late",
                               "r4.late", "r5.late"}));
}
