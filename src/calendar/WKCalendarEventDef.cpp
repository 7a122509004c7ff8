#include "calendar/WKCalendarEventDef.h"

#include <unicode/timezone.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>

#include "calendar/WKCalendarEvent.h"
#include "calendar/WKVYRCalendarMgr.h"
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

// ICU zones by name: making one is far dearer than asking it, and a zone's
// rules do not change while the daemon runs. Null for a name ICU does not
// know, which must not pass for GMT.
class ZoneCache {
  public:
    const icu::TimeZone* get(const std::string& name) {
        MutexGuard guard(m_lock);
        auto found = m_zones.find(name);
        if (found != m_zones.end()) {
            return found->second.get();
        }
        std::unique_ptr<icu::TimeZone> zone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
        if (zone != nullptr && *zone == icu::TimeZone::getUnknown()) {
            zone.reset();
        }
        const icu::TimeZone* result = zone.get();
        m_zones.emplace(name, std::move(zone));
        return result;
    }

  private:
    Mutex m_lock;
    std::map<std::string, std::unique_ptr<icu::TimeZone>> m_zones;
};

ZoneCache& zones() {
    static ZoneCache* cache = new ZoneCache();
    return *cache;
}

std::string idOf(const icu::TimeZone* zone) {
    icu::UnicodeString id;
    zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

// Whether the zone is in daylight-saving time at the real current moment.
bool inDaylightTime(const icu::TimeZone* zone) {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(ucal_getNow(), false, raw, dst, status);
    return U_SUCCESS(status) && dst != 0;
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
        if (!client.empty() && !server.empty()) {
            m_tzOffset = atol(server.c_str()) - atol(client.c_str());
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

int64_t WKCalendarEventDef::getAdjustAmount(bool toServer) const {
    const char* const op = "WKCalendarEventDef::getAdjustAmount";
    int64_t sign = toServer ? 1 : -1;
    int64_t fallback = (m_tzOffset == -1 ? 0 : m_tzOffset) * sign;
    std::string zoneName = m_timeInstance.getTimeZone();
    if (zoneName.empty()) {
        logMessage(kSource, 8, "%s: Time Zone Not Set", op);
        return fallback;
    }
    std::string serverText = WKTimeZone::getTimeZone()->toString();
    const icu::TimeZone* server = zones().get(serverText);
    const icu::TimeZone* client = zones().get(zoneName == "Server" ? serverText : zoneName);
    if (server == nullptr || client == nullptr) {
        // A zone ICU does not know would read as GMT: the fallback instead.
        logMessage(kSource, 7, "%s: Client or Server TZ is NULL", op);
        if (client == nullptr) {
            logMessage(kSource, 4,
                       "%s: the time zone <%s> is not known; the offsets given with "
                       "the event are used",
                       op, zoneName.c_str());
        }
        return fallback;
    }
    logMessage(kSource, 8, "%s: ServerTZ ID=%s, ClientTZ ID=%s", op, idOf(server).c_str(),
               idOf(client).c_str());
    int64_t serverOffset = server->getRawOffset();
    int64_t clientOffset = client->getRawOffset();
    int64_t difference = sign * (serverOffset - clientOffset);
    logMessage(kSource, 8, "%s: Server Offset=%lld, Client Offset=%lld, Difference=%lld", op,
               static_cast<long long>(serverOffset), static_cast<long long>(clientOffset),
               static_cast<long long>(difference));
    bool serverDst = inDaylightTime(server);
    bool clientDst = inDaylightTime(client);
    logMessage(kSource, 8, "%s: Server in DST=%s, Client in DST=%s", op,
               serverDst ? "true" : "false", clientDst ? "true" : "false");
    int64_t hour = 0;
    if (serverDst != clientDst) {
        if ((serverDst && toServer) || (clientDst && !toServer)) {
            hour = 3600000;
            logMessage(kSource, 8, "%s: Adding DST (%lld ms)", op, static_cast<long long>(hour));
        } else {
            hour = -3600000;
            logMessage(kSource, 8, "%s: Subtracting DST (%lld ms)", op,
                       static_cast<long long>(hour));
        }
    }
    int64_t amount = (difference + hour) / 1000;
    logMessage(kSource, 8, "%s: Adjustment Amount = %lld seconds", op,
               static_cast<long long>(amount));
    return amount;
}

int64_t WKCalendarEventDef::adjustToClientTime(int64_t serverTime) const {
    logMessage(kSource, 8, "%s: entered", "WKCalendarEventDef::adjustToClientTime");
    return serverTime + getAdjustAmount(false);
}

int64_t WKCalendarEventDef::adjustToServerTime(int64_t clientTime) const {
    logMessage(kSource, 8, "%s: entered", "WKCalendarEventDef::adjustToServerTime");
    if (clientTime == -1) {
        return -1;
    }
    return clientTime + getAdjustAmount(true);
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
