/*
 * Turns a file condition into events. A poll enters through checkEvent, which resolves the
 * variables in the path, lists the matching files in name order and, with m_mutex held, passes the
 * listing to the check for the condition's type. The arrival, size and age checks compare it with
 * m_fileStates and update that map, so that a later poll knows what has been reported; the exist
 * checks keep no state. An arrival condition needs a first look, by startWatching or by the first
 * poll, before it can report anything. evaluate answers for one file without touching the states.
 */
#include "trigger/WKFileEventDef.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>

#include "common/WKArchive.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "flow/WKEventRecord.h"
#include "flow/WKVariableMgr.h"
#include "trigger/WKFileAgent.h"
#include "trigger/WKFileEvent.h"

const WKRuntimeClass WKFileEventDef::runtimeClass = {"WKFileEventDef", &WKEventDef::runtimeClass,
                                                     &WKCreatePersistent<WKFileEventDef>};
const char* const WKFileEventDef::kGeneratorType = "FileAgent_v1.0";

namespace {
const WKRuntimeClassInit g_registration(&WKFileEventDef::runtimeClass);
const char* const kSource = "WKFileEventDef";

// Guards g_lastId, which all definitions in the process share. ReadObject takes it while holding
// m_mutex, so nothing that runs under it may take an m_mutex.
Mutex g_idLock;
int64_t g_lastId = 0;

// The arrival states that are no time.
const int64_t kMissing = 1;
// Set by checkArrival and replaced by the poll time once the arrival is reported. An arrival state
// above 2 is a time.
const int64_t kArrived = 2;
// The size and age state of a file not yet reported.
const int64_t kNotReported = 1;

// A setting that cannot be read counts as false.
bool readBool(const WKBoolSetting& setting) {
    bool value = false;
    return setting.read(value) && value;
}

// A name that would break the trigger variables it becomes: ";" separates
// assignments, and control characters are refused as values.
bool isUnsafeFileName(const std::string& file) {
    for (char c : file) {
        // The cast is needed because iscntrl is undefined for negative values other than EOF, and
        // a byte from 0x80 up, as in a UTF-8 name, is negative where char is signed.
        if (c == ';' || iscntrl(static_cast<unsigned char>(c))) {
            return true;
        }
    }
    return false;
}
}  // namespace

int64_t WKFileEventDef::newId() {
    MutexGuard guard(g_idLock);
    return ++g_lastId;
}

// Raises the counter to an id read from an archive so that newId does not hand it out again: with
// the last id 5, taking 12 makes the next new id 13, while taking 3 changes nothing.
void WKFileEventDef::takeId(int64_t id) {
    MutexGuard guard(g_idLock);
    if (id > g_lastId) {
        g_lastId = id;
    }
}

WKFileEventDef::WKFileEventDef() : m_id(newId()) {}

WKFileEventDef::WKFileEventDef(const WKFileExpression& expression)
    : m_expression(expression), m_id(newId()) {}

// m_firstCheck is true again in the copy, so a copied arrival condition first notes the files
// present before it reports any.
WKFileEventDef::WKFileEventDef(const WKFileEventDef& other)
    : WKEventDef(other), m_expression(other.m_expression), m_id(other.m_id) {}

WKFileEventDef& WKFileEventDef::operator=(const WKFileEventDef& other) {
    if (this != &other) {
        WKEventDef::operator=(other);
        m_expression = other.m_expression;
        m_id = other.m_id;
    }
    return *this;
}

const WKRuntimeClass* WKFileEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

// True for not-exist conditions as well: they have the type kExist too and differ in the operator.
bool WKFileEventDef::isRepeatable() const {
    return m_expression.getType() == WKFileExpression::kExist;
}

void WKFileEventDef::getDefinition(std::string& definition) const {
    definition = m_expression.getText();
}

