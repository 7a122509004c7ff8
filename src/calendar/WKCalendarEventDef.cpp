#include "calendar/WKCalendarEventDef.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "calendar/WKCalendarEvent.h"
#include "calendar/WKVYRCalendarMgr.h"
#include "calendar/WKZoneCache.h"
#include "common/Mutex.h"
#include "common/WKArchive.h"
#include "common/WKDateTime.h"
#include "common/WKTimeZone.h"
#include "common/logMessage.h"
#include "flow/WKEventRecord.h"

const WKRuntimeClass WKCalendarEventDef::runtimeClass = {
    "WKCalendarEventDef", &WKEventDef::runtimeClass, &WKCreatePersistent<WKCalendarEventDef>};
const char* const WKCalendarEventDef::kGeneratorType = "CalendarTime_v1";

namespace {

const WKRuntimeClassInit g_registration(&WKCalendarEventDef::runtimeClass);
const char* const kSource = "WKCalendarEventDef";

struct TagCounter {
    Mutex lock;
    int64_t value = 0;
};

TagCounter& tagCounter() {
    static TagCounter counter;
    return counter;
}

const int64_t kDay = 86400;

// The daemon's own offset from UTC at an instant, as the local-time
// conversions of the process see it (the scale the schedule is computed in).
int64_t serverOffsetAt(int64_t at) {
    time_t t = static_cast<time_t>(at);
    return WKTimeZone::getTimeZone()->getOffset(&t);
}

// The zone an event names: "Server" for the daemon's own, else a zone ICU
// knows. Not usable when the event names none, or one ICU does not know:
// such a name must not pass for GMT, the offsets given with the event serve.
struct EventZone {
    bool usable = false;
    bool server = false;
    std::shared_ptr<const icu::TimeZone> zone;

    int64_t offsetAt(int64_t at) const { return WKZoneCache::offsetAt(*zone, at); }
};

EventZone eventZone(const std::string& name, const char* op) {
    EventZone result;
    if (name.empty()) {
        logMessage(kSource, 8, "%s: Time Zone Not Set", op);
        return result;
    }
    if (name == "Server") {
        result.usable = true;
        result.server = true;
        return result;
    }
    result.zone = WKZoneCache::instance().get(name);
    if (result.zone == nullptr) {
        logMessage(kSource, 7, "%s: Client or Server TZ is NULL", op);
        logMessage(kSource, 4,
                   "%s: the time zone <%s> is not known; the offsets given with the event are "
                   "used",
                   op, name.c_str());
        return result;
    }
    result.usable = true;
    return result;
}

// A zone offset in seconds that came with an event. Anything but a whole
// number within a day counts as none: a wrapped or huge value would move the
// schedule arbitrarily far.
bool readOffset(const std::string& text, int64_t& out) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    long long value = strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < -kDay || value > kDay) {
        return false;
    }
    out = value;
    return true;
}

// The instant at which a zone's wall clock reads `wall` (wall-clock seconds
// counted as if they were UTC). The zone's offsets a day before and after
// give the candidates, so a change of offset of any size (Lord Howe moves by
// half an hour) is taken as the zone has it. A time the clocks skip is the
// instant as far after the change; a time they pass twice is the first.
template <class OffsetAt>
int64_t instantOfWall(int64_t wall, const OffsetAt& offsetAt) {
    int64_t early = wall - offsetAt(wall - kDay);
    int64_t late = wall - offsetAt(wall + kDay);
    bool earlyFits = early + offsetAt(early) == wall;
    bool lateFits = late + offsetAt(late) == wall;
    if (earlyFits && lateFits) {
        return std::min(early, late);
    }
    if (earlyFits || lateFits) {
        return earlyFits ? early : late;
    }
    return std::max(early, late);
}

}  // namespace

WKCalendarEventDef::WKCalendarEventDef() : m_tag(newTag()) {}

WKCalendarEventDef::WKCalendarEventDef(const WKTimeInstance& instance) : m_tag(newTag()) {
    m_timeInstance = instance;
    setCalendarAttributes();
}

WKCalendarEventDef::WKCalendarEventDef(const WKCalendarEventDef& other)
    : WKEventDef(other),
      m_timeInstance(other.m_timeInstance),
      m_tag(other.m_tag),
      m_tzOffset(other.m_tzOffset) {
    setCalendarAttributes();
}

WKCalendarEventDef& WKCalendarEventDef::operator=(const WKCalendarEventDef& other) {
    if (this != &other) {
        WKEventDef::operator=(other);
        m_timeInstance = other.m_timeInstance;
        m_tag = other.m_tag;
        m_tzOffset = other.m_tzOffset;
        setCalendarAttributes();
    }
    return *this;
}

const WKRuntimeClass* WKCalendarEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

int64_t WKCalendarEventDef::newTag() {
    TagCounter& counter = tagCounter();
    MutexGuard guard(counter.lock);
    return ++counter.value;
}

