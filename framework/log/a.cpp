// The logging facade: filtering, decoration, tag stripping and the hand-off to the engine log.
#include "framework/log/a.h"

#include <csignal>
#include <fstream>

namespace {
constexpr std::string_view kStar = "<b><color=#f4c560><size=14>\u2605 </size></color></b>";
}

// One string serves each message, so its storage is reused between calls. Code that runs while a
// message is being built, such as a ToString() called by AppendText, must not log: the inner
// message would clear the outer one.
std::string& A::Buffer() {
    static std::string buffer;
    return buffer;
}

// A disabled log stops forced messages too. Force gets past None and the two error levels, but
// under Normal a verbose message is dropped even when forced.
bool A::Passes(bool aIsEditor, LogKind aLogKind, bool aIsVerbose, bool aForce) {
    if (!enabled) return false;
    Verbosity v = aIsEditor ? editorVerbosity : verbosity;
    if (!aForce && v == Verbosity::None) return false;
    switch (v) {
        case Verbosity::Normal:
            return !aIsVerbose;
        case Verbosity::ErrorsAndWarnings:
            return aForce || aLogKind != LogKind::Normal;
        case Verbosity::Errors:
            return aForce || aLogKind == LogKind::Error;
        case Verbosity::Verbose:
        // None gets here only for forced messages; the check above has turned the others away.
        case Verbosity::None:
            return true;
    }
    return true;
}

// Opens the tags that EndDecoration closes in reverse order. Importance 1 is bold, 0 adds the star
// and a larger size, and other values such as -1 get neither.
void A::BeginDecoration(int aImportance, bool aIsEditor, bool aIsVerbose, std::string_view aHexColor,
                        bool& aColorOpened) {
    std::string& b = Buffer();
    b.clear();
    if (aImportance == 0 || aImportance == 1) {
        b += kStar;
        b += aImportance == 1 ? "<b>" : "<size=14><b>";
    }
    aColorOpened = false;
    // The verbose colour wins over a colour passed by the caller.
    if (aIsVerbose) {
        b += _verboseColor;
        aColorOpened = true;
    } else if (!aHexColor.empty()) {
        b += "<color=";
        // Both "ff0000" and "#ff0000" give "<color=#ff0000>". The emptiness check above must come
        // first, since front() needs a character.
        if (aHexColor.front() != '#') b += '#';
        b += aHexColor;
        b += '>';
        aColorOpened = true;
    }
    if (aIsEditor) b += _editorPrefix;
}

// Needs the same importance and the flag BeginDecoration set, or the tags will not pair up.
void A::EndDecoration(int aImportance, bool aColorOpened) {
    std::string& b = Buffer();
    if (aColorOpened) b += "</color>";
    if (aImportance == 1) b += "</b>";
    if (aImportance == 0) b += "</b></size>";
}

// Compacts in place: out never passes i, so no unread character is overwritten. "a<b>c" becomes
// "ac", while a '<' with no later '>' stays. Plain text is affected as well: "1 < 2, 3 > 2"
// becomes "1  2".
void A::StripTags(std::string& aText) {
    // Same effect as removing every match of "<[^>]*>": a '<' up to the next '>' goes.
    std::size_t out = 0;
    std::size_t i = 0;
    const std::size_t n = aText.size();
    while (i < n) {
        if (aText[i] == '<') {
            std::size_t close = aText.find('>', i + 1);
            if (close != std::string::npos) {
                i = close + 1;
                continue;
            }
        }
        aText[out++] = aText[i++];
    }
    aText.resize(out);
}

void A::Finish(anvil::LogLevel aLevel, Context) {
    std::string& b = Buffer();
    if (stripHtmlTags) StripTags(b);
    // The engine log has no object context; the text is what a player's log shows.
    anvil::Log::write(aLevel, b);
    b.clear();
}

// Builds the text as Emit does but returns a copy instead of writing it to the engine log. A
// filtered message leaves success false and the text empty.
A::LogResult A::CompileMessage(int aImportance, bool aIsEditor, LogKind aLogKind,
                               std::optional<std::string_view> aSender, std::string_view aMessage,
                               bool aIsVerbose, std::string_view aHexColor, bool aForce) {
    LogResult result;
    if (!Passes(aIsEditor, aLogKind, aIsVerbose, aForce)) return result;
    bool colorOpened = false;
    BeginDecoration(aImportance, aIsEditor, aIsVerbose, aHexColor, colorOpened);
    std::string& b = Buffer();
    if (aSender) {
        b += (aImportance >= 0 && !aIsVerbose) ? _senderColorImportant : _senderColor;
        b += *aSender;
        b += "</color> \u25BA ";
    }
    b += aMessage;
    EndDecoration(aImportance, colorOpened);
    if (stripHtmlTags) StripTags(b);
    result.success = true;
    result.message = b;
    b.clear();
    return result;
}

void A::BreakIntoDebugger() {
    // Only trap when a debugger is attached; otherwise SIGTRAP would end the game.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) {
            // "TracerPid:" is 10 characters long, and stoi skips the whitespace before the number.
            // Zero means no tracer is attached.
            if (std::stoi(line.substr(10)) != 0) std::raise(SIGTRAP);
            return;
        }
    }
}