// Compares what is watched, not which definition it is: two definitions made from the same
// expression match but are not equal, because their ids differ. A null pointer fails the cast and
// gives false.
bool WKFileEventDef::matches(const WKEventDef* other) const {
    const auto* file = dynamic_cast<const WKFileEventDef*>(other);
    return file != nullptr && other->getGeneratorType() == getGeneratorType() &&
           file->m_expression == m_expression;
}

bool WKFileEventDef::equals(const WKEventDef* other) const {
    // matches must run first, since it proves the type that the static_cast relies on.
    return matches(other) && static_cast<const WKFileEventDef*>(other)->m_id == m_id;
}

std::string WKFileEventDef::getDescription() const {
    return "File " + m_expression.getText();
}

Ref<WKEvent> WKFileEventDef::createEvent() {
    return new WKFileEvent(Ref<WKEventDef>(this));
}

Ref<WKEventDef> WKFileEventDef::clone() const {
    Ref<WKFileEventDef> copy(new WKFileEventDef(*this));
    // The copy constructor carried the id over; without a new one the clone would be equal to its
    // source.
    copy->m_id = newId();
    return copy;
}

std::map<std::string, int64_t> WKFileEventDef::getFileStates() const {
    // Held while the map is copied, so that a poll on another thread cannot change it halfway.
    MutexGuard guard(m_mutex);
    return m_fileStates;
}

// Archive.

void WKFileEventDef::WriteObject(WKArchive& ar) {
    // ReadObject reads the parts back in exactly this order: base part, expression text, states,
    // id. A change here needs a matching version test there.
    ar << "<WKFileEventDef>";
    WKEventDef::WriteObject(ar);
    ar << m_expression.getText();
    {
        MutexGuard guard(m_mutex);
        // int64_t can be a different type from long long (it is long on 64-bit Linux), so the map
        // is converted to the type that ReadObject extracts.
        std::map<std::string, long long> states(m_fileStates.begin(), m_fileStates.end());
        ar << states;
    }
    ar << static_cast<long long>(m_id);
    ar << "</WKFileEventDef>";
}

// Accepts three layouts by archive version: three numbers up to 5.0, the map of states above that,
// and the map followed by the id from 5.4. An archive of version 5.2, for example, leaves the id
// that the constructor drew.
void WKFileEventDef::ReadObject(WKArchive& ar) {
    WKEventRecord::verifyTag(ar, "WKFileEventDef", true, 6079);
    double version = ar.getVersion();
    WKEventDef::ReadObject(ar);
    std::string text;
    ar >> text;
    m_expression.parse(text);
    {
        MutexGuard guard(m_mutex);
        if (version <= 5.0) {
            // The older form kept the state of the one path as written.
            long long first = 0;
            long long state = 0;
            long long third = 0;
            // All three numbers must be read to bring the archive to the closing tag, though only
            // the second is used.
            ar >> first >> state >> third;
            m_fileStates.clear();
            // 1 and 2 are markers and not times, so they leave the map empty.
            if (state > 2) {
                m_fileStates[m_expression.getPath()] = state;
            }
        } else {
            std::map<std::string, long long> states;
            ar >> states;
            m_fileStates.clear();
            for (const auto& state : states) {
                m_fileStates[state.first] = state.second;
            }
            if (version >= 5.4) {
                long long id = 0;
                ar >> id;
                m_id = id;
                // Without this, newId could later give the same id to another definition.
                takeId(id);
            }
        }
    }
    WKEventRecord::verifyTag(ar, "WKFileEventDef", false, 6080);
}

// The checks.

