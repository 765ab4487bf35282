// Rich-text parsing for 3D text and the TextMesh component.
#include "engine/render/text_mesh.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "engine/core/float_chars.h"

namespace anvil {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct NamedColor {
    std::string_view name;
    Color color;
};
constexpr NamedColor kNamedColors[] = {
    {"black", {0, 0, 0, 1}},
    {"white", {1, 1, 1, 1}},
    {"red", {1, 0, 0, 1}},
    {"green", {0, 0.5f, 0, 1}},
    {"lime", {0, 1, 0, 1}},
    {"blue", {0, 0, 1, 1}},
    {"yellow", {1, 0.92f, 0.016f, 1}},
    {"cyan", {0, 1, 1, 1}},
    {"aqua", {0, 1, 1, 1}},
    {"magenta", {1, 0, 1, 1}},
    {"fuchsia", {1, 0, 1, 1}},
    {"grey", {0.5f, 0.5f, 0.5f, 1}},
    {"gray", {0.5f, 0.5f, 0.5f, 1}},
    {"orange", {1, 0.65f, 0, 1}},
    {"purple", {0.5f, 0, 0.5f, 1}},
    {"brown", {0.65f, 0.16f, 0.16f, 1}},
    {"maroon", {0.5f, 0, 0, 1}},
    {"navy", {0, 0, 0.5f, 1}},
    {"olive", {0.5f, 0.5f, 0, 1}},
    {"teal", {0, 0.5f, 0.5f, 1}},
    {"silver", {0.75f, 0.75f, 0.75f, 1}},
    {"darkblue", {0, 0, 0.63f, 1}},
    {"lightblue", {0.68f, 0.85f, 0.9f, 1}},
};

// "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" or a colour name.
std::optional<Color> parseColor(std::string_view v) {
    v = unquote(v);
    if (!v.empty() && v[0] == '#') {
        std::string_view hex = v.substr(1);
        if (hex.size() != 3 && hex.size() != 4 && hex.size() != 6 && hex.size() != 8) return std::nullopt;
        for (char c : hex)
            if (hexDigit(c) < 0) return std::nullopt;
        bool shortForm = hex.size() <= 4;
        std::size_t channels = shortForm ? hex.size() : hex.size() / 2;
        float ch[4] = {1, 1, 1, 1};
        for (std::size_t i = 0; i < channels; ++i) {
            int value =
                shortForm ? hexDigit(hex[i]) * 17 : hexDigit(hex[2 * i]) * 16 + hexDigit(hex[2 * i + 1]);
            ch[i] = static_cast<float>(value) / 255.0f;
        }
        return Color(ch[0], ch[1], ch[2], ch[3]);
    }
    std::string name = lower(v);
    for (const NamedColor& c : kNamedColors)
        if (c.name == name) return c.color;
    return std::nullopt;
}

// "24" or "24px".
std::optional<float> parseSize(std::string_view v) {
    v = unquote(v);
    if (v.size() > 2 && lower(v.substr(v.size() - 2)) == "px") v.remove_suffix(2);
    float out = 0;
    auto [end, ec] = floatFromChars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size() || !(out > 0) || !std::isfinite(out))
        return std::nullopt;
    return out;
}

struct Style {
    std::vector<Color> colors;
    std::vector<float> sizes;
    int bold = 0, italic = 0;
};

// Applies one tag body (between '<' and '>'); false when it is not a tag this parser knows, in
// which case it is shown as written.
bool applyTag(std::string_view body, Style& st) {
    std::string_view name = body, value;
    if (auto eq = body.find('='); eq != std::string_view::npos) {
        name = body.substr(0, eq);
        value = body.substr(eq + 1);
    }
    std::string n = lower(name);
    if (value.empty()) {
        if (n == "b") return ++st.bold, true;
        if (n == "i") return ++st.italic, true;
        if (n == "/b" && st.bold > 0) return --st.bold, true;
        if (n == "/i" && st.italic > 0) return --st.italic, true;
        if (n == "/color" && !st.colors.empty()) return st.colors.pop_back(), true;
        if (n == "/size" && !st.sizes.empty()) return st.sizes.pop_back(), true;
        return false;
    }
    if (n == "color") {
        auto c = parseColor(value);
        if (!c) return false;
        st.colors.push_back(*c);
        return true;
    }
    if (n == "size") {
        auto s = parseSize(value);
        if (!s) return false;
        st.sizes.push_back(*s);
        return true;
    }
    return false;
}

}  // namespace

