// ServiceEvent: one analytics event as the outbox keeps it, in a form neither service dictates:
// name, ordered properties, the session it belongs to and the ids that let a resend be
// recognised. Each service's request body is built from it at send time, so a stored event from
// an older run is sent with the same insert id and time it was tracked with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvel {

using ServiceProperties = std::vector<std::pair<std::string, std::string>>;

// Which services still have to receive an event (a bit each).
enum ServiceTarget : unsigned { kTargetAmplitude = 1u, kTargetGameAnalytics = 2u, kTargetAll = 3u };

struct ServiceEvent {
    enum class Kind : int {
        Event = 0,         // a tracked event (an Amplitude event and a GameAnalytics design event)
        Identify = 1,      // set-once user properties (Amplitude only)
        SessionStart = 2,  // GameAnalytics "user" event
        SessionEnd = 3,    // GameAnalytics "session_end" event
    };
    Kind kind = Kind::Event;
    std::string name;
    ServiceProperties properties;
    std::string designId;  // the GameAnalytics design event id ("LevelStart:level7")
    std::string insertId;
    std::int64_t timeMs = 0;                // wall clock, milliseconds since 1970
    std::int64_t sessionId = 0;             // the session's start in milliseconds (Amplitude's session id)
    std::string gaSessionId;                // the session's UUID (GameAnalytics)
    std::int64_t sessionNum = 0;            // how many sessions this device has had, this one included
    std::array<std::string, 3> dimensions;  // GameAnalytics custom dimensions 01 to 03 when tracked
    ServiceProperties setOnce;              // Amplitude set-once user properties
    double lengthSeconds = 0;               // SessionEnd: how long the session lasted
    unsigned targets = kTargetAll;
};

std::string EncodeServiceEvent(const ServiceEvent& aEvent);
// False, with the reason, for a record that is not one this program wrote.
bool DecodeServiceEvent(std::string_view aRecord, ServiceEvent& aEvent, std::string& aError);

// The GameAnalytics design event id of a tracked event: the name, then each property as key and
// value run together, joined by ':' ("LevelStart:level7"), made one the collector accepts: at most
// five parts, each of 1 to 64 characters from letters, digits, space and - _ . ( ) ! ?. Other
// characters become '_', longer parts are cut, empty parts left out ("name:" becomes "name") and
// properties past the fourth left out. aProblem says what had to change (empty: nothing).
std::string DesignEventId(const std::string& aName, const ServiceProperties* aProperties,
                          std::string& aProblem);

// A random version-4 UUID in lower-case text; cheap enough for the main thread.
std::string RandomUuid();

}  // namespace Korvel
