/*
 * Answers questions about a job array's record and carries the record to and from an archive. The
 * waiting checks combine the state of the array's job instance with the record's own submitted
 * flag, while the counts and the failed indexes come from the element map. Reading follows the
 * order of writing exactly, branching to older layouts by the archive's version, and hands the
 * elements to the map in one step so that their tally is rebuilt. The submitted and to-submit
 * flags, the index text and the subscriptions are not archived, so a record just read has them at
 * their defaults.
 */
#include "instance/WKJobArrayInstanceInfo.h"

#include <cstdio>
#include <memory>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

// The job instance is used unchecked, so hasItem() must hold first. m_submitted is needed beside
// the state because an array already handed over can still read as Waiting.
bool WKJobArrayInstanceInfo::waitsToStart() const {
    int state = m_jobInstance->getState();
    return (state == WKJobState::Waiting || state == WKJobState::WaitSuspended) && !m_submitted;
}

// Narrower than waitsToStart(): WaitSuspended does not count, nor does a pending rerun or a hold.
// Each getter locks the job instance on its own, so the answer is one consistent view only while
// the controller's lock keeps changes out.
bool WKJobArrayInstanceInfo::waitsOnlyForEvents() const {
    return m_jobInstance->getState() == WKJobState::Waiting && !m_submitted &&
           !m_jobInstance->isRerunPending() && !m_jobInstance->isOnHold();
}

bool WKJobArrayInstanceInfo::readState(WKJobArrayState& state) const {
    if (m_jobInstance == nullptr) {
        return false;
    }
    // The element map keeps its tally as elements change state: the counts
    // cost the same for ten elements as for a hundred thousand.
    const WKJobStateTally& tally = m_mElements.tally();
    state.name = m_jobInstance->getName();
    state.total = static_cast<int>(m_mElements.size());
    state.running = tally.running();
    state.done = tally.done();
    state.exit = tally.exit();
    // This is the record's sum of exit codes, not the status code of the array's job instance.
    state.statusCode = m_statusCode;
    state.runBegan = m_jobInstance->getRunBegan();
    return true;
}

void WKJobArrayInstanceInfo::appendFailedElements(std::string& text) const {
    // The flag looks at this call's own indexes, not at the text passed in: with elements 2 and 5
    // failed, "x" becomes "x2,5".
    bool first = true;
    for (const auto& element : m_mElements) {
        if (element.second.hasFailed()) {
            if (!first) {
                text += ",";
            }
            text += std::to_string(element.first);
            first = false;
        }
    }
}

namespace {
const char* const kSource = "WKJobArrayInstanceInfo";
const char* const kBegin = "<WKJobArrayInstanceInfo>";
const char* const kEnd = "</WKJobArrayInstanceInfo>";

bool before(const WKArchive& ar, double version) {
    return WKUtils::compareDouble(ar.getVersion(), version) < 0;
}

// Before 10.12 an element was only its state.
void readStatesOnly(WKArchive& ar, WKJobArrayElementMap::Map& elements) {
    if (!ar.verifyNextString(WKArchive::kMapBegin)) {
        ar.failContainerTag(6010, "WKArchive>>map: <Map> not found");
    }
    int count = 0;
    ar >> count;
    for (int i = 0; i < count; ++i) {
        int index = 0;
        int state = 0;
        WKJobArrayElementInfo element;
        ar >> index >> state;
        // The element is still outside the record's map, so this assignment reaches no tally;
        // assign() counts it later. Exit code and times keep their defaults, and for a repeated
        // index emplace keeps the first entry.
        element.m_state = state;
        elements.emplace(index, element);
    }
    if (!ar.verifyNextString(WKArchive::kMapEnd)) {
        ar.failContainerTag(6011, "WKArchive>>map: Map sentinal not found");
    }
}

// Before 5.2 each range was a whole job array record, and the range itself
// followed the list: every range's job instance takes that index list.
void readRangeRecords(WKArchive& ar, std::list<Ref<WKJobInstance>>& ranges) {
    if (!ar.verifyNextString(WKArchive::kListBegin)) {
        ar.failContainerTag(6012, "WKArchive>>list: <List> not found");
    }
    int count = 0;
    ar >> count;
    std::list<std::unique_ptr<WKJobArrayInstanceInfo>> records;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<WKJobArrayInstanceInfo> nested;
        // Calls the record reader below, which checks the version again, so a nested record reads
        // its own ranges in this old layout too.
        ar >> nested;
        records.push_back(std::move(nested));
    }
    if (!ar.verifyNextString(WKArchive::kListEnd)) {
        ar.failContainerTag(6013, "WKArchive>>list: List sentinal not found");
    }
    int first = 0;
    int last = 0;
    int step = 0;
    ar >> first >> last >> step;
    char text[64];
    // First 1, last 10 and step 2 give "[1-10:2]", the form WKJobInstance::readIndexRange parses.
    // Three ints of at most 11 characters and the punctuation fit the buffer easily.
    snprintf(text, sizeof text, "[%d-%d:%d]", first, last, step);
    for (const auto& nested : records) {
        nested->m_jobInstance->setIndexList(text);
        // The Ref keeps the job instance alive when the nested records are destroyed at the end of
        // this function.
        ranges.push_back(nested->m_jobInstance);
    }
}

}  // namespace

WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<WKJobArrayInstanceInfo>& record) {
    logMessage(kSource, 9, "WKArchive<<WKJobArrayInstanceInfo*&: entered");
    if (record == nullptr) {
        // Thrown before the opening tag, so a null record leaves nothing in the archive.
        throw WKEngineException(2002, 3);
    }
    ar << kBegin;
    ar << record->m_jobInstance;
    ar << record->m_pEvents;
    // Just the plain map is written; the tally can be rebuilt from the states.
    ar << record->m_mElements.elements();
    ar << record->m_rangeJobInstances;
    ar << record->m_CombineType;
    ar << record->m_cpuUsage << record->m_memoryUsage << record->m_swapUsage;
    ar << record->m_statusCode;
    ar << kEnd;
    logMessage(kSource, 9, "WKArchive<<WKJobArrayInstanceInfo*&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, std::unique_ptr<WKJobArrayInstanceInfo>& record) {
    logMessage(kSource, 9, "WKArchive>>WKJobArrayInstanceInfo*&: entered");
    if (!ar.verifyNextString(kBegin)) {
        ar.failContainerTag(6038, "WKArchive>>WKJobArrayInstanceInfo*&: Begin not found, exited");
    }
    // The caller's pointer changes here, before the fields are read: a failure further down leaves
    // it on a partly filled record.
    record = std::make_unique<WKJobArrayInstanceInfo>();
    ar >> record->m_jobInstance;
    (void)record->m_jobInstance->getMetadataVariables();
    ar >> record->m_pEvents;
    WKJobArrayElementMap::Map elements;
    if (before(ar, 10.12)) {
        readStatesOnly(ar, elements);
    } else {
        ar >> elements;
    }
    // The elements pass through assign() so that each one is counted and tied to the record's
    // tally; later state changes depend on that tie.
    record->m_mElements.assign(std::move(elements));
    // Checked apart from the element layout: an archive older than 5.2 takes both old paths.
    if (before(ar, 5.2)) {
        readRangeRecords(ar, record->m_rangeJobInstances);
    } else {
        ar >> record->m_rangeJobInstances;
    }
    ar >> record->m_CombineType;
    ar >> record->m_cpuUsage >> record->m_memoryUsage >> record->m_swapUsage;
    ar >> record->m_statusCode;
    if (!ar.verifyNextString(kEnd)) {
        ar.failContainerTag(
            6039, "WKArchive>>WKJobArrayInstanceInfo*&: failed to verify sentinal, exited");
    }
    logMessage(kSource, 9, "WKArchive>>WKJobArrayInstanceInfo*&: Finished");
    return ar;
}
