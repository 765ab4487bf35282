// Reading the documents the services take from outside (the settings, the device file, the
// remote values and their cache, stored event records, collectors' answers): files are read only
// when they are regular files and only up to a bound, and JSON is parsed only when its nesting is
// bounded, so nothing that walks a parsed document recursively (dumping it, copying it, comparing
// it) can run out of stack on a hostile one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace Korvel::detail {

// Deeper documents are refused before parsing. The services' own documents are two or three
// levels deep; remote values may hold small nested values of their own.
inline constexpr int kMaxDocumentNesting = 64;

// Parses aText into aOut. False, with aWhy ("nested deeper than 64 levels", "not valid JSON (at
// byte 12)"), for anything else; never throws.
bool ParseDocument(std::string_view aText, nlohmann::json& aOut, std::string& aWhy,
                   int aMaxNesting = kMaxDocumentNesting);

enum class ReadStatus { Read, Missing, Refused };
// Reads aFile into aText when it is a regular file (a link to one is followed) of at most aLimit
// bytes. Missing: there is no such file. Refused: anything else, with aWhy ("is not a regular
// file", "is larger than 65536 bytes", "cannot be read: ..."). A FIFO or a device is never opened
// for a blocking read.
ReadStatus ReadBoundedFile(const std::filesystem::path& aFile, std::size_t aLimit, std::string& aText,
                           std::string& aWhy);

}  // namespace Korvel::detail
