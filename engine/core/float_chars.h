// Floating-point <charconv>: std::to_chars and std::from_chars for float and double where the
// standard library has them, and the same contract built on the C library where it has not (the
// browser build's libc++ lacks both): the shortest text that reads back as the same value, and
// a strict reader (no leading space or '+'; with `fixed`, no exponent).
#pragma once

#include <charconv>
#include <system_error>
#include <type_traits>

// (A test defines ANVIL_FLOAT_CHARS_FALLBACK to check the fallback against the library.)
#if !defined(ANVIL_FLOAT_CHARS_FALLBACK) && defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 170000
#define ANVIL_FLOAT_CHARS_FALLBACK 1
#endif
#ifdef ANVIL_FLOAT_CHARS_FALLBACK
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#endif

namespace anvil {

template <class F>
std::to_chars_result floatToChars(char* first, char* last, F value, bool fixed = false) {
    static_assert(std::is_floating_point_v<F>);
#ifndef ANVIL_FLOAT_CHARS_FALLBACK
    return fixed ? std::to_chars(first, last, value, std::chars_format::fixed)
                 : std::to_chars(first, last, value);
#else
    char buf[400];
    const int most = fixed ? 120 : (sizeof(F) == 4 ? 9 : 17);
    int n = 0;
    for (int p = fixed ? 0 : 1; p <= most; ++p) {
        n = std::snprintf(buf, sizeof buf, fixed ? "%.*f" : "%.*g", p, double(value));
        if (n < 0 || n >= int(sizeof buf)) return {last, std::errc::value_too_large};
        if (static_cast<F>(std::strtod(buf, nullptr)) == value) break;
    }
    if (n > last - first) return {last, std::errc::value_too_large};
    std::memcpy(first, buf, std::size_t(n));
    return {first + n, std::errc()};
#endif
}

template <class F>
std::from_chars_result floatFromChars(const char* first, const char* last, F& value, bool fixed = false) {
    static_assert(std::is_floating_point_v<F>);
#ifndef ANVIL_FLOAT_CHARS_FALLBACK
    return fixed ? std::from_chars(first, last, value, std::chars_format::fixed)
                 : std::from_chars(first, last, value);
#else
    std::string text(first, last);
    const char* bad = fixed ? " \t\n\v\f\r+eExXiInN" : " \t\n\v\f\r+xX";
    std::size_t stop = text.find_first_of(bad, text.empty() || text[0] != '-' ? 0 : 1);
    if (stop == 0 || (stop == 1 && text[0] == '-')) return {first, std::errc::invalid_argument};
    if (stop != std::string::npos) text.resize(stop);
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, std::errc::invalid_argument};
    const char* ptr = first + (end - text.c_str());
    const bool finite = v - v == 0;  // neither infinite nor NaN
    if (errno == ERANGE || (finite && static_cast<F>(v) - static_cast<F>(v) != 0))
        return {ptr, std::errc::result_out_of_range};
    value = static_cast<F>(v);
    return {ptr, std::errc()};
#endif
}

}  // namespace anvil
