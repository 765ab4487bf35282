// A: the logging facade of the game and its framework. Messages are filtered by verbosity,
// decorated with rich-text colour and weight tags (optionally stripped again), prefixed with their
// sender and written to the engine log at the matching level. Main thread only: the text is built
// in one shared buffer, and a filtered-out message does no string work at all.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/core/log.h"
#include "framework/inject/type_name.h"

namespace anvil {
class GameObject;
class Component;
}  // namespace anvil

enum class Verbosity { None = 0, Verbose = 1, Normal = 2, ErrorsAndWarnings = 3, Errors = 4 };

namespace Hivekit::detail {

// Appends the text form of any loggable value: strings, numbers, bools, components (their type
// name), objects with a ToString() or a name(), pointers to those, and for any other object the
// name of its type.
template <class T>
void AppendText(std::string& out, const T& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, std::nullptr_t>) {
        out += "Null";
    } else if constexpr (std::is_same_v<D, bool>) {
        out += value ? "True" : "False";
    } else if constexpr (std::is_same_v<D, char>) {
        out += value;
    } else if constexpr (std::is_convertible_v<const T&, const char*>) {
        // A C string: a null one would crash in std::string_view's constructor.
        const char* text = value;
        out += text ? std::string_view(text) : std::string_view("Null");
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        out += std::string_view(value);
    } else if constexpr (std::is_arithmetic_v<D>) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, value);
        out.append(buf, r.ptr);
    } else if constexpr (std::is_enum_v<D>) {
        AppendText(out, static_cast<std::underlying_type_t<D>>(value));
    } else if constexpr (std::is_pointer_v<D>) {
        if (!value)
            out += "Null";
        else
            AppendText(out, *value);
    } else if constexpr (requires { value.ToString(); }) {
        AppendText(out, value.ToString());
    } else if constexpr (std::is_base_of_v<anvil::Component, D>) {
        out += value.typeName();
    } else if constexpr (requires { value.name(); }) {
        AppendText(out, value.name());
    } else {
        out += Hivekit::Inject::ShortTypeName(typeid(value));  // any other object: its type's name
    }
}

template <class S>
constexpr bool IsNoSender = std::is_same_v<std::decay_t<S>, std::nullptr_t>;

// A null sender of any kind (a null component or text pointer, an empty smart pointer) is no
// sender at all: the message is written without the sender part.
template <class S>
bool HasSender(const S& aSender) {
    using D = std::decay_t<S>;
    if constexpr (IsNoSender<S>)
        return false;
    else if constexpr (std::is_array_v<S>)  // a string literal
        return true;
    else if constexpr (std::is_pointer_v<D>)
        return aSender != nullptr;
    else if constexpr (std::is_class_v<D> && requires { static_cast<bool>(aSender); })
        return static_cast<bool>(aSender);
    else
        return true;
}

}  // namespace Hivekit::detail

class A {
public:
    enum class LogKind { Normal = 0, Warning = 1, Error = 2 };
    struct LogResult {
        bool success = false;
        std::string message;
    };

    // Settings (static, changed by the game root once at start-up).
    static inline Verbosity verbosity = Verbosity::Normal;
    static inline Verbosity editorVerbosity = Verbosity::Normal;
    static inline bool enabled = true;
    static inline bool stripHtmlTags = false;

    static constexpr std::string_view _editorPrefix = "[Editor] ";
    static constexpr std::string_view _verboseColor = "<color=#666666>";
    static constexpr std::string_view _senderColor = "<color=#6b854a>";
    static constexpr std::string_view _senderColorImportant = "<color=#785814>";
    static constexpr std::string_view _verboseSenderColor = "<color=#6b854a>";

    using Context = const anvil::GameObject*;

    template <class M, class S = std::nullptr_t>
    static void Log(const M& aMessage, const S& aSender = nullptr, Context aContext = nullptr,
                    std::string_view aHexColor = {}) {
        Emit(-1, false, LogKind::Normal, false, false, aMessage, aSender, aHexColor, aContext);
    }
    template <class M, class S = std::nullptr_t>
    static void LogForce(const M& aMessage, const S& aSender = nullptr, Context aContext = nullptr,
                         std::string_view aHexColor = {}) {
        Emit(-1, false, LogKind::Normal, false, true, aMessage, aSender, aHexColor, aContext);
    }
    template <class M, class S = std::nullptr_t>
    static void Verbose(const M& aMessage, const S& aSender = nullptr, Context aContext = nullptr) {
        Emit(-1, false, LogKind::Normal, true, false, aMessage, aSender, {}, aContext);
    }
    template <class M, class S = std::nullptr_t>
    static void Warning(const M& aMessage, const S& aSender = nullptr, Context aContext = nullptr) {
        Emit(-1, false, LogKind::Warning, false, false, aMessage, aSender, {}, aContext);
    }
    template <class M, class S = std::nullptr_t>
    static void Error(const M& aMessage, const S& aSender = nullptr, Context aContext = nullptr) {
        Emit(-1, false, LogKind::Error, false, false, aMessage, aSender, {}, aContext);
    }

