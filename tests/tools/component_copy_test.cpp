// Copying every registered component type. Each one is configured away from its defaults through
// its own reflection table (so types added later are covered without another line here), runs in
// the world, and is copied by instantiation: the copy's dump equals the original's, and neither
// depends on the other's run-time state. A copy that inherited a list slot, a physics proxy or a
// subscription from its original breaks when one of the two goes while the other stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/anim/particle_world.h"
#include "engine/content/asset_database.h"
#include "engine/content/reflect.h"
#include "engine/core/curve.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/physics/physics_world.h"
#include "engine/render/blob_shadow.h"
#include "engine/render/render_world.h"
#include "engine/ui/ui_module.h"
#include "tools/register_all_types.h"

namespace {

using namespace anvil;

const TypeRegistry& registry() {
    static const TypeRegistry r = [] {
        TypeRegistry reg;
        tools::registerAllContentTypes(reg);
        return reg;
    }();
    return r;
}

std::vector<std::string> copyableComponentTypes() {
    std::vector<std::string> names;
    for (const TypeInfo* t : registry().all()) {
        if (t->category() != TypeCategory::Component) continue;
        std::unique_ptr<Component> probe = t->createComponent();
        if (probe && probe->clone()) names.push_back(t->name());
    }
    return names;
}

// Gives a value something other than its default. References point into the test tree: at its
// second object, or at a component of the wanted type added there.
class Configurer {
public:
    Configurer(GameObject& target, const TypeRegistry& types) : target_(target), types_(types) {}

    void fields(const TypeInfo& type, void* instance, int depth = 0) {
        for (const FieldInfo& f : type.fields()) value(*f.type, f.address(instance), depth);
    }

    void value(const ValueType& t, void* v, int depth) {
        switch (t.kind) {
            case FieldKind::Bool:
                *static_cast<bool*>(v) = !*static_cast<bool*>(v);
                break;
            case FieldKind::Int:
                *static_cast<std::int32_t*>(v) += 3;
                break;
            case FieldKind::Float:
                *static_cast<float*>(v) += 0.375f;
                break;
            case FieldKind::String:
                *static_cast<std::string*>(v) += "Copied";
                break;
            case FieldKind::Enum:
                if (t.enumInfo && t.enumInfo->values.size() > 1) {
                    const auto& values = t.enumInfo->values;
                    std::int64_t now = t.enumGet(v);
                    for (std::size_t i = 0; i < values.size(); ++i)
                        if (values[i].second == now) {
                            t.enumSet(v, values[(i + 1) % values.size()].second);
                            break;
                        }
                }
                break;
            case FieldKind::Vec2:
                *static_cast<Vec2*>(v) += Vec2(0.25f, 0.5f);
                break;
            case FieldKind::Vec3:
                *static_cast<Vec3*>(v) += Vec3(0.25f, 0.5f, 0.75f);
                break;
            case FieldKind::Vec4:
                *static_cast<Vec4*>(v) += Vec4(0.25f, 0.5f, 0.75f, 1);
                break;
            case FieldKind::Quat:
                *static_cast<Quat*>(v) = glm::normalize(Quat(0.9f, 0.1f, 0.3f, 0.2f));
                break;
            case FieldKind::Color:
                *static_cast<Color*>(v) = Color(0.2f, 0.4f, 0.6f, 0.8f);
                break;
            case FieldKind::Curve:
                static_cast<AnimationCurve*>(v)->addKey(CurveKey{0.5f, 0.25f, 0, 0});
                break;
            case FieldKind::Record:
                if (t.record && depth < 4) fields(*t.record, v, depth + 1);
                break;
            case FieldKind::List:
                if (!t.element || depth >= 4) break;
                if (t.fixedSize == 0) t.listResize(v, t.listSize(v) + 1);
                for (std::size_t i = 0; i < t.listSize(v); ++i) value(*t.element, t.listAt(v, i), depth + 1);
                break;
            case FieldKind::ObjectRef:
            case FieldKind::TransformRef:
                t.refSet(v, &target_, nullptr);
                break;
            case FieldKind::ComponentRef:
                if (Component* c = componentFor(t)) t.refSet(v, &target_, c);
                break;
            case FieldKind::AssetRef:
                break;  // assets are shared by design, not copied
        }
    }

private:
    Component* componentFor(const ValueType& t) {
        for (auto& c : target_.components())
            if (t.acceptsComponent && t.acceptsComponent(*c)) return c.get();
        const TypeInfo* type = types_.find(t.refTypeName);
        if (!type) return nullptr;
        std::unique_ptr<Component> made = type->createComponent();
        if (!made || !t.acceptsComponent || !t.acceptsComponent(*made)) return nullptr;
        // Configured away from its defaults too, so nothing made only to be pointed at moves by
        // itself under physics (a body off gravity; a ragdoll that finds no bones to build from).
        if (referencedDepth_ < 6) {
            ++referencedDepth_;
            fields(*type, made.get(), 1);
            --referencedDepth_;
        }
        return &target_.addComponent(std::move(made));
    }

