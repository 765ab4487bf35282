// What the services read out of collectors' answers, the small files they keep and the system's
// os-release file, as plain functions over text: the sender threads use them, and the tests and
// fuzz targets feed them hostile input. Every document is parsed with its nesting bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace Korvel::detail {

// Which events of a batch of aCount a collector's 400 names as refused (indices into the batch),
// from Amplitude's report (events_with_invalid_fields, events_with_missing_fields,
// silenced_events) or GameAnalytics' list of refused events (each with the event it refused, or
// its index; aSent is the body that was sent). Empty when the answer names none.
std::set<std::size_t> RefusedEvents(unsigned aService, const std::string& aAnswer, const std::string& aSent,
                                    std::size_t aCount);
// Amplitude's 429 says this device or its events are throttled (it then asks for about 30 s).
bool AmplitudeSaysThrottled(const std::string& aAnswer);

// GameAnalytics' answer to the init call: whether the game is enabled, and the server's time
// (Unix seconds, 0 when absent or not plausible).
struct InitAnswer {
    bool enabled = true;
    std::int64_t serverTs = 0;
};
InitAnswer ReadInitAnswer(const std::string& aAnswer);

// services_device.json: the device id and the number of sessions so far. False, with aWhy, for a
// file this program did not write.
bool ReadDeviceState(const std::string& aText, std::string& aDeviceId, std::int64_t& aSessions,
                     std::string& aWhy);

// The remote values in a document: each member's text (a string as it is, anything else as its
// JSON text) and its JSON type ("string", "integer", ...), and the document as compact text.
// False, with aWhy, for anything but a JSON object within the bounds.
struct RemoteValues {
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> kinds;
    std::string content;
};
bool ReadRemoteValues(const std::string& aText, RemoteValues& aOut, std::string& aWhy);

// A Retry-After value in seconds: whole seconds ("20") or an HTTP date, as seen from aNowSeconds
// (Unix time). -1 when there is none or it cannot be read.
double RetryAfterSeconds(const std::string& aValue, std::int64_t aNowSeconds);

// The distribution's name and version an os-release file gives ("Debian" and "12" for
// NAME="Debian GNU/Linux", VERSION_ID="12"): short printable text; what the file lacks is left
// as it was.
void ReadOsRelease(std::string_view aText, std::string& aName, std::string& aVersion);

}  // namespace Korvel::detail