    // Highlighted messages: importance 1 (Log) and 0 (High).
    struct Important {
        template <class M, class S = std::nullptr_t>
        static void Log(const M& aMessage, const S& aSender = nullptr, Context aContext = nullptr,
                        std::string_view aHexColor = {}) {
            Emit(1, false, LogKind::Normal, false, false, aMessage, aSender, aHexColor, aContext);
        }
        template <class M, class S = std::nullptr_t>
        static void LogForce(const M& aMessage, const S& aSender = nullptr, Context aContext = nullptr,
                             std::string_view aHexColor = {}) {
            Emit(1, false, LogKind::Normal, false, true, aMessage, aSender, aHexColor, aContext);
        }
        template <class M, class S = std::nullptr_t>
        static void High(const M& aMessage, const S& aSender = nullptr, Context aContext = nullptr,
                         std::string_view aHexColor = {}) {
            Emit(0, false, LogKind::Normal, false, false, aMessage, aSender, aHexColor, aContext);
        }
        template <class M, class S = std::nullptr_t>
        static void HighForce(const M& aMessage, const S& aSender = nullptr, Context aContext = nullptr,
                              std::string_view aHexColor = {}) {
            Emit(0, false, LogKind::Normal, false, true, aMessage, aSender, aHexColor, aContext);
        }
    };

    // Tooling messages: filtered by editorVerbosity and prefixed with "[Editor] ".
    struct Editor {
        template <class M, class S = std::nullptr_t>
        static void Log(const M& aMessage, const S& aSender = nullptr, Context aContext = nullptr,
                        std::string_view aHexColor = {}) {
            Emit(-1, true, LogKind::Normal, false, false, aMessage, aSender, aHexColor, aContext);
        }
        template <class M, class S = std::nullptr_t>
        static void LogForce(const M& aMessage, const S& aSender = nullptr, Context aContext = nullptr,
                             std::string_view aHexColor = {}) {
            Emit(-1, true, LogKind::Normal, false, true, aMessage, aSender, aHexColor, aContext);
        }
        template <class M, class S = std::nullptr_t>
        static void Verbose(const M& aMessage, const S& aSender = nullptr, Context aContext = nullptr,
                            std::string_view aHexColor = {}) {
            Emit(-1, true, LogKind::Normal, true, false, aMessage, aSender, aHexColor, aContext);
        }
        template <class M, class S = std::nullptr_t>
        static void Warning(const M& aMessage, const S& aSender = nullptr, Context aContext = nullptr) {
            Emit(-1, true, LogKind::Warning, false, false, aMessage, aSender, {}, aContext);
        }
        template <class M, class S = std::nullptr_t>
        static void Error(const M& aMessage, const S& aSender = nullptr, Context aContext = nullptr) {
            Emit(-1, true, LogKind::Error, false, false, aMessage, aSender, {}, aContext);
        }
    };

    // Reports when aCondition is TRUE: the argument is the failure condition. Never throws and
    // never stops the caller. aBreak traps into an attached debugger (nothing happens without one).
    template <class M, class S = std::nullptr_t>
    static void Assert(bool aCondition, const M& aMessage, const S& aSender = nullptr,
                       Context aContext = nullptr, bool aBreak = false) {
        if (!aCondition || !enabled) return;
        std::string& b = Buffer();
        b.clear();
        if (Hivekit::detail::HasSender(aSender)) {
            b += "<b>";
            Hivekit::detail::AppendText(b, aSender);
            b += "</b> \u25BA ";
        }
        Hivekit::detail::AppendText(b, aMessage);
        Finish(anvil::LogLevel::Assert, aContext);
        if (aBreak) BreakIntoDebugger();
    }

    // Builds the final text of a message, or no message when it is filtered out.
    static LogResult CompileMessage(int aImportance, bool aIsEditor, LogKind aLogKind,
                                    std::optional<std::string_view> aSender, std::string_view aMessage,
                                    bool aIsVerbose, std::string_view aHexColor, bool aForce);

    // Whether a message of this shape passes the current settings (no text is built).
    static bool Passes(bool aIsEditor, LogKind aLogKind, bool aIsVerbose, bool aForce);

    // Removes every "<...>" tag from the text, in place.
    static void StripTags(std::string& aText);

private:
    static std::string& Buffer();
    static void BeginDecoration(int aImportance, bool aIsEditor, bool aIsVerbose, std::string_view aHexColor,
                                bool& aColorOpened);
    static void EndDecoration(int aImportance, bool aColorOpened);
    static void Finish(anvil::LogLevel aLevel, Context aContext);
    static void BreakIntoDebugger();

    template <class M, class S>
    static void Emit(int aImportance, bool aIsEditor, LogKind aKind, bool aIsVerbose, bool aForce,
                     const M& aMessage, const S& aSender, std::string_view aHexColor, Context aContext) {
        if (!Passes(aIsEditor, aKind, aIsVerbose, aForce)) return;
        bool colorOpened = false;
        BeginDecoration(aImportance, aIsEditor, aIsVerbose, aHexColor, colorOpened);
        std::string& b = Buffer();
        if (Hivekit::detail::HasSender(aSender)) {
            b += (aImportance >= 0 && !aIsVerbose) ? _senderColorImportant : _senderColor;
            Hivekit::detail::AppendText(b, aSender);
            b += "</color> \u25BA ";
        }
        Hivekit::detail::AppendText(b, aMessage);
        EndDecoration(aImportance, colorOpened);
        Finish(aKind == LogKind::Error     ? anvil::LogLevel::Error
               : aKind == LogKind::Warning ? anvil::LogLevel::Warning
                                           : anvil::LogLevel::Info,
               aContext);
    }
};
