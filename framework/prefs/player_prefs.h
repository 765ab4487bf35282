// HivePlayerPrefs: copies the marked fields of a plain record to and from the preferences store,
// one store entry per field, under the key the record gives.
//
// A record marks its persisted fields once, in a static table:
//
//   struct Progress {
//       static void PlayerPrefs(Hivekit::Prefs::PrefsTable<Progress>& t) {
//           t.PlayerPrefs("levelIndex", &Progress::levelIndex).PlayerPrefs("weaponId", &Progress::weapon);
//       }
//       std::int32_t levelIndex = 0;
//       std::int32_t weapon = -1;
//   };
//
// Stored forms: int32 and bool (1 / 0) as integer entries, float as a float entry; strings as
// they are; 2D/3D vectors and quaternions as their components separated by one space; colours as
// RRGGBBAA hex text; enums (with names declared through reflectEnum) by name; arrays of floats
// and of int32 as their elements separated by one space (an empty array is the empty text).
// Reading accepts a decimal comma as well as a point; a part that does not parse reads as 0, so
// an empty stored integer array reads back as {0}. Missing keys keep the field's current value.
// Saving the store to disk is the caller's business.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/content/preferences.h"
#include "engine/content/reflect.h"
#include "engine/core/math.h"

namespace Hivekit::Prefs {

// Text conversions of the serializer.
namespace Text {
std::string FormatFloat(float aValue);
std::string Vec2ToStr(anvil::Vec2 aValue);
std::string Vec3ToStr(anvil::Vec3 aValue);
std::string QuatToStr(anvil::Quat aValue);
anvil::Vec2 StrToVec2(std::string_view aText);
anvil::Vec3 StrToVec3(std::string_view aText);
anvil::Quat StrToQuat(std::string_view aText);
std::string ColorToHex(const anvil::Color& aColor);
bool HexToColor(std::string_view aText, anvil::Color& aOut);
// Commas read as decimal points; white space, a leading or trailing sign and a "$" are allowed;
// no exponent. Text that does not parse gives 0.
float ParseFloat(std::string_view aText);
double ParseDouble(std::string_view aText);
// A decimal 32-bit integer with optional white space around and a leading sign; else 0.
std::int32_t ParseInt(std::string_view aText);
// Splits at every space: "" gives one empty part, "3  7" gives "3", "", "7".
std::vector<std::string_view> SplitSpaces(std::string_view aText);
std::string JoinInts(const std::vector<std::int32_t>& aValues);
std::string JoinFloats(const std::vector<float>& aValues);
std::vector<std::int32_t> SplitInts(std::string_view aText);
std::vector<float> SplitFloats(std::string_view aText);
}  // namespace Text

namespace detail {
template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
    reflectEnum(E{});
};

// Writes and reads one field of type M.
template <class M>
struct Codec {
    static void Write(anvil::PreferencesStore& s, const std::string& k, const M& v) {
        if constexpr (std::is_same_v<M, std::int32_t>) {
            s.setInt(k, v);
        } else if constexpr (std::is_same_v<M, bool>) {
            s.setInt(k, v ? 1 : 0);
        } else if constexpr (std::is_same_v<M, float>) {
            s.setFloat(k, v);
        } else {
            s.setString(k, ToText(v));
        }
    }
    static void Read(const anvil::PreferencesStore& s, const std::string& k, M& v) {
        if constexpr (std::is_same_v<M, std::int32_t>) {
            v = s.getInt(k, v);
        } else if constexpr (std::is_same_v<M, bool>) {
            v = s.getInt(k, v ? 1 : 0) > 0;
        } else if constexpr (std::is_same_v<M, float>) {
            v = s.getFloat(k, v);
        } else {
            FromText(s.getString(k, ToText(v)), v);
        }
    }
    static std::string ToText(const M& v) {
        if constexpr (std::is_same_v<M, std::string>) {
            return v;
        } else if constexpr (std::is_same_v<M, anvil::Vec2>) {
            return Text::Vec2ToStr(v);
        } else if constexpr (std::is_same_v<M, anvil::Vec3>) {
            return Text::Vec3ToStr(v);
        } else if constexpr (std::is_same_v<M, anvil::Quat>) {
            return Text::QuatToStr(v);
        } else if constexpr (std::is_same_v<M, anvil::Color>) {
            return Text::ColorToHex(v);
        } else if constexpr (std::is_same_v<M, std::vector<std::int32_t>>) {
            return Text::JoinInts(v);
        } else if constexpr (std::is_same_v<M, std::vector<float>>) {
            return Text::JoinFloats(v);
        } else if constexpr (NamedEnum<M>) {
            const std::string* name = reflectEnum(M{}).nameOf(static_cast<std::int64_t>(v));
            return name ? *name : std::string();
        } else {
            static_assert(sizeof(M) == 0, "this field type cannot be stored in the preferences");
        }
    }
    static void FromText(const std::string& t, M& v) {
        if constexpr (std::is_same_v<M, std::string>) {
            v = t;
        } else if constexpr (std::is_same_v<M, anvil::Vec2>) {
            v = Text::StrToVec2(t);
        } else if constexpr (std::is_same_v<M, anvil::Vec3>) {
            v = Text::StrToVec3(t);
        } else if constexpr (std::is_same_v<M, anvil::Quat>) {
            v = Text::StrToQuat(t);
        } else if constexpr (std::is_same_v<M, anvil::Color>) {
            Text::HexToColor(t, v);  // unreadable text keeps the current colour
        } else if constexpr (std::is_same_v<M, std::vector<std::int32_t>>) {
            v = Text::SplitInts(t);
        } else if constexpr (std::is_same_v<M, std::vector<float>>) {
            v = Text::SplitFloats(t);
        } else if constexpr (NamedEnum<M>) {
            // An unknown name (a damaged or older save) keeps the current value.
            if (const std::int64_t* value = reflectEnum(M{}).valueOf(t)) v = static_cast<M>(*value);
        }
    }
};
}  // namespace detail

