// Text tweens: typing a text from its current content to a target, and number counters.
//
// Typing reveals the target one visible character (UTF-8 code point) at a time. Rich-text tags
// ("<color=#ff0000>", "</b>") count as no characters and are never cut: the shown text carries
// every tag up to the cut and closes the ones still open. Characters not revealed yet show the
// rest of the old text, or, with `scramble`, random upper-case letters (spaces stay spaces).
// Counters format whole numbers (or `decimals` places) with optional thousands separators;
// add a suffix in the tween's onUpdate. Neither allocates per frame once started.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/tween/tweens.h"

namespace anvil {

struct TypingOptions {
    bool richText = true;
    bool scramble = false;
};

struct NumberFormat {
    int decimals = 0;        // "0": whole numbers
    bool thousands = false;  // "1,234,567"
    char separator = ',';
    char decimalPoint = '.';
};

// Writes `value` into `out` (replacing its content; no allocation when it has the capacity).
void formatNumber(double value, const NumberFormat& format, std::string& out);
std::string formatNumber(double value, const NumberFormat& format = {});

namespace tween {

using TextGetter = std::function<std::string()>;
using TextSetter = std::function<void(const std::string&)>;

Tween typeText(TextGetter getter, TextSetter setter, std::string target, float duration,
               TypingOptions options = {});
Tween typeText(TweenModule& module, TextGetter getter, TextSetter setter, std::string target, float duration,
               TypingOptions options = {});

// Counts from `from` to `to`, handing the formatted number to `setter` on every change.
Tween counter(TextSetter setter, double from, double to, float duration, NumberFormat format = {});
Tween counter(TweenModule& module, TextSetter setter, double from, double to, float duration,
              NumberFormat format = {});

}  // namespace tween

// The text shown at eased progress `e` of typing from `start` to `target` (what the typing tween
// sets); exposed for tests and tools.
void typedText(std::string_view start, std::string_view target, float e, const TypingOptions& options,
               std::string& out);

}  // namespace anvil
