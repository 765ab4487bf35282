// Guarded JSON parsing: a linear scan over the text finds NUL bytes, nesting beyond the bound
// and numbers too large for a double before the JSON library sees the text.
#include "engine/content/internal/json_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace anvil::detail {

using nlohmann::json;

namespace {

// Out-of-range numbers are replaced in a copy of the text by a string holding this prefix and
// the token; after parsing, those strings become binary values, a kind no text can produce.
constexpr const char* kMarker = "\\u0000\\u0001out-of-range:";
constexpr const char* kMarkerDecoded = "\x00\x01out-of-range:";
constexpr std::size_t kMarkerDecodedSize = 15;

void place(const std::string& text, std::size_t at, JsonTextError& error) {
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    error.line = line;
    error.column = col;
}

bool numberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// A double that the token overflows (strtod gives infinity); underflow reads as zero, as the
// JSON library reads it.
bool overflows(const std::string& token) {
    errno = 0;
    char* end = nullptr;
    double d = std::strtod(token.c_str(), &end);
    return std::isinf(d);
}

void convertMarkers(json& j) {
    // Nesting is already bounded, so recursion here is bounded too.
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        if (s.size() > kMarkerDecodedSize &&
            s.compare(0, kMarkerDecodedSize, std::string(kMarkerDecoded, kMarkerDecodedSize)) == 0) {
            std::string token = s.substr(kMarkerDecodedSize);
            j = json::binary(std::vector<std::uint8_t>(token.begin(), token.end()));
        }
    } else if (j.is_array() || j.is_object()) {
        for (auto& v : j) convertMarkers(v);
    }
}

}  // namespace

std::string JsonTextError::text() const {
    if (line == 0) return message;
    return "invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
           message;
}

bool parseJsonText(const std::string& text, json& out, JsonTextError& error) {
    // One pass: strings are skipped (their contents are the parser's business), brackets are
    // counted, number tokens are checked.
    int depth = 0;
    std::vector<std::pair<std::size_t, std::size_t>> overflowing;  // [begin, end) of each token
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') {
            place(text, i, error);
            error.message = "the file holds a NUL byte; nothing may follow the end of the JSON";
            return false;
        }
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\0') {
                    place(text, i, error);
                    error.message = "the file holds a NUL byte inside a string";
                    return false;
                }
                if (text[i] == '\\') ++i;
            }
            continue;
        }
        if (c == '[' || c == '{') {
            if (++depth > kMaxJsonNesting) {
                place(text, i, error);
                error.message =
                    "values are nested deeper than " + std::to_string(kMaxJsonNesting) + " levels";
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i;
            while (end < text.size() && numberChar(text[end])) ++end;
            // Only long tokens can overflow a double (1e309 is the shortest).
            if (end - i >= 5 && overflows(text.substr(i, end - i))) overflowing.emplace_back(i, end);
            i = end - 1;
        }
    }
    const std::string* source = &text;
    std::string patched;
    if (!overflowing.empty()) {
        std::size_t from = 0;
        for (auto [b, e] : overflowing) {
            patched.append(text, from, b - from);
            patched += '"';
            patched += kMarker;
            patched.append(text, b, e - b);
            patched += '"';
            from = e;
        }
        patched.append(text, from, std::string::npos);
        source = &patched;
    }
    try {
        // Parsed straight into `out`, so that a parse that runs out of memory leaves its part
        // there for releaseJson instead of a temporary the library tears down in one piece.
        out = json();
        nlohmann::detail::json_sax_dom_parser<json> dom(out, true);
        json::sax_parse(*source, &dom);
    } catch (const json::exception& e) {
        // Positions in a patched text are off by the markers; only the rare file with both an
        // overflowing number and a syntax error is affected.
        std::size_t at = 0;
        if (auto* pe = dynamic_cast<const json::parse_error*>(&e)) at = pe->byte ? pe->byte - 1 : 0;
        place(*source, at, error);
        std::string what = e.what();
        if (auto p = what.find("syntax error"); p != std::string::npos)
            what = what.substr(p);
        else if (auto q = what.find("] "); q != std::string::npos)
            what = what.substr(q + 2);
        error.message = what;
        return false;
    }
    if (!overflowing.empty()) convertMarkers(out);
    return true;
}

void releaseJson(json& j) {
    // Nesting is bounded (kMaxJsonNesting), so the recursion is too.
    if (j.is_array()) {
        auto& a = j.get_ref<json::array_t&>();
        while (!a.empty()) {
            releaseJson(a.back());
            a.pop_back();
        }
    } else if (j.is_object()) {
        auto& o = j.get_ref<json::object_t&>();
        while (!o.empty()) {
            auto last = std::prev(o.end());
            releaseJson(last->second);
            o.erase(last);
        }
    }
    j = nullptr;
}

bool isOutOfRangeNumber(const json& j) {
    return j.is_binary();
}

std::string outOfRangeNumberText(const json& j) {
    if (!j.is_binary()) return {};
    const auto& b = j.get_binary();
    return std::string(b.begin(), b.end());
}

}  // namespace anvil::detail
