// Log lines of the level flow, laid out as "sender ► message".
#pragma once

#include <string>
#include <string_view>

namespace Korvel::flowlog {

void Verbose(std::string_view aMessage, std::string_view aSender);
void Warning(std::string_view aMessage, std::string_view aSender);
void Error(std::string_view aMessage, std::string_view aSender);
// Reports when aCondition is true (the failure condition).
void Assert(bool aCondition, std::string_view aMessage, std::string_view aSender = {});

}  // namespace Korvel::flowlog
