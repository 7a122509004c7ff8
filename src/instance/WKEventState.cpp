/*
 * Writes and reads the events a work item waits for as tagged archive records, the reader taking
 * the fields in the same order as the writer puts them. The received mark stands before the event
 * because it tells the reader whether an event follows.
 */
#include "instance/WKEventState.h"

#include "common/WKArchive.h"
#include "common/logMessage.h"

namespace {
const char* const kSource = "WKEventState";
}  // namespace

WKArchive& operator<<(WKArchive& ar, const WKEventState& state) {
    logMessage(kSource, 9, "WKArchive<<WKEventState&: entered");
    // The flag is read once: the event written is the one it announces.
    const bool received = state.m_received;
    ar << "<WKEventState>";
    ar << state.m_subscriptionId << received;
    ar << state.m_eventDef;
    if (received) {
        ar << state.m_event;
    }
    ar << "</WKEventState>";
    logMessage(kSource, 9, "WKArchive<<WKEventState&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, WKEventState& state) {
    logMessage(kSource, 9, "WKArchive>>WKEventState&: entered");
    if (!ar.verifyNextString("<WKEventState>")) {
        ar.failContainerTag(6042, "WKArchive>>WKEventState&: Begin not found, exited");
    }
    ar >> state.m_subscriptionId >> state.m_received;
    ar >> state.m_eventDef;
    if (state.m_received) {
        ar >> state.m_event;
    }
    if (!ar.verifyNextString("</WKEventState>")) {
        ar.failContainerTag(6043, "WKArchive>>WKEventState&: failed to verify sentinal, exited");
    }
    logMessage(kSource, 9, "WKArchive>>WKEventState&: Finished");
    return ar;
}

WKArchive& operator<<(WKArchive& ar, const WKEventStateListPtr& events) {
    static const WKEventStateList kNone;
    // A null list goes out through the shared empty one, so null and empty give the same record
    // and both read back as null.
    ar << (events != nullptr ? *events : kNone);
    return ar;
}

WKArchive& operator>>(WKArchive& ar, WKEventStateListPtr& events) {
    // Filled apart from the caller's pointer, so that a read that throws leaves the old list in
    // place.
    auto read = std::make_unique<WKEventStateList>();
    ar >> *read;
    // An item that waits for nothing has no list at all.
    events = read->empty() ? nullptr : std::move(read);
    return ar;
}
