// Text tweens: typing text and counting numbers.
#include "engine/tween/text_tweens.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/random.h"

namespace anvil {

namespace {

// A slice of a text in byte offsets: one code point, or one whole tag from '<' to '>'. Offsets
// mean nothing without the string they were made from.
struct Token {
    std::uint32_t begin = 0, length = 0;
    bool tag = false;
    bool closing = false;
    std::uint32_t nameLength = 0;  // the tag's name ("color" of "<color=red>")
};

// Reads the sequence length from the lead byte: 0xC3 gives 2. A stray continuation byte or an
// invalid lead counts as 1, so the tokenizer still moves forward.
std::uint32_t codePointLength(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c >> 5) == 0x6) return 2;
    if ((c >> 4) == 0xE) return 3;
    if ((c >> 3) == 0x1E) return 4;
    return 1;
}

// A rich-text tag starts at text[i]: '<', an optional '/', a letter, and a '>' before any '<'.
bool tagAt(std::string_view text, std::size_t i, Token& out) {
    // The caller must pass i inside the text. A '<' that fails a later test is ordinary text: in
    // "2 < 3" a space follows it, so it is typed as a character.
    if (text[i] != '<') return false;
    std::size_t j = i + 1;
    bool closing = j < text.size() && text[j] == '/';
    if (closing) ++j;
    if (j >= text.size() || !(std::isalpha(static_cast<unsigned char>(text[j])) || text[j] == '#'))
        return false;
    std::size_t nameBegin = j;
    while (j < text.size() && text[j] != '>' && text[j] != '<') ++j;
    if (j >= text.size() || text[j] != '>') return false;
    std::size_t nameEnd = nameBegin;
    while (nameEnd < j && text[nameEnd] != '=' && text[nameEnd] != ' ') ++nameEnd;
    // "<color=red>" at 0 ends at j = 10, so its length is 11 and its name length 5. For a closing
    // tag the name starts after the slash, which lets render() compare both kinds by name.
    out = {std::uint32_t(i), std::uint32_t(j + 1 - i), true, closing, std::uint32_t(nameEnd - nameBegin)};
    return true;
}

void tokenize(std::string_view text, bool richText, std::vector<Token>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        Token t;
        if (richText && tagAt(text, i, t)) {
            out.push_back(t);
            i += t.length;
            continue;
        }
        // A multi-byte character cut off by the end of the text is shortened to the bytes left, so
        // no token reaches past the string.
        std::uint32_t n = std::min<std::uint32_t>(codePointLength(static_cast<unsigned char>(text[i])),
                                                  std::uint32_t(text.size() - i));
        out.push_back({std::uint32_t(i), n, false, false, 0});
        i += n;
    }
}

std::size_t visibleCount(const std::vector<Token>& tokens) {
    std::size_t n = 0;
    for (const Token& t : tokens) n += t.tag ? 0 : 1;
    return n;
}

bool isSpace(std::string_view text, const Token& t) {
    return t.length == 1 && (text[t.begin] == ' ' || text[t.begin] == '\n' || text[t.begin] == '\t');
}

// Working data of one typing run. Set start, target and options, then call prepare(), then
// render() as often as needed; a change to either string or to the options needs prepare() again.
// The buffers are reused between renders.
struct TypingState {
    std::string start, target;
    std::vector<Token> startTokens, targetTokens;
    std::vector<std::uint32_t> open;  // indices of open tags in targetTokens
    std::size_t targetVisible = 0;
    std::string out;
    // Count of characters at the last render done by the tween. No real count equals -1, so the
    // first step renders even when it shows none.
    long lastShown = -1;
    TypingOptions options;

    void prepare() {
        tokenize(start, options.richText, startTokens);
        tokenize(target, options.richText, targetTokens);
        targetVisible = visibleCount(targetTokens);
        open.reserve(targetTokens.size());
        out.reserve(start.size() + target.size() * 2 + 16);
        lastShown = -1;
    }

