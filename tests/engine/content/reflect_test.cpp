// Reflection tables: field kinds, base fields, records, enums and reference remapping on copy.
#include "engine/content/reflect.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"

namespace {
using namespace anvil;

// Run is 5 rather than 1, so value and table position differ. A lookup by position would pass for
// Walk and fail for Run.
enum class Mode : std::uint8_t { Walk, Run = 5 };
// The unnamed parameter carries no data; its type alone selects this overload among those for
// other enums.
inline const EnumInfo& reflectEnum(Mode) {
    return enumNames<Mode>("Mode", {{"Walk", Mode::Walk}, {"Run", Mode::Run}});
}

// A plain record with no component macro. It is reached as the element type of
// Everything::springs, and its Ref makes remapping descend through a list and then a record.
struct Spring {
    float stiffness = 1;
    Ref<Transform> anchor;
    static void reflect(TypeBuilder<Spring>& t) {
        t.field("stiffness", &Spring::stiffness).field("anchor", &Spring::anchor);
    }
};

class Marker : public Component {
    ANVIL_COMPONENT(Marker)
public:
    static void reflect(TypeBuilder<Marker>& t) { t.field("label", &Marker::label); }
    std::string label;
};

class Level : public DataAsset {
    ANVIL_DATA_ASSET(Level)
public:
    static void reflect(TypeBuilder<Level>& t) { t.field("scenes", &Level::scenes); }
    std::vector<std::string> scenes;
};

class Base : public Component {
    ANVIL_COMPONENT(Base)
public:
    static void reflect(TypeBuilder<Base>& t) { t.field("speed", &Base::speed); }
    float speed = 2;
};

class Everything : public Base {
    ANVIL_COMPONENT(Everything)
public:
    static void reflect(TypeBuilder<Everything>& t) {
        // Brings in speed, which no field() call below names. Without it, lookups of "speed" on
        // Everything would find nothing.
        t.base<Base>();
        t.field("flag", &Everything::flag)
            .field("count", &Everything::count)
            .field("name", &Everything::name);
        t.field("mode", &Everything::mode).field("v2", &Everything::v2).field("v3", &Everything::v3);
        t.field("v4", &Everything::v4).field("rot", &Everything::rot).field("tint", &Everything::tint);
        t.field("curve", &Everything::curve)
            .field("springs", &Everything::springs)
            .field("grid", &Everything::grid);
        t.field("self", &Everything::self)
            .field("marker", &Everything::marker)
            .field("markers", &Everything::markers);
        // outside has the same type as self, so the table of kinds below leaves it out; the
        // remapping test uses it.
        t.field("level", &Everything::level)
            .field("prefab", &Everything::prefab)
            .field("outside", &Everything::outside);
    }
    bool flag = false;
    std::int32_t count = 0;
    std::string name;
    Mode mode = Mode::Walk;
    Vec2 v2{};
    Vec3 v3{};
    Vec4 v4{};
    // Starts at identity because an all-zero quaternion does not represent a rotation.
    Quat rot = math::identity();
    Color tint;
    AnimationCurve curve;
    std::vector<Spring> springs;
    // A std::array shares FieldKind::List with vectors; its fixed length of 3 is what tells it
    // apart.
    std::array<std::int32_t, 3> grid{};
    Ref<GameObject> self;
    Ref<Marker> marker;
    std::vector<Ref<Marker>> markers;
    AssetRef<Level> level;
    AssetRef<GameObject> prefab;
    Ref<GameObject> outside;
};

TEST(Reflect, FieldTableDescribesEveryKind) {
    TypeRegistry reg;
    const TypeInfo& t = reg.addComponent<Everything>();
    struct Row {
        const char* field;
        FieldKind kind;
        const char* describe;
    };
    // Descriptions nest: markers reads "list of " followed by the text its element type gives for
    // a single marker. The match is exact, so the trailing space in the springs row counts.
    const Row rows[] = {
        {"speed", FieldKind::Float, "float"},
        {"flag", FieldKind::Bool, "bool"},
        {"count", FieldKind::Int, "int"},
        {"name", FieldKind::String, "string"},
        {"mode", FieldKind::Enum, "enum Mode"},
        {"v2", FieldKind::Vec2, "Vec2"},
        {"v3", FieldKind::Vec3, "Vec3"},
        {"v4", FieldKind::Vec4, "Vec4"},
        {"rot", FieldKind::Quat, "rotation"},
        {"tint", FieldKind::Color, "colour"},
        {"curve", FieldKind::Curve, "curve"},
        {"springs", FieldKind::List, "list of record "},
        {"grid", FieldKind::List, "array of 3 int"},
        {"self", FieldKind::ObjectRef, "object reference"},
        {"marker", FieldKind::ComponentRef, "reference to a Marker"},
        {"markers", FieldKind::List, "list of reference to a Marker"},
        {"level", FieldKind::AssetRef, "asset reference to a Level"},
        {"prefab", FieldKind::AssetRef, "asset reference to a Template"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        const FieldInfo* f = t.findField(r.field);
        // Stops the whole test on a missing field, since the next checks dereference f; later rows
        // then go unchecked.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->type->kind, r.kind);
        EXPECT_EQ(f->type->describe(), r.describe);
    }
    EXPECT_EQ(t.fields().front().name, "speed");  // base fields come first
    // Compares addresses, so the lookup must return the registered entry itself and not an equal
    // copy.
    EXPECT_EQ(reg.find("Everything"), &t);
    EXPECT_EQ(reg.find("Nothing"), nullptr);
    ASSERT_NE(t.createComponent(), nullptr);
    EXPECT_EQ(t.createComponent()->typeName(), "Everything");
}

TEST(Reflect, AccessorsReadAndWriteThroughTheTable) {
    TypeRegistry reg;
    const TypeInfo& t = reg.addComponent<Everything>();
    Everything e;
    *static_cast<float*>(t.findField("speed")->address(&e)) = 7;
    EXPECT_EQ(e.speed, 7);
    const ValueType& mode = *t.findField("mode")->type;
    // The name becomes a number, then a Mode: "Run" gives 5, which enumSet stores. Mode occupies
    // one byte, so writing through an int pointer instead would overrun the field.
    mode.enumSet(t.findField("mode")->address(&e), *mode.enumInfo->valueOf("Run"));
    EXPECT_EQ(e.mode, Mode::Run);
    EXPECT_EQ(*mode.enumInfo->nameOf(5), "Run");
    // valueOf returns a pointer so that an unknown name (null) stays distinct from Walk, whose
    // value is 0.
    EXPECT_EQ(mode.enumInfo->valueOf("Fly"), nullptr);

    const ValueType& springs = *t.findField("springs")->type;
    // This is the address of the vector object, not of its elements, so it stays valid when the
    // resize reallocates.
    void* list = t.findField("springs")->address(&e);
    // The vector starts empty; element 1 exists only after this call.
    springs.listResize(list, 2);
    // The element's own table supplies the field, and its address is taken relative to one Spring,
    // not to e.
    const FieldInfo* stiff = springs.element->record->findField("stiffness");
    *static_cast<float*>(stiff->address(springs.listAt(list, 1))) = 3;
    ASSERT_EQ(e.springs.size(), 2u);
    EXPECT_EQ(e.springs[1].stiffness, 3);

    const ValueType& grid = *t.findField("grid")->type;
    EXPECT_EQ(grid.fixedSize, 3u);
    *static_cast<std::int32_t*>(grid.listAt(t.findField("grid")->address(&e), 2)) = 9;
    EXPECT_EQ(e.grid[2], 9);

    // t is used again below, so registering another type must leave earlier TypeInfo references
    // valid.
    const TypeInfo& lvl = reg.addDataAsset<Level>();
    auto asset = lvl.createAsset();
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->typeName(), "Level");
    const ValueType& levelRef = *t.findField("level")->type;
    EXPECT_TRUE(levelRef.acceptsAsset(*asset));
}

TEST(Reflect, InstantiationRemapsInternalReferencesAndKeepsExternalOnes) {
    Engine engine;
    TypeRegistry reg;
    reg.addComponent<Marker>();
    reg.addComponent<Everything>();
    installReflectedRemapping(engine, reg);

    GameObject& outside = engine.createObject("Outside");
    // The prototype is owned here and stays apart from outside, which the engine created; that
    // split decides which references are remapped.
    auto proto = std::make_unique<GameObject>("Proto");
    GameObject& child = proto->createChild("Child");
    // The marker sits on the child while Everything sits on the root, so remapping has to cover
    // the whole copied tree.
    Marker& m = child.addComponent<Marker>();
    Everything& e = proto->addComponent<Everything>();
    e.self = *proto;
    e.marker = m;
    // The same target appears twice, and each entry must map to the one copied marker.
    e.markers = {Ref<Marker>(m), Ref<Marker>(m)};
    e.springs = {Spring{1, Ref<Transform>(child.transform())}};
    e.outside = outside;

    GameObject& copy = engine.instantiate(*proto);
    auto* ce = copy.getComponent<Everything>();
    ASSERT_NE(ce, nullptr);
    // Finds the expected marker by walking the copy's hierarchy, independently of the references
    // being checked.
    Marker* cm = copy.transform().child(0).gameObject().getComponent<Marker>();
    EXPECT_EQ(ce->self.get(), &copy);
    EXPECT_EQ(ce->marker.get(), cm);
    EXPECT_EQ(ce->markers[1].get(), cm);
    EXPECT_EQ(ce->springs[0].anchor.get(), &copy.transform().child(0));
    EXPECT_EQ(ce->outside.get(), &outside);  // points outside the copied tree: kept
    EXPECT_EQ(e.marker.get(), &m);           // the original is untouched
}

}  // namespace