void WKCalendarEventDef::setTag(int64_t tag) {
    m_tag = tag;
    TagCounter& counter = tagCounter();
    MutexGuard guard(counter.lock);
    if (counter.value < tag) {
        counter.value = tag;
    }
}

void WKCalendarEventDef::setCalendarAttributes() {
    setAttribute("CalExpr", m_timeInstance.getCalendarExpression());
    setAttribute("CalDesc", m_timeInstance.getCalendarDescription());
    setAttribute("CalCreationTime", m_timeInstance.getCalendarCreationTime());
}

void WKCalendarEventDef::getDefinition(std::string& definition) const {
    definition = m_timeInstance.toString();
}

std::string WKCalendarEventDef::getDescription() const {
    std::string expression = m_timeInstance.getExprString();
    std::string user = "@" + m_timeInstance.getUser();
    size_t colon = expression.find(':');
    if (colon == std::string::npos) {
        return "Time event " + expression + user;
    }
    return "Time event " + expression.substr(0, colon) + user + ":" + expression.substr(colon + 1);
}

bool WKCalendarEventDef::equals(const WKEventDef* other) const {
    if (other == nullptr || other->getGeneratorType() != getGeneratorType()) {
        return false;
    }
    const auto* calendar = dynamic_cast<const WKCalendarEventDef*>(other);
    return calendar != nullptr && calendar->m_tag == m_tag;
}

bool WKCalendarEventDef::matches(const WKEventDef* other) const {
    logMessage(kSource, 9, "WKCalendarEventDef: matches ");
    if (other == nullptr || other->getGeneratorType() != getGeneratorType()) {
        return false;
    }
    const auto* calendar = dynamic_cast<const WKCalendarEventDef*>(other);
    if (calendar == nullptr) {
        return false;
    }
    std::string theirs = calendar->m_timeInstance.getExprString();
    std::string mine = m_timeInstance.getExprString();
    logMessage(kSource, 9, "WKCalendarEventDef: checking expressions %s and %s", theirs.c_str(),
               mine.c_str());
    if (theirs == mine) {
        return true;
    }
    size_t plus = theirs.find('+');
    if (plus != std::string::npos && mine.find('+') == std::string::npos) {
        std::string withoutZone = theirs.substr(0, plus);
        logMessage(kSource, 9, "WKCalendarEventDef: checking expressions without TZ %s",
                   withoutZone.c_str());
        return withoutZone == mine;
    }
    return false;
}

Ref<WKEvent> WKCalendarEventDef::createEvent() {
    return new WKCalendarEvent(Ref<WKEventDef>(this));
}

Ref<WKEventDef> WKCalendarEventDef::clone() const {
    auto* copy = new WKCalendarEventDef(*this);
    copy->m_tag = newTag();
    return copy;
}

std::string WKCalendarEventDef::getTimeRangeText() const {
    int64_t shifted = adjustToClientTime(time(nullptr));
    int year = WKVYRCalendarMgr::timeToDayKey(static_cast<time_t>(shifted)) / 10000;
    return std::string("from now") + " to 12/31/" + std::to_string(year + 1);
}

bool WKCalendarEventDef::isExpired() const {
    // Asking resets and evaluates the schedule, as the timer thread would.
    auto* self = const_cast<WKCalendarEventDef*>(this);
    self->resetNextEvent();
    self->checkEvent(time(nullptr), false);
    return self->getNextEvent() <= 0;
}

Ref<WKEvent> WKCalendarEventDef::checkEvent(int64_t now, bool count) {
    const char* const op = "WKCalendarEventDef::checkEvent";
    logMessage(kSource, 10, "%s: Checking Tag: <%lld>", op, static_cast<long long>(m_tag));
    if (m_tzOffset == -1) {
        m_tzOffset = 0;
        std::string client = getAttribute("ClientTZoffset");
        std::string server = getAttribute("ServerTZoffset");
        int64_t clientOffset = 0;
        int64_t serverOffset = 0;
        if (readOffset(client, clientOffset) && readOffset(server, serverOffset)) {
            m_tzOffset = serverOffset - clientOffset;
        } else if (!client.empty() && !server.empty()) {
            logMessage(kSource, 4,
                       "%s: the zone offsets <%s> and <%s> are not both offsets "
                       "within a day; none is applied",
                       op, client.c_str(), server.c_str());
        }
    }
    int64_t shifted = adjustToClientTime(now);
    int hhmm = WKVYRCalendarMgr::timeToTimeKey(static_cast<time_t>(shifted));
    int today = WKVYRCalendarMgr::timeToDayKey(static_cast<time_t>(shifted));
    bool updated = false;
    bool due = m_timeInstance.checkAndUpdate(shifted, hhmm, today, count, updated);
    logMessage(kSource, 10, "%s: Last Event=%lld, Next Event=%lld", op,
               static_cast<long long>(m_timeInstance.getLastEvent()),
               static_cast<long long>(m_timeInstance.getNextEvent()));
    if (updated) {
        updateTimeAttributes();
    }
    if (due) {
        logMessage(kSource, 10, "%s: Creating event, Tag: <%lld>", op,
                   static_cast<long long>(m_tag));
        return createEvent();
    }
    logMessage(kSource, 10, "%s: Not creating event, Tag: <%lld>", op,
               static_cast<long long>(m_tag));
    return Ref<WKEvent>();
}

