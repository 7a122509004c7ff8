/*
 * Maps a return code, together with the request's name, to a catalogue message filled with the
 * request's own values. Both public lookups go through find, so they agree on which entry applies.
 * reason does not test for kAnswer, so isRefusal has to be asked first.
 */
#include "daemon/WKRefusalTexts.h"

#include <syslog.h>

#include "common/WKMsgMgr.h"
#include "daemon/WKInParams.h"

namespace {
// The codes every service answers the same way.
const WKRefusalTexts::Entry kShared[] = {
    {-1, 27001, {}, ""},     // an unexpected failure
    {2, 27002, {}, ""},      // a part of the daemon the request needs is missing
    {7, 7, {}, ""},          // the caller may not
    {22, 27003, {}, ""},     // a snapshot is in progress
    {16001, 27004, {}, ""},  // a parameter is missing
};

// With "a|b", a is tried first and wins even if its value is empty; b counts only if a is absent.
// After the last bar the length passed to substr is huge and is cut to the end of the text.
std::string valueOf(WKInParams& in, const std::string& alternatives) {
    size_t start = 0;
    for (;;) {
        const size_t bar = alternatives.find('|', start);
        const std::string name = alternatives.substr(start, bar - start);
        if (in.hasParam(name)) {
            std::string value;
            in.getParam(name, value);
            return value;
        }
        if (bar == std::string::npos) {
            return std::string();
        }
        start = bar + 1;
    }
}
}  // namespace

const WKRefusalTexts::Entry* WKRefusalTexts::find(int code, const std::string& request) const {
    // An entry for this very request wins wherever it stands in the table, so a general one is
    // only remembered until the loop ends. The service's own general entry in turn hides the
    // shared one.
    const Entry* general = nullptr;
    for (const Entry& entry : m_entries) {
        if (entry.code != code) {
            continue;
        }
        if (entry.request == request) {
            return &entry;
        }
        if (entry.request.empty()) {
            general = &entry;
        }
    }
    if (general != nullptr) {
        return general;
    }
    for (const Entry& entry : kShared) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

bool WKRefusalTexts::isRefusal(int code, const std::string& request) const {
    const Entry* entry = find(code, request);
    // A code without an entry counts as a refusal too, and reason still finds words for it.
    return code != 0 && (entry == nullptr || entry->message != kAnswer);
}

WKException WKRefusalTexts::reason(int code, const std::string& request, WKInParams& in) const {
    const Entry* entry = find(code, request);
    // Below 1000 the numbers of return codes and of messages mean different things.
    if (entry == nullptr && code >= 1000 && WKMsgMgr::getMsgMgr()->hasMessage(code)) {
        return WKException(code, LOG_ERR);
    }
    if (entry == nullptr) {
        WKException unnamed(kUnnamed, LOG_ERR);
        unnamed << code;
        return unnamed;
    }
    WKException named(entry->message, LOG_ERR);
    // The order of the values is the order in which the message's places are filled.
    for (const std::string& value : entry->values) {
        named << shown(valueOf(in, value));
    }
    return named;
}

std::string WKRefusalTexts::shown(const std::string& given) {
    if (given.find_first_not_of(" \t\r\n") != std::string::npos) {
        return given;
    }
    return "\"" + given + "\"";
}