    // Builds the text for progress e in three parts: the revealed target, closing tags for what is
    // still open, then filler. With start "old!", target "<b>Hi</b>" and e = 0.5, n is 1 and the
    // result is "<b>H</b>ld!".
    void render(float e) {
        const std::size_t total = targetVisible;
        // Eases can leave 0..1: below 0 counts as nothing revealed, and from 1 upwards the whole
        // target shows.
        std::size_t n =
            e >= 1 ? total : std::size_t(std::clamp(std::lround(double(e) * double(total)), 0L, long(total)));
        out.clear();
        open.clear();
        std::size_t shown = 0;
        std::size_t cut = 0;  // first target token not written
        for (; cut < targetTokens.size(); ++cut) {
            const Token& t = targetTokens[cut];
            if (!t.tag) {
                if (shown == n) break;
                ++shown;
                out.append(target, t.begin, t.length);
                continue;
            }
            // The test on n < total lets the loop run on at full length, so that tags after the
            // last character are written too. With nothing revealed it stops at once, before any
            // leading tag.
            if (shown == n && n < total) break;  // tags right after the cut wait for their text
            out.append(target, t.begin, t.length);
            if (!t.closing) {
                open.push_back(std::uint32_t(cut));
            } else {
                // Close the innermost open tag of the same name.
                std::string_view name(target.data() + t.begin + 2, t.nameLength);
                // Searches from the innermost tag outwards and removes just the match, so in
                // "<b><i>x</b>" the i stays open. A closing tag without a partner is written but
                // changes nothing.
                for (std::size_t k = open.size(); k-- > 0;) {
                    const Token& o = targetTokens[open[k]];
                    if (std::string_view(target.data() + o.begin + 1, o.nameLength) == name) {
                        open.erase(open.begin() + long(k));
                        break;
                    }
                }
            }
        }
        if (n >= total) return;  // the whole target, exactly as given
        // Last opened is closed first, so "<b><i>x" gets "</i></b>". This comes before the filler,
        // which therefore does not take on the target's styling.
        for (std::size_t k = open.size(); k-- > 0;) {
            const Token& o = targetTokens[open[k]];
            out += "</";
            out.append(target, o.begin + 1, o.nameLength);
            out += '>';
        }
        // One filler character for each target character still hidden, so the visible length is
        // the target's from the first step. Spaces and line breaks stay in place, and so do the
        // word gaps.
        if (options.scramble) {
            for (std::size_t i = cut; i < targetTokens.size(); ++i) {
                const Token& t = targetTokens[i];
                if (t.tag) continue;
                out += isSpace(target, t) ? target[t.begin] : char('A' + Random::range(0, 26));
            }
        } else {
            // Each revealed character takes the place of one old character, so the first n are
            // skipped. The old text's own tags are dropped. A longer old text keeps its tail until
            // the last step removes it.
            std::size_t seen = 0;
            for (const Token& t : startTokens) {
                if (t.tag) continue;
                if (seen++ >= n) out.append(start, t.begin, t.length);
            }
        }
    }
};

}  // namespace

// Sets up a fresh state on each call, so it costs more than a step of the tween, but both go
// through render().
void typedText(std::string_view start, std::string_view target, float e, const TypingOptions& options,
               std::string& out) {
    TypingState s;
    s.start = std::string(start);
    s.target = std::string(target);
    s.options = options;
    s.prepare();
    s.render(e);
    out = s.out;
}

