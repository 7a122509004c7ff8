/*
 * Keeps calendars and timer definitions in memory and counts event registrations by definition
 * text. addCalendar fills a table from key to expression, while makeTimeEventDef remembers what it
 * hands out so that timer and timers can find it again by a piece of its text. The generator is
 * separate: registerEvent raises a count per text and unregisterEvent lowers it. Each of the two
 * classes guards its tables with a mutex of its own.
 */
#include "support/engine/TimerCalendars.h"

namespace wktest {

namespace {
std::string textOf(const Ref<WKEventDef>& definition) {
    std::string text;
    definition->getDefinition(text);
    return text;
}
}  // namespace

bool TimeEventDef::equals(const WKEventDef* other) const {
    // The cast gives null for a null pointer as well as for another type, so both compare as
    // unequal.
    const auto* time = dynamic_cast<const TimeEventDef*>(other);
    return time != nullptr && time->m_text == m_text;
}

Ref<WKEvent> TimeEventDef::createEvent() {
    return new TimeEvent(Ref<WKEventDef>(this));
}

bool TimerCalendars::addCalendar(const std::string&, const std::string& expression,
                                 const std::string& key) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (refuse) {
        return false;
    }
    // A key that is already held gets the new expression, and the call still returns true.
    m_calendars[key] = expression;
    return true;
}

Ref<WKEventDef> TimerCalendars::makeTimeEventDef(const std::string& instanceText) {
    Ref<WKEventDef> made(new TimeEventDef(instanceText));
    std::lock_guard<std::mutex> guard(m_lock);
    m_made.push_back(made);
    return made;
}

void TimerCalendars::removeCalendar(const std::string& key) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calendars.erase(key);
}

std::map<std::string, std::string> TimerCalendars::held() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calendars;
}

Ref<WKEventDef> TimerCalendars::timer(const std::string& timeText) const {
    // The lock is taken inside timers; taking it here too would deadlock, as std::mutex is not
    // recursive.
    std::vector<Ref<WKEventDef>> found = timers(timeText);
    return found.empty() ? Ref<WKEventDef>() : found.back();
}

std::vector<Ref<WKEventDef>> TimerCalendars::timers(const std::string& timeText) const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<Ref<WKEventDef>> found;
    for (const Ref<WKEventDef>& made : m_made) {
        // An empty time text is found in every definition, so it selects them all.
        if (textOf(made).find(timeText) != std::string::npos) {
            found.push_back(made);
        }
    }
    return found;
}

void TimerCalendars::forgetMade() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_made.clear();
}

void TimeEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef) {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_counts[textOf(eventDef)];
}

void TimeEventGenerator::unregisterEvent(const Ref<WKEventDef>& eventDef) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string text = textOf(eventDef);
    // Unregistering an unknown text goes from 0 to -1 and is erased at once, so no count below 1
    // stays to lower the total.
    if (--m_counts[text] <= 0) {
        m_counts.erase(text);
    }
}

int TimeEventGenerator::registered(const std::string& text) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_counts.find(text);
    return found == m_counts.end() ? 0 : found->second;
}

int TimeEventGenerator::registeredTotal() const {
    std::lock_guard<std::mutex> guard(m_lock);
    int total = 0;
    for (const auto& entry : m_counts) {
        total += entry.second;
    }
    return total;
}

}  // namespace wktest
