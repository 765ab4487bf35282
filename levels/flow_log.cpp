#include "levels/flow_log.h"

#include "engine/core/log.h"

namespace Korvel::flowlog {

namespace {
std::string compose(std::string_view aMessage, std::string_view aSender) {
    std::string text;
    if (!aSender.empty()) {
        text.append(aSender);
        text.append(" \u25BA ");
    }
    text.append(aMessage);
    return text;
}
}  // namespace

void Verbose(std::string_view aMessage, std::string_view aSender) { anvil::Log::info(compose(aMessage, aSender)); }
void Warning(std::string_view aMessage, std::string_view aSender) { anvil::Log::warning(compose(aMessage, aSender)); }
void Error(std::string_view aMessage, std::string_view aSender) { anvil::Log::error(compose(aMessage, aSender)); }
void Assert(bool aCondition, std::string_view aMessage, std::string_view aSender) {
    if (aCondition) anvil::Log::write(anvil::LogLevel::Assert, compose(aMessage, aSender));
}

}  // namespace Korvel::flowlog
