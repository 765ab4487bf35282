// Field values to and from JSON, by FieldKind.
#include "engine/content/internal/value_io.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engine/content/internal/json_text.h"
#include "engine/core/float_chars.h"

namespace anvil {

using nlohmann::json;

std::string describeJson(const json& j) {
    switch (j.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "a bool";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "an integer";
        case json::value_t::number_float:
            return "a number";
        case json::value_t::string:
            return "a string";
        case json::value_t::array:
            return "a list of " + std::to_string(j.size());
        case json::value_t::object:
            return "an object";
        case json::value_t::binary:
            return "the number " + detail::outOfRangeNumberText(j) + ", which is out of range";
        default:
            return "an unsupported value";
    }
}

std::string shortJson(const json& j) {
    switch (j.type()) {
        case json::value_t::string: {
            const std::string& s = j.get_ref<const std::string&>();
            constexpr std::size_t kMax = 60;
            if (s.size() <= kMax) return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
            return json(s.substr(0, kMax)).dump(-1, ' ', false, json::error_handler_t::replace) + " (cut, " +
                   std::to_string(s.size()) + " characters)";
        }
        case json::value_t::array:
        case json::value_t::object:
        case json::value_t::binary:
            return describeJson(j);
        default:
            return j.dump();
    }
}

namespace {

// No size, distance, speed or time in this game comes near a million: a number beyond it is a
// damaged file, and left in it would stall a frame (a delay of 1.8e19 s, a collider that long).
constexpr double kMaxContentNumber = 1e6;

bool beyondContentRange(double v) {
    return std::fabs(v) > kMaxContentNumber;
}

std::string beyondText(const json& j) {
    return "the number " + shortJson(j) + " is beyond " + std::to_string(long(kMaxContentNumber)) +
           " in size, the most a content number may be";
}

bool readNumbers(const json& j, std::size_t minCount, std::size_t maxCount, float* out) {
    if (!j.is_array() || j.size() < minCount || j.size() > maxCount) return false;
    for (std::size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number() || !std::isfinite(j[i].get<float>())) return false;
        out[i] = j[i].get<float>();
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool readHexColor(const std::string& s, Color& out) {
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
    float c[4] = {1, 1, 1, 1};
    for (std::size_t i = 0; i * 2 + 1 < s.size(); ++i) {
        int hi = hexDigit(s[1 + 2 * i]), lo = hexDigit(s[2 + 2 * i]);
        if (hi < 0 || lo < 0) return false;
        c[i] = float(hi * 16 + lo) / 255.0f;
    }
    out = {c[0], c[1], c[2], c[3]};
    return true;
}

// The shortest decimal that reads back as the same float ("0.1", not "0.10000000149011612").
json number(float f) {
    if (!std::isfinite(f)) return nullptr;
    char buf[32];
    auto [end, ec] = floatToChars(buf, buf + sizeof buf - 1, f);
    *end = 0;
    return std::strtod(buf, nullptr);
}

// Euler angles are rounded to 1e-4 degrees so a dump of a loaded file reads the same as the file.
json degrees(float d) {
    float r = std::round(d * 1e4f) / 1e4f;
    if (r >= 360.0f) r -= 360.0f;
    return number(r == 0.0f ? 0.0f : r);
}

std::string expected(const ValueType& t) {
    switch (t.kind) {
        case FieldKind::Bool:
            return "true or false";
        case FieldKind::Int:
            return "a 32-bit integer";
        case FieldKind::Float:
            return "a number";
        case FieldKind::String:
            return "a string";
        case FieldKind::Enum: {
            std::string names;
            if (t.enumInfo)
                for (auto& [n, v] : t.enumInfo->values) names += (names.empty() ? "" : ", ") + n;
            return "one of " + names;
        }
        case FieldKind::Vec2:
            return "[x, y]";
        case FieldKind::Vec3:
            return "[x, y, z]";
        case FieldKind::Vec4:
            return "[x, y, z, w]";
        case FieldKind::Quat:
            return "Euler degrees [x, y, z]";
        case FieldKind::Color:
            return "a colour [r, g, b(, a)] or \"#rrggbb(aa)\"";
        case FieldKind::Curve:
            return "a list of curve keys";
        case FieldKind::Record:
            return "an object of fields";
        case FieldKind::List:
            return t.fixedSize ? "a list of " + std::to_string(t.fixedSize) : std::string("a list");
        case FieldKind::ObjectRef:
        case FieldKind::TransformRef:
        case FieldKind::ComponentRef:
            return "{\"ref\": \"id\"} or null";
        case FieldKind::AssetRef:
            return "an asset path or null";
    }
    return "?";
}

}  // namespace

bool ValueReader::fail(const std::string& path, const std::string& message) const {
    if (error) error(path, message);
    return false;
}

bool ValueReader::mismatch(const ValueType& t, const json& j, const std::string& path) const {
    // A list of numbers with one bad element names that element.
    std::string detail;
    if (j.is_array() && j.size() <= 4)
        for (std::size_t i = 0; i < j.size() && detail.empty(); ++i)
            if (!j[i].is_number() || !std::isfinite(j[i].get<float>()))
                detail = " whose element " + std::to_string(i) + " is " +
                         (j[i].is_number() ? "the number " + shortJson(j[i]) + ", out of range for a float"
                                           : describeJson(j[i]));
    return fail(path, "expected " + expected(t) + ", got " + describeJson(j) + detail);
}

bool ValueReader::read(const ValueType& t, void* value, const json& j, const std::string& path) const {
    auto fail = [&](const std::string& message) { return this->fail(path, message); };
    auto mismatch = [&] { return this->mismatch(t, j, path); };
    switch (t.kind) {
        case FieldKind::Bool:
            if (!j.is_boolean()) return mismatch();
            *static_cast<bool*>(value) = j.get<bool>();
            return true;
        case FieldKind::Int:
            return readInt(t, value, j, path);
        case FieldKind::Float:
            if (!j.is_number()) return mismatch();
            if (!std::isfinite(j.get<float>()))
                return fail("the number " + shortJson(j) + " is out of range for a float");
            if (beyondContentRange(j.get<double>())) return fail(beyondText(j));
            *static_cast<float*>(value) = j.get<float>();
            return true;
        case FieldKind::String:
            if (!j.is_string()) return mismatch();
            *static_cast<std::string*>(value) = j.get<std::string>();
            return true;
        case FieldKind::Enum: {
            if (!j.is_string() || !t.enumInfo) return mismatch();
            const std::int64_t* v = t.enumInfo->valueOf(j.get_ref<const std::string&>());
            if (!v)
                return fail("\"" + j.get<std::string>() + "\" is not a " + t.enumInfo->typeName +
                            "; expected " + expected(t));
            t.enumSet(value, *v);
            return true;
        }
        case FieldKind::Vec2:
        case FieldKind::Vec3:
        case FieldKind::Vec4: {
            std::size_t n = t.kind == FieldKind::Vec2 ? 2 : t.kind == FieldKind::Vec3 ? 3 : 4;
            float f[4];
            if (!readNumbers(j, n, n, f)) return mismatch();
            for (std::size_t i = 0; i < n; ++i)
                if (beyondContentRange(f[i]))
                    return fail("element " + std::to_string(i) + ": " + beyondText(j[i]));
            if (n == 2) *static_cast<Vec2*>(value) = {f[0], f[1]};
            if (n == 3) *static_cast<Vec3*>(value) = {f[0], f[1], f[2]};
            if (n == 4) *static_cast<Vec4*>(value) = {f[0], f[1], f[2], f[3]};
            return true;
        }
        case FieldKind::Quat: {
            float f[3];
            if (!readNumbers(j, 3, 3, f)) return mismatch();
            *static_cast<Quat*>(value) = math::fromEuler({f[0], f[1], f[2]});
            return true;
        }
        case FieldKind::Color:
            return readColor(t, value, j, path);
        case FieldKind::Curve:
            return readCurve(t, value, j, path);
        case FieldKind::Record:
            if (!j.is_object() || !t.record) return mismatch();
            return readFields(*t.record, value, j, path);
        case FieldKind::List:
            return readList(t, value, j, path);
        case FieldKind::ObjectRef:
        case FieldKind::TransformRef:
        case FieldKind::ComponentRef:
            return readReference(t, value, j, path);
        case FieldKind::AssetRef:
            return readAsset(t, value, j, path);
    }
    return mismatch();
}

bool ValueReader::readInt(const ValueType& t, void* value, const json& j, const std::string& path) const {
    if (!j.is_number()) return mismatch(t, j, path);
    double d = j.get<double>();
    if (j.is_number_float() && d != std::floor(d)) return mismatch(t, j, path);
    if (j.is_number_unsigned()
            ? j.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int32_t>::max())
            : (d < double(std::numeric_limits<std::int32_t>::min()) ||
               d > double(std::numeric_limits<std::int32_t>::max())))
        return fail(path, "integer " + shortJson(j) + " does not fit in 32 bits");
    *static_cast<std::int32_t*>(value) = j.is_number_float() ? std::int32_t(d) : j.get<std::int32_t>();
    return true;
}

bool ValueReader::readColor(const ValueType& t, void* value, const json& j, const std::string& path) const {
    Color c;
    float f[4] = {1, 1, 1, 1};
    if (j.is_string()) {
        if (!readHexColor(j.get<std::string>(), c)) return mismatch(t, j, path);
    } else if (readNumbers(j, 3, 4, f)) {
        c = {f[0], f[1], f[2], f[3]};
    } else {
        return mismatch(t, j, path);
    }
    *static_cast<Color*>(value) = c;
    return true;
}

bool ValueReader::readCurve(const ValueType& t, void* value, const json& j, const std::string& path) const {
    if (!j.is_array()) return mismatch(t, j, path);
    std::vector<CurveKey> keys;
    bool ok = true;
    for (std::size_t i = 0; i < j.size(); ++i) {
        const json& k = j[i];
        std::string kp = path + "[" + std::to_string(i) + "]";
        if (!k.is_object() || !k.contains("time") || !k.contains("value")) {
            if (error)
                error(kp, "expected a key {\"time\", \"value\", \"inTangent\", \"outTangent\"}, got " +
                              describeJson(k));
            ok = false;
            continue;
        }
        CurveKey key;
        for (auto& [name, v] : k.items()) {
            float* dst = name == "time"         ? &key.time
                         : name == "value"      ? &key.value
                         : name == "inTangent"  ? &key.inTangent
                         : name == "outTangent" ? &key.outTangent
                                                : nullptr;
            if (!dst) {
                if (error) error(kp, "unknown curve key field \"" + name + "\"");
                ok = false;
            } else if (!v.is_number() || !std::isfinite(v.get<float>())) {
                if (error) error(kp + "." + name, "expected a number, got " + describeJson(v));
                ok = false;
            } else {
                *dst = v.get<float>();
            }
        }
        keys.push_back(key);
    }
    if (ok) *static_cast<AnimationCurve*>(value) = AnimationCurve(std::move(keys));
    return ok;
}

bool ValueReader::readList(const ValueType& t, void* value, const json& j, const std::string& path) const {
    if (!j.is_array()) return mismatch(t, j, path);
    if (t.fixedSize && j.size() != t.fixedSize)
        return fail(path,
                    "expected a list of exactly " + std::to_string(t.fixedSize) + ", got " + describeJson(j));
    // Read into the live list only after resizing, so element defaults come from the type.
    t.listResize(value, j.size());
    bool ok = true;
    for (std::size_t i = 0; i < j.size(); ++i)
        ok = read(*t.element, t.listAt(value, i), j[i], path + "[" + std::to_string(i) + "]") && ok;
    return ok;
}

bool ValueReader::readReference(const ValueType& t, void* value, const json& j,
                                const std::string& path) const {
    if (j.is_null()) {
        t.refSet(value, nullptr, nullptr);
        return true;
    }
    if (!j.is_object() || !j.contains("ref") || !j["ref"].is_string() || j.size() != 1)
        return mismatch(t, j, path);
    if (!resolveRef) return fail(path, "references are not allowed here");
    std::string why = resolveRef(t, value, j);
    return why.empty() ? true : fail(path, why);
}

bool ValueReader::readAsset(const ValueType& t, void* value, const json& j, const std::string& path) const {
    if (j.is_null() || (j.is_string() && j.get_ref<const std::string&>().empty())) {
        static_cast<AssetRefBase*>(value)->setPath({});
        return true;
    }
    if (!j.is_string()) return mismatch(t, j, path);
    if (!resolveAsset) {
        static_cast<AssetRefBase*>(value)->setPath(j.get<std::string>());
        return true;
    }
    std::string why = resolveAsset(t, value, j.get<std::string>());
    return why.empty() ? true : fail(path, why);
}

bool ValueReader::readFields(const TypeInfo& type, void* instance, const json& fields,
                             const std::string& prefix) const {
    if (!fields.is_object()) {
        if (error) error(prefix, "expected an object of fields, got " + describeJson(fields));
        return false;
    }
    bool ok = true;
    for (auto& [name, v] : fields.items()) {
        std::string path = prefix.empty() ? name : prefix + "." + name;
        const FieldInfo* f = type.findField(name);
        if (!f) {
            if (error) error(path, type.name() + " has no field \"" + name + "\"");
            ok = false;
            continue;
        }
        ok = read(*f->type, f->address(instance), v, path) && ok;
    }
    return ok;
}

json ValueWriter::write(const ValueType& t, const void* value) const {
    auto* mut = const_cast<void*>(value);  // list accessors take a mutable pointer; nothing is written
    switch (t.kind) {
        case FieldKind::Bool:
            return *static_cast<const bool*>(value);
        case FieldKind::Int:
            return *static_cast<const std::int32_t*>(value);
        case FieldKind::Float:
            return number(*static_cast<const float*>(value));
        case FieldKind::String:
            return *static_cast<const std::string*>(value);
        case FieldKind::Enum: {
            std::int64_t v = t.enumGet(value);
            const std::string* n = t.enumInfo ? t.enumInfo->nameOf(v) : nullptr;
            return n ? json(*n) : json(v);
        }
        case FieldKind::Vec2: {
            auto v = *static_cast<const Vec2*>(value);
            return json::array({number(v.x), number(v.y)});
        }
        case FieldKind::Vec3: {
            auto v = *static_cast<const Vec3*>(value);
            return json::array({number(v.x), number(v.y), number(v.z)});
        }
        case FieldKind::Vec4: {
            auto v = *static_cast<const Vec4*>(value);
            return json::array({number(v.x), number(v.y), number(v.z), number(v.w)});
        }
        case FieldKind::Quat: {
            Vec3 e = math::toEuler(*static_cast<const Quat*>(value));
            return json::array({degrees(e.x), degrees(e.y), degrees(e.z)});
        }
        case FieldKind::Color: {
            auto c = *static_cast<const Color*>(value);
            return json::array({number(c.r), number(c.g), number(c.b), number(c.a)});
        }
        case FieldKind::Curve: {
            json keys = json::array();
            for (auto& k : static_cast<const AnimationCurve*>(value)->keys())
                keys.push_back({{"time", number(k.time)},
                                {"value", number(k.value)},
                                {"inTangent", number(k.inTangent)},
                                {"outTangent", number(k.outTangent)}});
            return keys;
        }
        case FieldKind::Record:
            return t.record ? writeFields(*t.record, value) : json::object();
        case FieldKind::List: {
            json out = json::array();
            const std::size_t n = t.listSize(value);
            for (std::size_t i = 0; i < n; ++i) out.push_back(write(*t.element, t.listAt(mut, i)));
            return out;
        }
        case FieldKind::ObjectRef:
        case FieldKind::TransformRef:
        case FieldKind::ComponentRef:
            return writeRef ? writeRef(t, value) : json();
        case FieldKind::AssetRef: {
            auto& a = *static_cast<const AssetRefBase*>(value);
            return a.empty() ? json() : json(a.path());
        }
    }
    return json();
}

json ValueWriter::writeFields(const TypeInfo& type, const void* instance) const {
    json out = json::object();
    for (auto& f : type.fields()) out[f.name] = write(*f.type, f.address(const_cast<void*>(instance)));
    return out;
}

}  // namespace anvil