void WKCalendarEventDef::updateTimeAttributes() {
    int64_t last = getLastEventServerTime();
    int64_t next = getNextEventServerTime();
    std::string submissionText = getAttribute("SubmissionTime");
    int64_t submission = submissionText.empty() ? -1 : atoll(submissionText.c_str());
    setAttribute("LastTimeEvent", last <= 0 || last < submission
                                      ? std::string("null")
                                      : WKDateTime(static_cast<time_t>(last)).toString());
    setAttribute("NextTimeEvent", hasNextEvent() && next > 0
                                      ? WKDateTime(static_cast<time_t>(next)).toString()
                                      : std::string("null"));
}

int64_t WKCalendarEventDef::fallbackAdjustment(bool toServer) const {
    return (m_tzOffset == -1 ? 0 : m_tzOffset) * (toServer ? 1 : -1);
}

int64_t WKCalendarEventDef::getAdjustAmount(bool toServer) const {
    const char* const op = "WKCalendarEventDef::getAdjustAmount";
    int64_t now = time(nullptr);
    int64_t shifted = adjustToClientTime(now);
    int64_t amount = toServer ? adjustToServerTime(shifted) - shifted : shifted - now;
    logMessage(kSource, 8, "%s: Adjustment Amount = %lld seconds", op,
               static_cast<long long>(amount));
    return amount;
}

// Both directions take each zone's offset at the instant converted, not at
// the moment of the call: an occurrence after a change of daylight saving
// falls at the zone's real offset then, whatever the size of the change.
int64_t WKCalendarEventDef::adjustToClientTime(int64_t serverTime) const {
    const char* const op = "WKCalendarEventDef::adjustToClientTime";
    logMessage(kSource, 8, "%s: entered", op);
    EventZone zone = eventZone(m_timeInstance.getTimeZone(), op);
    if (!zone.usable) {
        return serverTime + fallbackAdjustment(false);
    }
    if (zone.server) {
        // The daemon's own clock: no conversion, so the hour a daylight-saving
        // change passes twice is not moved to its first pass.
        return serverTime;
    }
    int64_t clientOffset = zone.offsetAt(serverTime);
    logMessage(kSource, 8, "%s: Client Offset=%lld", op, static_cast<long long>(clientOffset));
    return instantOfWall(serverTime + clientOffset, serverOffsetAt);
}

int64_t WKCalendarEventDef::adjustToServerTime(int64_t clientTime) const {
    const char* const op = "WKCalendarEventDef::adjustToServerTime";
    logMessage(kSource, 8, "%s: entered", op);
    if (clientTime == -1) {
        return -1;
    }
    EventZone zone = eventZone(m_timeInstance.getTimeZone(), op);
    if (!zone.usable) {
        return clientTime + fallbackAdjustment(true);
    }
    if (zone.server) {
        return clientTime;
    }
    int64_t wall = clientTime + serverOffsetAt(clientTime);
    return instantOfWall(wall, [&zone](int64_t at) { return zone.offsetAt(at); });
}

void WKCalendarEventDef::WriteObject(WKArchive& ar) {
    logMessage(kSource, 8, "WKCalendarEventDef::WriteObject(): Entered ...");
    ar << "<WKCalendarEventDef>";
    WKEventDef::WriteObject(ar);
    ar << m_timeInstance;
    ar << static_cast<long>(m_tag);
    ar << "</WKCalendarEventDef>";
    logMessage(kSource, 8, "WKCalendarEventDef::WriteObject(): Leaving ...");
}

void WKCalendarEventDef::ReadObject(WKArchive& ar) {
    logMessage(kSource, 8, "WKCalendarEventDef::ReadObject(): Entered ...");
    verifyClassTag(ar, "WKCalendarEventDef", true, 6054);
    WKEventDef::ReadObject(ar);
    if (getAttribute("TimeZone").empty()) {
        setAttribute("TimeZone", WKTimeZone::getTimeZone()->toString());
        setAttribute("ServerTZoffset", "-1");
    }
    ar >> m_timeInstance;
    if (ar.getVersion() >= 5.4 - 1e-9) {
        long tag = 0;
        ar >> tag;
        setTag(tag);
    }
    verifyClassTag(ar, "WKCalendarEventDef", false, 6055);
    setCalendarAttributes();
    logMessage(kSource, 8, "WKCalendarEventDef::ReadObject(): Leaving ...");
}