template <class T>
class PrefsTable {
public:
    struct Entry {
        std::string key;
        anvil::PreferencesStore::EntryType type;  // the store entry the field reads
        std::function<void(anvil::PreferencesStore&, const T&)> write;
        std::function<void(const anvil::PreferencesStore&, T&)> read;
    };
    template <class C, class M>
    PrefsTable& PlayerPrefs(std::string aKey, M C::*aField) {
        static_assert(std::is_base_of_v<C, T>, "field of another type");
        using Codec = detail::Codec<M>;
        using Type = anvil::PreferencesStore::EntryType;
        constexpr Type type = std::is_same_v<M, std::int32_t> || std::is_same_v<M, bool> ? Type::Int
                              : std::is_same_v<M, float>                                 ? Type::Float
                                                                                         : Type::String;
        entries.push_back(
            {aKey, type,
             [aKey, aField](anvil::PreferencesStore& s, const T& o) { Codec::Write(s, aKey, o.*aField); },
             [aKey, aField](const anvil::PreferencesStore& s, T& o) { Codec::Read(s, aKey, o.*aField); }});
        return *this;
    }
    std::vector<Entry> entries;
};

class HivePlayerPrefs {
public:
    // Writes every marked field of aObject to the store (without saving it to disk).
    template <class T>
    static void Serialize(const T& aObject,
                          anvil::PreferencesStore& aStore = anvil::PreferencesStore::current()) {
        for (auto& e : Table<T>().entries) e.write(aStore, aObject);
    }
    // Overwrites every marked field with its stored value; missing keys keep the current value.
    template <class T>
    static void Deserialize(T& aObject,
                            const anvil::PreferencesStore& aStore = anvil::PreferencesStore::current()) {
        for (auto& e : Table<T>().entries) e.read(aStore, aObject);
    }

    // Every stored entry of T's keys that holds another type than its field reads ("entry
    // \"coins\" holds a float where the record reads an int"), or the empty text.
    template <class T>
    static std::string WrongType(const anvil::PreferencesStore& aStore) {
        static constexpr const char* kNames[] = {"an int", "a float", "a string"};
        std::string wrong;
        for (auto& e : Table<T>().entries)
            if (auto stored = aStore.typeOf(e.key); stored && *stored != e.type)
                wrong += (wrong.empty() ? "entry \"" : ", entry \"") + e.key + "\" holds " +
                         kNames[int(*stored)] + " where the record reads " + kNames[int(e.type)];
        return wrong;
    }
    // The marked fields of T, in declaration order.
    template <class T>
    static const PrefsTable<T>& Table() {
        static const PrefsTable<T> table = [] {
            PrefsTable<T> t;
            T::PlayerPrefs(t);
            return t;
        }();
        return table;
    }
};

}  // namespace Hivekit::Prefs
