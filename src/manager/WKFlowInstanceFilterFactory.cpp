/*
 * Builds the filter tree for a listing of flow instances from a text of key=value terms separated
 * by ";". makeFilter cuts out the terms and joins what _makeTerm returns from left to right; a
 * term that yields no filter discards the whole tree. Ranges are turned into a pair of times here,
 * the relative form by way of hoursBefore, so the clock is read once while parsing and not again
 * for each instance.
 */
#include "manager/WKFlowInstanceFilterFactory.h"

#include <climits>
#include <cstdlib>
#include <ctime>

#include "common/WKDateTime.h"
#include "common/logMessage.h"
#include "instance/WKFlowInstance.h"
#include "manager/WKAndFlowInstanceFilter.h"
#include "manager/WKNullFlowInstanceFilter.h"
#include "manager/WKRangeFlowInstanceFilter.h"
#include "manager/WKStateFlowInstanceFilter.h"
#include "manager/WKUserFlowInstanceFilter.h"

namespace {
const char* const kSource = "WKFlowInstanceFilter";

struct StateName {
    const char* name;
    int state;
};
// The names a client may write after "state=". A state missing from this table, such as
// WaitSuspended, cannot be asked for by name.
const StateName kStates[] = {
    {"Waiting", WKFlowState::Waiting}, {"Running", WKFlowState::Running},
    {"Done", WKFlowState::Done},       {"Exit", WKFlowState::Exit},
    {"Killed", WKFlowState::Killed},   {"Suspended", WKFlowState::Suspended},
};

// Leading decimal digits as strtoll reads them, held inside 64 bits.
long long leadingNumber(const std::string& text) {
    // Text without leading digits gives 0 and trailing text is ignored: "24h" is 24 and "abc" is
    // 0. Values too large for 64 bits stop at the limit.
    return std::strtoll(text.c_str(), nullptr, 10);
}

// now minus hours, computed in 64 bits and kept within what time_t holds.
time_t hoursBefore(time_t now, long long hours) {
    // The largest count of hours whose product with 3600 still fits 64 bits; without this bound
    // the multiplication below could overflow.
    const long long limit = LLONG_MAX / 3600;
    if (hours > limit) {
        hours = limit;
    } else if (hours < -limit) {
        hours = -limit;
    }
    long long seconds = hours * 3600;
    // The sum on the right cannot overflow because seconds is positive here. Testing before
    // subtracting matters, as signed overflow is undefined.
    if (seconds > 0 && static_cast<long long>(now) < LLONG_MIN + seconds) {
        return static_cast<time_t>(LLONG_MIN);
    }
    if (seconds < 0 && static_cast<long long>(now) > LLONG_MAX + seconds) {
        return static_cast<time_t>(LLONG_MAX);
    }
    // With now at 1000000 and 24 hours, seconds is 86400 and the result 913600.
    return static_cast<time_t>(static_cast<long long>(now) - seconds);
}
}  // namespace

std::unique_ptr<WKFlowInstanceFilter> WKFlowInstanceFilterFactory::makeFilter(
    const std::string& expression) const {
    logMessage(kSource, 7, "WKFlowInstanceFilterFactory::makeFilter: expr: %s", expression.c_str());
    if (expression.empty()) {
        // An empty expression is valid and gets a filter of its own, so that null can stand for a
        // bad expression.
        return std::make_unique<WKNullFlowInstanceFilter>();
    }
    std::unique_ptr<WKFlowInstanceFilter> accumulated;
    size_t start = 0;
    for (;;) {
        size_t end = expression.find(';', start);
        logMessage(kSource, 7, "WKFlowInstanceFilterFactory::makeFilter: end pos: %d",
                   end == std::string::npos ? -1 : static_cast<int>(end));
        bool last = end == std::string::npos;
        std::string term = expression.substr(start, last ? std::string::npos : end - start);
        logMessage(kSource, 7, "WKFlowInstanceFilterFactory::makeFilter: len: %d",
                   static_cast<int>(term.size()));
        logMessage(kSource, 7, "WKFlowInstanceFilterFactory::makeFilter: subexpr: %s",
                   term.c_str());
        std::unique_ptr<WKFlowInstanceFilter> filter = _makeTerm(term);
        // The filters accumulated so far are freed on this return.
        if (filter == nullptr) {
            return nullptr;
        }
        if (accumulated == nullptr) {
            accumulated = std::move(filter);
        } else {
            accumulated = std::make_unique<WKAndFlowInstanceFilter>(std::move(accumulated),
                                                                    std::move(filter));
        }
        if (last) {
            break;
        }
        start = end + 1;
        // One ";" at the end is accepted: nothing follows it, so no empty term is parsed. In
        // "state=Done;;" the second ";" does produce an empty term, and the result is null.
        if (start >= expression.size()) {
            break;
        }
    }
    return accumulated;
}

std::unique_ptr<WKFlowInstanceFilter> WKFlowInstanceFilterFactory::_makeTerm(
    const std::string& term) const {
    size_t equals = term.find('=');
    // A term needs a "=" and at least one character after it. An empty key passes this test but
    // matches no key below.
    if (equals == std::string::npos || equals + 1 == term.size()) {
        return nullptr;
    }
    std::string key = term.substr(0, equals);
    std::string value = term.substr(equals + 1);
    if (key == "state") {
        if (value == "all") {
            return std::make_unique<WKStateFlowInstanceFilter>();
        }
        for (const StateName& state : kStates) {
            // The comparison is case-sensitive, so "done" finds nothing and the term is refused.
            if (value == state.name) {
                return std::make_unique<WKStateFlowInstanceFilter>(state.state);
            }
        }
        return nullptr;
    }
    if (key == "user") {
        return std::make_unique<WKUserFlowInstanceFilter>(value, m_requester);
    }
    if (key == "range") {
        size_t dash = value.find('-');
        // Without a dash the value counts hours back from now: "range=24" covers the last day.
        if (dash == std::string::npos) {
            time_t now = WKDateTime::now().getTime();
            return std::make_unique<WKRangeFlowInstanceFilter>(
                hoursBefore(now, leadingNumber(value)), now);
        }
        // With a dash both ends are absolute times. "100-200" gives 100 and 200; an end left out
        // reads as 0, so "-200" runs from 0 to 200.
        time_t from = static_cast<time_t>(leadingNumber(value.substr(0, dash)));
        time_t to = static_cast<time_t>(leadingNumber(value.substr(dash + 1)));
        return std::make_unique<WKRangeFlowInstanceFilter>(from, to);
    }
    return nullptr;
}