bool WKFileEventDef::substituteVariables(std::string& path) const {
    static const char* const kFn = "WKFileEventDef::substituteVariables";
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::list<std::string> missing;
    // Kept apart from path, which stays as it was when the method returns false.
    std::string result;
    const std::string& written = m_expression.getPath();
    if (variables->substituteVariables(getContext(), written, result, missing, written, false,
                                       false, false) != WKVariableMgr::kResolved) {
        logMessage(kSource, 7, "%s: Did not substitute all the variables in file %s", kFn,
                   result.c_str());
        for (const std::string& name : missing) {
            logMessage(kSource, 7, "%s: Missing variable is |%s|", kFn, name.c_str());
        }
        // A missing variable ends the attempt unless the variable manager lets it count as empty;
        // then the text in result is used as the path.
        if (!variables->isDefaultValueEmpty()) {
            return false;
        }
        logMessage(kSource, 7,
                   "%s: After replace non-substitutable variables with empty value, the finally "
                   "substituted string is %s.",
                   kFn, result.c_str());
    }
    path = result;
    logMessage(kSource, 9, "%s: fileName: <%s>", kFn, path.c_str());
    return true;
}

// A file that is not there is an ordinary result: ENOENT, or ENOTDIR when a parent is no folder,
// gives exists false with time 1 and size 0. Other errors, such as a folder without search
// permission, throw, so that a file that cannot be examined is not taken for a missing one.
WKFileEventDef::FileStat WKFileEventDef::getFileStat_(const std::string& host,
                                                      const std::string& file) const {
    if (!host.empty()) {
        throw WKFileException(14009, 3, __LINE__, kSource) << host;
    }
    FileStat result;
    struct stat info {};
    if (stat(file.c_str(), &info) == 0) {
        result.exists = true;
        result.size = static_cast<int64_t>(info.st_size);
        // Age counts from the last change of the content. The other conditions use st_ctime, which
        // a change of mode or owner moves too.
        result.time =
            m_expression.getType() == WKFileExpression::kAge ? info.st_mtime : info.st_ctime;
        return result;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return result;
    }
    logMessage(kSource, 7, "%s: error stat on file: <%s> errorNo: <%d> msg: %m",
               "WKFileEventDef::getFileStat_", file.c_str(), errno);
    throw WKFileException(14007, 3, __LINE__, kSource) << file;
}

// The result points into own or into listings and lasts no longer than that object. Entries added
// to the map later do not move it.
const std::list<std::string>* WKFileEventDef::listFiles(const std::string& path,
                                                        std::list<std::string>& own,
                                                        Listings* listings) const {
    // In name order, whoever asks: the checks walk their states alongside.
    if (listings == nullptr) {
        if (!WKFile::findfiles(path, own)) {
            return nullptr;
        }
        own.sort();
        return &own;
    }
    auto known = listings->find(path);
    if (known == listings->end()) {
        std::pair<bool, std::list<std::string>> listing;
        // A failed listing is stored too, with first false, so the next definition with this path
        // gets null without trying the folder again.
        listing.first = WKFile::findfiles(path, listing.second);
        listing.second.sort();
        known = listings->emplace(path, std::move(listing)).first;
    }
    return known->second.first ? &known->second.second : nullptr;
}

// Gives a null Ref for a refused name, so callers test the result before they append it. The
// checks that keep states update them before calling this, so a refused file counts as reported
// like any other.
Ref<WKEvent> WKFileEventDef::createEvent(const std::string& file, time_t time) {
    if (isUnsafeFileName(file)) {
        logMessage(kSource, 4,
                   "WKFileEventDef::createEvent: %s#%ld: a file whose name holds \";\" or a "
                   "control character gives no event",
                   m_expression.getText().c_str(), static_cast<long>(m_id));
        return Ref<WKEvent>();
    }
    Ref<WKEvent> event = createEvent();
    if (event == nullptr) {
        return event;
    }
    event->setRuntimeInfo("Trigger file is: " + file);
    event->setProperty("TriggerFile", file);
    if (auto* fileEvent = dynamic_cast<WKFileEvent*>(event.get())) {
        fileEvent->setFileTime(WKDateTime(time));
    }
    logMessage(kSource, 9, "WKFileEventDef::createEvent: for %s#%ld, file %s, time %ld",
               m_expression.getText().c_str(), static_cast<long>(m_id), file.c_str(),
               static_cast<long>(time));
    return event;
}