std::vector<TextRun> parseRichText(const std::string& text, Color base, bool richText) {
    std::vector<TextRun> runs;
    if (text.empty()) return runs;
    if (!richText) {
        runs.push_back({text, base});
        return runs;
    }
    Style st;
    TextRun current{{}, base};
    auto styleNow = [&] {
        TextRun r;
        r.color = st.colors.empty() ? base : st.colors.back();
        r.bold = st.bold > 0;
        r.italic = st.italic > 0;
        r.fontSize = st.sizes.empty() ? 0 : st.sizes.back();
        return r;
    };
    auto sameStyle = [](const TextRun& a, const TextRun& b) {
        return a.color == b.color && a.bold == b.bold && a.italic == b.italic && a.fontSize == b.fontSize;
    };
    auto flush = [&] {
        if (current.text.empty()) return;
        if (!runs.empty() && sameStyle(runs.back(), current))
            runs.back().text += current.text;
        else
            runs.push_back(current);
        current.text.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            std::size_t close = text.find('>', i + 1);
            std::size_t nextOpen = text.find('<', i + 1);
            if (close != std::string::npos && (nextOpen == std::string::npos || nextOpen > close)) {
                if (applyTag(std::string_view(text).substr(i + 1, close - i - 1), st)) {
                    flush();
                    TextRun next = styleNow();
                    current.color = next.color;
                    current.bold = next.bold;
                    current.italic = next.italic;
                    current.fontSize = next.fontSize;
                    i = close + 1;
                    continue;
                }
            }
        }
        current.text += text[i];
        ++i;
    }
    flush();
    return runs;
}

std::string stripRichText(const std::string& text) {
    std::string out;
    for (const TextRun& r : parseRichText(text, Color::white())) out += r.text;
    return out;
}

const EnumInfo& reflectEnum(TextAlignment) {
    return enumNames<TextAlignment>(
        "TextAlignment",
        {{"Left", TextAlignment::Left}, {"Center", TextAlignment::Center}, {"Right", TextAlignment::Right}});
}

const EnumInfo& reflectEnum(TextAnchor) {
    return enumNames<TextAnchor>("TextAnchor", {{"UpperLeft", TextAnchor::UpperLeft},
                                                {"UpperCenter", TextAnchor::UpperCenter},
                                                {"UpperRight", TextAnchor::UpperRight},
                                                {"MiddleLeft", TextAnchor::MiddleLeft},
                                                {"MiddleCenter", TextAnchor::MiddleCenter},
                                                {"MiddleRight", TextAnchor::MiddleRight},
                                                {"LowerLeft", TextAnchor::LowerLeft},
                                                {"LowerCenter", TextAnchor::LowerCenter},
                                                {"LowerRight", TextAnchor::LowerRight}});
}

void TextMesh::reflect(TypeBuilder<TextMesh>& t) {
    t.base<Renderer>();
    t.field("text", &TextMesh::text_);
    t.field("font", &TextMesh::font_);
    t.names("font", "font", "fonts/", ".ttf");
    t.field("fontSize", &TextMesh::fontSize_);
    t.limit("fontSize", 1, 512);  // a glyph atlas per size
    t.field("characterSize", &TextMesh::characterSize_);
    t.field("color", &TextMesh::color_);
    t.field("alignment", &TextMesh::alignment_);
    t.field("anchor", &TextMesh::anchor_);
    t.field("richText", &TextMesh::richText_);
    t.field("lineSpacing", &TextMesh::lineSpacing_);
}

void TextMesh::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    ++version_;
}

void TextMesh::setColor(Color c) {
    if (c == color_) return;
    color_ = c;
    ++version_;
}

void TextMesh::setRichText(bool r) {
    if (r == richText_) return;
    richText_ = r;
    ++version_;
}

const std::vector<TextRun>& TextMesh::runs() const {
    if (runsVersion_ != version_) {
        runs_ = parseRichText(text_, color_, richText_);
        runsVersion_ = version_;
    }
    return runs_;
}

}  // namespace anvil
