// Parsing of content and save text with the guards a hostile or damaged file needs before any
// recursive code sees it: no NUL byte (the JSON library stops reading there, so text after it
// would be ignored), nesting bounded, and numbers too large for a double kept as values that no
// reader accepts instead of an exception that names no field. Shared by the loader and the
// preferences store; not part of the content layer's public headers.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace anvil::detail {

// Deeper JSON is refused before parsing. An object tree of the loader's deepest (200 levels)
// takes about 400 levels of JSON, so real content stays far below this.
inline constexpr int kMaxJsonNesting = 512;

struct JsonTextError {
    std::size_t line = 0, column = 0;  // 1-based; 0 when the problem has no place
    std::string message;
    // "invalid JSON at line 3, column 7: ..." or the bare message.
    std::string text() const;
};

// Parses `text` into `out`. False with `error` set when the text is not JSON this game reads.
// A number beyond the range of a double becomes an out-of-range marker (see below), so the
// reader of that field reports it with its file, object path and field.
bool parseJsonText(const std::string& text, nlohmann::json& out, JsonTextError& error);

// Frees a value from its leaves up, so that no step needs more than a small allocation: the
// library's own teardown gathers all of an array's elements in one allocation, which fails (and
// aborts, inside a destructor) exactly when memory has run out. Used where a load met bad_alloc.
void releaseJson(nlohmann::json& j);

// A number in the file that no double holds ("1e400"): the parser's stand-in for it.
bool isOutOfRangeNumber(const nlohmann::json& j);
std::string outOfRangeNumberText(const nlohmann::json& j);

}  // namespace anvil::detail