    GameObject& target_;
    const TypeRegistry& types_;
    int referencedDepth_ = 0;
};

class ComponentCopy : public ::testing::TestWithParam<std::string> {
protected:
    // Values far from the defaults make many components complain; that is expected here.
    ScopedLogCapture quiet_;
};

std::string dumpOf(const GameObject& root) {
    return dumpTemplate(root, registry());
}

// How many entries the engine's modules list: a copy must be listed on its own, neither missing
// (it thinks it is listed already) nor taking the original's slot.
std::size_t listed(Engine& engine) {
    RenderWorld& render = RenderWorld::of(engine);
    std::size_t n = render.rendererCount() + render.lights().size() + render.cameras().size();
    n += ParticleWorld::of(engine).systems().size() + AnimatorWorld::of(engine).animators().size();
    UIModule& ui = UIModule::of(engine);
    n += ui.entries().size() + ui.roots().size();
    n += render.blobShadows().size();
    PhysicsWorld& physics = PhysicsWorld::of(engine);
    physics.flush();
    std::array<Collider*, 256> hits{};
    n += std::size_t(physics.overlapSphere(Vec3(0.0f), 1000, hits, kAllLayers, QueryTriggers::Collide));
    return n;
}

void frames(Engine& engine, int n) {
    for (int i = 0; i < n; ++i) engine.step(1.0f / 60);
}

TEST_P(ComponentCopy, CopyMatchesAndSharesNoRunTimeState) {
    const TypeInfo* type = registry().find(GetParam());
    ASSERT_NE(type, nullptr);

    Engine engine;
    installReflectedRemapping(engine, registry());
    GameObject& original = engine.createObject("Original");
    GameObject& target = engine.createObject("Target", &original.transform());
    std::unique_ptr<Component> made = type->createComponent();
    ASSERT_NE(made, nullptr);
    // Configured before it joins the object, as the loader does, so its enable sees the values.
    Configurer(target, registry()).fields(*type, made.get());
    Component& component = original.addComponent(std::move(made));
    frames(engine, 3);  // enabled, started and running: its run-time state is built

    // A detached copy going away touches nothing of the original.
    component.clone().reset();
    frames(engine, 1);

    const std::string configured = dumpOf(original);
    // A component may move its own object by design (a hover rotator); that pose is not state of
    // the component, so the copy's is put back to the configured one before it is compared.
    const Vec3 configuredPosition = original.transform().localPosition();
    const Quat configuredRotation = original.transform().localRotation();
    // The same for what it animates below it (a breathing text it was given).
    const Vec3 targetScale = target.transform().localScale();
    const std::size_t listedAlone = listed(engine);
    GameObject& copy = engine.instantiate(original);
    copy.setName("Original");
    EXPECT_EQ(dumpOf(copy), configured) << "the copy's configured fields differ from the original's";
    frames(engine, 3);
    EXPECT_EQ(listed(engine), 2 * listedAlone) << "the copy is not listed on its own in the engine's modules";

    // Each one survives the other: off and on again, then the original goes and the copy runs on.
    Component* copied = copy.components().empty() ? nullptr : copy.components().front().get();
    ASSERT_NE(copied, nullptr);
    copied->setEnabled(false);
    frames(engine, 1);
    copied->setEnabled(true);
    component.setEnabled(false);
    frames(engine, 1);
    component.setEnabled(true);
    frames(engine, 1);
    EXPECT_EQ(listed(engine), 2 * listedAlone) << "switching one off and on again moved the other";
    engine.destroy(original);
    frames(engine, 3);
    copy.transform().setLocalPosition(configuredPosition);
    copy.transform().setLocalRotation(configuredRotation);
    if (copy.childCount() > 0) copy.child(0).transform().setLocalScale(targetScale);
    EXPECT_EQ(dumpOf(copy), configured) << "destroying the original changed the copy";
    EXPECT_EQ(listed(engine), listedAlone) << "destroying the original took the copy's entries";
    copied->setEnabled(false);
    copied->setEnabled(true);
    frames(engine, 2);
    engine.destroy(copy);
    frames(engine, 2);
    EXPECT_EQ(listed(engine), 0u) << "entries stay behind after both are gone";
}

INSTANTIATE_TEST_SUITE_P(EveryRegisteredComponent, ComponentCopy,
                         ::testing::ValuesIn(copyableComponentTypes()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(ComponentCopyCoverage, EveryEngineComponentIsCopyable) {
    // The families the registry-wide test must reach; a type that stops being copyable shows here.
    std::vector<std::string> names = copyableComponentTypes();
    for (const char* expected :
         {"Camera", "Light", "MeshRenderer", "SkinnedMeshRenderer", "Rigidbody", "BoxCollider",
          "RagdollController", "Animator", "ParticleSystem", "BlobShadow", "UIButton", "UISlider"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
}

}  // namespace