// Variables and listing are dealt with before the lock is taken, so a slow folder does not hold up
// an archive write. When a check throws, the events appended so far stay in the list and their
// files are already marked as reported.
void WKFileEventDef::checkEvent(std::list<Ref<WKEvent>>& events, Listings* listings) {
    static const char* const kFn = "WKFileEventDef::checkEvent";
    logMessage(kSource, 9, "%s: %s#%ld, entered", kFn, m_expression.getText().c_str(),
               static_cast<long>(m_id));
    if (!m_expression.isValid()) {
        return;
    }
    std::string path;
    if (!substituteVariables(path)) {
        logMessage(kSource, 7, "%s: failed to subst var", kFn);
        return;
    }
    std::list<std::string> own;
    const std::list<std::string>* listed = listFiles(path, own, listings);
    // Leaves the states untouched. Taken for an empty listing, a folder that cannot be read would
    // satisfy a not-exist condition and turn the known files of an arrival condition into missing
    // ones.
    if (listed == nullptr) {
        return;
    }
    const std::list<std::string>& found = *listed;
    MutexGuard guard(m_mutex);
    int type = m_expression.getType();
    int op = m_expression.getOperator();
    // The operator tells the two exist conditions apart. An arrival condition with kOpNot matches
    // no branch and gives no events.
    if (type == WKFileExpression::kExist && op == WKFileExpression::kOpNot) {
        checkNotExist(found, path, events);
    } else if (type == WKFileExpression::kExist && op == WKFileExpression::kOpEmpty) {
        checkExist(found, events);
    } else if (type == WKFileExpression::kArrival && op != WKFileExpression::kOpNot) {
        checkArrival(found, events);
    } else if (type == WKFileExpression::kAge) {
        checkAge(found, events);
    } else if (type == WKFileExpression::kSize) {
        checkSize(found, events);
    } else {
        return;
    }
    logMessage(kSource, 9, "%s: finished. got %d events", kFn, static_cast<int>(events.size()));
}

void WKFileEventDef::checkExist(const std::list<std::string>& found,
                                std::list<Ref<WKEvent>>& events) {
    // No state is asked, so a file present at three polls gives three events.
    for (const std::string& file : found) {
        logMessage(kSource, 9, "%s: %s", "WKFileEventDef::checkExist", file.c_str());
        Ref<WKEvent> event = createEvent(file, time(nullptr));
        if (event != nullptr) {
            events.push_back(event);
        }
    }
}

void WKFileEventDef::checkNotExist(const std::list<std::string>& found, const std::string& path,
                                   std::list<Ref<WKEvent>>& events) {
    if (!found.empty()) {
        return;
    }
    logMessage(kSource, 9, "%s: valid", "WKFileEventDef::checkNotExist");
    // There is no file to name, so the event carries the substituted path itself, with any pattern
    // in it.
    Ref<WKEvent> event = createEvent(path, time(nullptr));
    if (event != nullptr) {
        events.push_back(event);
    }
}

void WKFileEventDef::noteFilesPresent(const std::list<std::string>& found, time_t now) {
    m_firstCheck = false;
    m_fileStates.clear();
    for (const std::string& file : found) {
        // A time, and so neither marker: the walk in checkArrival sees a known file and reports
        // nothing.
        m_fileStates[file] = now;
    }
}

void WKFileEventDef::startWatching() {
    if (m_expression.getType() != WKFileExpression::kArrival ||
        m_expression.getOperator() == WKFileExpression::kOpNot || !m_expression.isValid()) {
        return;
    }
    {
        MutexGuard guard(m_mutex);
        // Spares the listing when the files are already noted. The lock is released again while
        // the folder is read.
        if (!m_firstCheck) {
            return;
        }
    }
    std::string path;
    std::list<std::string> own;
    if (!substituteVariables(path) || listFiles(path, own) == nullptr) {
        return;
    }
    MutexGuard guard(m_mutex);
    // Asked again because a poll may have noted the files during the listing; writing this listing
    // over its states could swallow an arrival.
    if (m_firstCheck) {
        logMessage(kSource, 9, "%s: %s#%ld, %d files there", "WKFileEventDef::startWatching",
                   m_expression.getText().c_str(), static_cast<long>(m_id),
                   static_cast<int>(own.size()));
        noteFilesPresent(own, time(nullptr));
    }
}

