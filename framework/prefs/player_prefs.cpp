// HivePlayerPrefs: marked record fields to and from the preferences store.
#include "framework/prefs/player_prefs.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "engine/core/float_chars.h"

namespace Hivekit::Prefs::Text {

namespace {
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view t) {
    while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
    return t;
}

// The en-US reading of a number without exponent: optional "$", a sign before or after.
template <class F>
F ParseReal(std::string_view aText) {
    std::string t(aText);
    for (char& c : t)
        if (c == ',') c = '.';
    std::string_view v = Trim(t);
    bool negative = false;
    bool signSeen = false;
    bool currencySeen = false;
    // Strips signs and "$" from one end of the text (front or back), each at most once overall.
    auto takeAffixes = [&](bool front) {
        while (!v.empty()) {
            char c = front ? v.front() : v.back();
            if ((c == '-' || c == '+') && !signSeen) {
                signSeen = true;
                negative = c == '-';
            } else if (c == '$' && !currencySeen) {
                currencySeen = true;
            } else {
                return;
            }
            if (front)
                v.remove_prefix(1);
            else
                v.remove_suffix(1);
            v = Trim(v);
        }
    };
    takeAffixes(true);
    takeAffixes(false);
    // What is left must be digits with at most one decimal point, and at least one digit.
    int digits = 0;
    int points = 0;
    for (char c : v) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else
            return 0;
    }
    if (digits == 0 || points > 1) return 0;
    std::string number(v);
    if (number.front() == '.') number.insert(number.begin(), '0');
    F value = 0;
    auto r = anvil::floatFromChars(number.data(), number.data() + number.size(), value, true);
    if (r.ec != std::errc() || r.ptr != number.data() + number.size()) return 0;
    return negative ? -value : value;
}

template <class F>
void AppendShortest(std::string& out, F aValue) {
    char buf[128];
    std::to_chars_result r;
    if constexpr (std::is_floating_point_v<F>)
        r = anvil::floatToChars(buf, buf + sizeof buf, aValue, true);  // never an exponent:
    else                                                               // the reader takes none
        r = std::to_chars(buf, buf + sizeof buf, aValue);
    out.append(buf, r.ptr);
}
}  // namespace

std::string FormatFloat(float aValue) {
    std::string out;
    AppendShortest(out, aValue);
    return out;
}

std::string Vec2ToStr(anvil::Vec2 v) {
    return FormatFloat(v.x) + " " + FormatFloat(v.y);
}
std::string Vec3ToStr(anvil::Vec3 v) {
    return FormatFloat(v.x) + " " + FormatFloat(v.y) + " " + FormatFloat(v.z);
}
std::string QuatToStr(anvil::Quat q) {
    return FormatFloat(q.x) + " " + FormatFloat(q.y) + " " + FormatFloat(q.z) + " " + FormatFloat(q.w);
}

anvil::Vec2 StrToVec2(std::string_view aText) {
    auto p = SplitSpaces(aText);
    if (p.size() < 2) return anvil::Vec2(0);
    return {ParseFloat(p[0]), ParseFloat(p[1])};
}

anvil::Vec3 StrToVec3(std::string_view aText) {
    auto p = SplitSpaces(aText);
    if (p.size() < 3) return anvil::Vec3(0);
    return {ParseFloat(p[0]), ParseFloat(p[1]), ParseFloat(p[2])};
}

anvil::Quat StrToQuat(std::string_view aText) {
    auto p = SplitSpaces(aText);
    if (p.size() < 4) return anvil::Quat(1, 0, 0, 0);
    return anvil::Quat(ParseFloat(p[3]), ParseFloat(p[0]), ParseFloat(p[1]), ParseFloat(p[2]));  // w, x, y, z
}

std::string ColorToHex(const anvil::Color& c) {
    auto byte = [](float f) {
        float clamped = f < 0 ? 0 : (f > 1 ? 1 : f);
        return unsigned(std::lround(clamped * 255.0f));
    };
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
    return buf;
}

bool HexToColor(std::string_view aText, anvil::Color& aOut) {
    std::string_view t = Trim(aText);
    if (!t.empty() && t.front() == '#') t.remove_prefix(1);
    if (t.size() != 6 && t.size() != 8) return false;
    unsigned channels[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < t.size() / 2; ++i) {
        auto r = std::from_chars(t.data() + 2 * i, t.data() + 2 * i + 2, channels[i], 16);
        if (r.ec != std::errc() || r.ptr != t.data() + 2 * i + 2) return false;
    }
    aOut =
        anvil::Color(channels[0] / 255.0f, channels[1] / 255.0f, channels[2] / 255.0f, channels[3] / 255.0f);
    return true;
}

float ParseFloat(std::string_view aText) {
    return ParseReal<float>(aText);
}
double ParseDouble(std::string_view aText) {
    return ParseReal<double>(aText);
}

std::int32_t ParseInt(std::string_view aText) {
    std::string_view t = Trim(aText);
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return 0;
    std::int64_t value = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return 0;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return std::int32_t(value);
}

std::vector<std::string_view> SplitSpaces(std::string_view aText) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t space = aText.find(' ', start);
        if (space == std::string_view::npos) {
            parts.push_back(aText.substr(start));
            return parts;
        }
        parts.push_back(aText.substr(start, space - start));
        start = space + 1;
    }
}

std::string JoinInts(const std::vector<std::int32_t>& aValues) {
    std::string out;
    for (std::size_t i = 0; i < aValues.size(); ++i) {
        if (i) out += ' ';
        AppendShortest(out, aValues[i]);
    }
    return out;
}

std::string JoinFloats(const std::vector<float>& aValues) {
    std::string out;
    for (std::size_t i = 0; i < aValues.size(); ++i) {
        if (i) out += ' ';
        AppendShortest(out, aValues[i]);
    }
    return out;
}

std::vector<std::int32_t> SplitInts(std::string_view aText) {
    std::vector<std::int32_t> out;
    for (auto part : SplitSpaces(aText)) out.push_back(ParseInt(part));
    return out;
}

std::vector<float> SplitFloats(std::string_view aText) {
    std::vector<float> out;
    for (auto part : SplitSpaces(aText)) out.push_back(ParseFloat(part));
    return out;
}

}  // namespace Hivekit::Prefs::Text
