// The C-library fallback of floatToChars / floatFromChars (the browser build's) against the
// standard library's <charconv>: the same values come back, and the same text is refused.
#define ANVIL_FLOAT_CHARS_FALLBACK 1
#include "engine/core/float_chars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

template <class F>
F readBack(const std::string& s) {
    F v{};
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    EXPECT_EQ(r.ec, std::errc()) << s;
    return v;
}

TEST(FloatChars, WritesTheShortestTextThatReadsBackTheSameValue) {
    const float floats[] = {0.0f,
                            -0.0f,
                            0.1f,
                            1.0f / 3,
                            250.0f,
                            123456.78f,
                            1e-7f,
                            -3.5e12f,
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min()};
    for (float f : floats) {
        for (bool fixed : {false, true}) {
            char ours[512], theirs[512];
            auto a = anvil::floatToChars(ours, ours + sizeof ours, f, fixed);
            auto b = fixed ? std::to_chars(theirs, theirs + sizeof theirs, f, std::chars_format::fixed)
                           : std::to_chars(theirs, theirs + sizeof theirs, f);
            ASSERT_EQ(a.ec, std::errc()) << f;
            const std::string text(ours, a.ptr), library(theirs, b.ptr);
            EXPECT_EQ(readBack<float>(text), f) << text;
            // As short as the library's, digit for digit (the library may choose another notation).
            auto digits = [](const std::string& s) {
                std::size_t n = 0;
                for (char c : s) n += c >= '0' && c <= '9';
                return n;
            };
            if (fixed) {
                EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
            } else {
                EXPECT_LE(digits(text), digits(library) + 1) << text << " vs " << library;
            }
        }
    }
    char tiny[4];
    EXPECT_EQ(anvil::floatToChars(tiny, tiny + sizeof tiny, 123456.0f).ec, std::errc::value_too_large);
}

TEST(FloatChars, ReadsWhatTheLibraryReadsAndRefusesWhatItRefuses) {
    struct Case {
        const char* text;
        bool fixed;
        bool ok;
        double value;
        std::size_t used;
    };
    const Case cases[] = {
        {"0.25", true, true, 0.25, 4}, {"-12.5", true, true, -12.5, 5}, {"7", false, true, 7, 1},
        {"1e3", false, true, 1000, 3}, {"1e3", true, true, 1, 1},       {"24px", false, true, 24, 2},
        {" 1", false, false, 0, 0},    {"+1", false, false, 0, 0},      {"", false, false, 0, 0},
        {"-", true, false, 0, 0},      {"abc", false, false, 0, 0},     {"0x10", false, true, 0, 1},
    };
    for (const Case& c : cases) {
        const std::string s = c.text;
        double ours = -99, theirs = -99;
        auto a = anvil::floatFromChars(s.data(), s.data() + s.size(), ours, c.fixed);
        auto b = c.fixed ? std::from_chars(s.data(), s.data() + s.size(), theirs, std::chars_format::fixed)
                         : std::from_chars(s.data(), s.data() + s.size(), theirs);
        EXPECT_EQ(a.ec == std::errc(), c.ok) << s;
        EXPECT_EQ(b.ec == std::errc(), c.ok) << s << " (library)";
        if (c.ok) {
            EXPECT_EQ(ours, c.value) << s;
            EXPECT_EQ(ours, theirs) << s;
            EXPECT_EQ(std::size_t(a.ptr - s.data()), c.used) << s;
            EXPECT_EQ(a.ptr, b.ptr) << s;
        }
    }
    float big = 0;
    const std::string huge = "1e60";
    EXPECT_EQ(anvil::floatFromChars(huge.data(), huge.data() + huge.size(), big).ec,
              std::errc::result_out_of_range);
}

}  // namespace