// Rounds first, then splits, so a carry reaches the whole part. 1234.5 with 2 decimals and
// thousands gives rounded 123450, whole 1234 and frac 50; the digits come out as "432,1", are
// reversed to "1,234", and ".50" follows.
void formatNumber(double value, const NumberFormat& format, std::string& out) {
    out.clear();
    if (!std::isfinite(value)) value = 0;  // a broken count shows as zero, never as garbage
    const int decimals = std::clamp(format.decimals, 0, 9);
    double scale = std::pow(10.0, decimals);
    double rounded = std::round(std::fabs(value) * scale);
    // The sign is decided after rounding: -0.4 with no decimals prints "0", not "-0".
    if (value < 0 && rounded > 0) out += '-';
    double whole = std::floor(rounded / scale);
    double frac = rounded - whole * scale;
    // Whole part, digits written backwards then reversed (no allocation within capacity).
    std::size_t begin = out.size();
    int digits = 0;
    // The body runs at least once, so a whole part of zero still prints a "0".
    do {
        if (format.thousands && digits > 0 && digits % 3 == 0) out += format.separator;
        double q = std::floor(whole / 10);
        out += char('0' + int(whole - q * 10));
        whole = q;
        ++digits;
    } while (whole >= 1);
    std::reverse(out.begin() + long(begin), out.end());
    if (decimals > 0) {
        out += format.decimalPoint;
        std::size_t fbegin = out.size();
        // Runs a fixed number of times to keep leading zeros: frac 5 with 2 decimals becomes "05".
        for (int i = 0; i < decimals; ++i) {
            double q = std::floor(frac / 10);
            out += char('0' + int(frac - q * 10));
            frac = q;
        }
        std::reverse(out.begin() + long(fbegin), out.end());
    }
}

std::string formatNumber(double value, const NumberFormat& format) {
    std::string s;
    formatNumber(value, format, s);
    return s;
}

namespace tween {

Tween typeText(TweenModule& module, TextGetter getter, TextSetter setter, std::string target, float duration,
               TypingOptions options) {
    // Shared by the step and start functions. The start function must run first: until prepare()
    // has filled the token lists, targetVisible is 0 and there is nothing to reveal.
    auto st = std::make_shared<TypingState>();
    st->target = std::move(target);
    st->options = options;
    return custom(
        module,
        [st, setter](float e) {
            long before = st->lastShown;
            // The same count that render() works out, found here without building the text. The
            // two formulas must stay alike, or steps would be skipped wrongly.
            std::size_t n = e >= 1
                                ? st->targetVisible
                                : std::size_t(std::clamp(std::lround(double(e) * double(st->targetVisible)),
                                                         0L, long(st->targetVisible)));
            // Always hand the text over: an onUpdate that decorates it expects a fresh value.
            if (long(n) != before || (st->options.scramble && n < st->targetVisible)) {
                // Without scramble the text depends on the count alone, so an equal count reuses
                // the last one. With scramble the filler letters are drawn again at each step
                // until all is shown.
                st->lastShown = long(n);
                st->render(e);
            }
            setter(st->out);
        },
        duration,
        [st, getter = std::move(getter)] {
            // A missing getter means typing from an empty text.
            st->start = getter ? getter() : std::string();
            st->prepare();
        });
}
Tween typeText(TextGetter getter, TextSetter setter, std::string target, float duration,
               TypingOptions options) {
    return typeText(TweenModule::current(), std::move(getter), std::move(setter), std::move(target), duration,
                    options);
}

Tween counter(TweenModule& module, TextSetter setter, double from, double to, float duration,
              NumberFormat format) {
    struct State {
        std::string out;
    };
    auto st = std::make_shared<State>();
    st->out.reserve(48);
    return custom(
        module,
        [st, setter, from, to, format](float e) {
            // Rounds to the places that will be shown: from 0 to 10 at e = 0.25 gives 2.5, shown
            // as 3 without decimals. As e is not clamped, an ease that overshoots counts past `to`
            // for a while.
            double scale = std::pow(10.0, std::clamp(format.decimals, 0, 9));
            double v = std::round((from + (to - from) * double(e)) * scale) / scale;
            formatNumber(v, format, st->out);
            setter(st->out);
        },
        duration);
}
Tween counter(TextSetter setter, double from, double to, float duration, NumberFormat format) {
    return counter(TweenModule::current(), std::move(setter), from, to, duration, format);
}

}  // namespace tween
}  // namespace anvil