void WKFileEventDef::checkArrival(const std::list<std::string>& found,
                                  std::list<Ref<WKEvent>>& events) {
    time_t now = time(nullptr);
    if (m_firstCheck) {
        // What is there when watching begins has not arrived.
        noteFilesPresent(found, now);
        return;
    }
    // One walk over the states and the sorted listing together: a new file,
    // or one that had gone, has arrived; a known file no longer listed has
    // gone.
    const std::list<std::string>& sorted = found;
    auto state = m_fileStates.begin();
    // Needs the listing in the map's order, which listFiles provides. With states a and c and the
    // listing a, b: a matches and both sides advance; b sorts before c and is added as arrived;
    // the listing ends and c becomes missing. If c is listed at the next poll, it turns from
    // missing to arrived.
    for (auto file = sorted.begin(); file != sorted.end() || state != m_fileStates.end();) {
        if (file != sorted.end() && (state == m_fileStates.end() || *file < state->first)) {
            // The new entry goes in just before state, which stays valid and still points to the
            // next known file.
            m_fileStates.emplace_hint(state, *file, kArrived);
            ++file;
        } else if (file == sorted.end() || state->first < *file) {
            // An arrived mark found here is left from a poll in which getFileStat_ threw before
            // the reporting loop. It is kept, so the event is still made even if the file has gone
            // since.
            if (state->second != kMissing && state->second != kArrived) {
                state->second = kMissing;
            }
            ++state;
        } else {
            if (state->second == kMissing) {
                state->second = kArrived;
            }
            ++state;
            ++file;
        }
    }
    if (WKFileAgent::useTimestamp()) {
        // A file rewritten in place since the last poll has arrived again.
        long sensitivity = WKFileAgent::sensitivity();
        for (const std::string& file : found) {
            FileStat stat = getFileStat_(m_expression.getHost(), file);
            // With a sensitivity of 60, a file changed 45 seconds ago is marked and one changed 60
            // seconds ago is not. A file the walk has marked already just gets the same mark and
            // still gives one event.
            if (stat.exists && stat.time != 1 && now - stat.time < sensitivity) {
                m_fileStates[file] = kArrived;
            }
        }
    }
    for (auto& state : m_fileStates) {
        if (state.second != kArrived) {
            continue;
        }
        logMessage(kSource, 9, "%s: new arrival %s", "WKFileEventDef::checkArrival",
                   state.first.c_str());
        // Makes the file a known one, so the walk does not report it again unless it goes and
        // comes back.
        state.second = now;
        Ref<WKEvent> event = createEvent(state.first, now);
        if (event != nullptr) {
            events.push_back(event);
        }
    }
}

// Rebuilds the map from the listing: states a=500 and b=700 with the listing a, c become a=500 and
// c=1. b is forgotten, so it can be reported afresh if it returns.
void WKFileEventDef::synchronizeStates(const std::list<std::string>& found) {
    std::map<std::string, int64_t> states;
    for (const std::string& file : found) {
        auto known = m_fileStates.find(file);
        states[file] = known == m_fileStates.end() ? kNotReported : known->second;
    }
    m_fileStates.swap(states);
}

void WKFileEventDef::checkSize(const std::list<std::string>& found,
                               std::list<Ref<WKEvent>>& events) {
    static const char* const kFn = "WKFileEventDef::checkSize";
    synchronizeStates(found);
    for (auto& state : m_fileStates) {
        logMessage(kSource, 9, "%s: %s", kFn, state.first.c_str());
        FileStat stat = getFileStat_(m_expression.getHost(), state.first);
        logMessage(kSource, 9, "%s: currentEventFileTime %ld, fileTime %ld, size %lld", kFn,
                   static_cast<long>(state.second), static_cast<long>(stat.time),
                   static_cast<long long>(stat.size));
        bool update = readBool(WKSettings::QN_FILE_SIZE_EVENT_UPDATE);
        // Without the update setting, one event is made for as long as the file stays listed. With
        // it, a file reported at status change time 1000 is passed over while that time stays 1000
        // and compared again once it is 1060.
        bool duplicate =
            !stat.exists || (update ? state.second == stat.time : state.second != kNotReported);
        if (duplicate) {
            logMessage(kSource, 9, "%s: duplicate", kFn);
            continue;
        }
        // The state is left alone, so a file that does not satisfy the condition yet is compared
        // again at the next poll.
        if (!m_expression.compare(stat.size)) {
            continue;
        }
        state.second = stat.time;
        Ref<WKEvent> event = createEvent(state.first, stat.time);
        if (event != nullptr) {
            events.push_back(event);
        }
    }
}

int WKFileEventDef::minutesSince(time_t then) {
    long seconds = static_cast<long>(time(nullptr) - then);
    // A modification time in the future counts as no age at all.
    return seconds < 0 ? 0 : static_cast<int>(seconds / 60);
}

void WKFileEventDef::checkAge(const std::list<std::string>& found,
                              std::list<Ref<WKEvent>>& events) {
    static const char* const kFn = "WKFileEventDef::checkAge";
    synchronizeStates(found);
    for (auto& state : m_fileStates) {
        logMessage(kSource, 9, "%s: %s", kFn, state.first.c_str());
        FileStat stat = getFileStat_(m_expression.getHost(), state.first);
        logMessage(kSource, 9, "%s: currentEventFileTime %ld, fileTime %ld", kFn,
                   static_cast<long>(state.second), static_cast<long>(stat.time));
        if (!stat.exists) {
            logMessage(kSource, 9, "%s: the file %s does not exist.", kFn, state.first.c_str());
            continue;
        }
        // Unless events may repeat, there is one for each modification time: a file reported with
        // time 1000 is passed over until a write moves that time, and its age then starts anew.
        // With the setting on, every poll at which the condition holds gives an event.
        if (!readBool(WKSettings::QN_FILE_AGE_EVENT_REPEATABLE) && state.second == stat.time) {
            logMessage(kSource, 9, "%s: duplicate", kFn);
            continue;
        }
        int minutes = minutesSince(stat.time);
        logMessage(kSource, 9, "%s: nTimeSpanInMinutes %d", kFn, minutes);
        if (m_expression.compare(minutes)) {
            state.second = stat.time;
            Ref<WKEvent> event = createEvent(state.first, stat.time);
            if (event != nullptr) {
                events.push_back(event);
            }
        }
    }
}

// Works from the file system as it is now, without m_mutex or the states. A host part makes
// getFileStat_ throw and so gives false for every type.
bool WKFileEventDef::evaluate(const std::string& file) {
    FileStat stat;
    try {
        stat = getFileStat_(m_expression.getHost(), file);
    } catch (const WKException&) {
        return false;
    }
    switch (m_expression.getType()) {
        case WKFileExpression::kExist: {
            if (m_expression.getOperator() == WKFileExpression::kOpEmpty) {
                return stat.exists;
            }
            if (m_expression.getOperator() != WKFileExpression::kOpNot) {
                return false;
            }
            std::string path;
            std::list<std::string> own;
            const std::list<std::string>* found = nullptr;
            // The file argument does not decide here: the event may carry a pattern, which stat
            // would not expand, so the path is resolved and listed afresh.
            return substituteVariables(path) && (found = listFiles(path, own)) != nullptr &&
                   found->empty();
        }
        case WKFileExpression::kArrival:
            // An arrival holds for as long as the file is there.
            return stat.exists;
        case WKFileExpression::kAge:
            return stat.exists && m_expression.compare(minutesSince(stat.time));
        case WKFileExpression::kSize:
            return stat.exists && m_expression.compare(stat.size);
        default:
            return false;
    }
}
