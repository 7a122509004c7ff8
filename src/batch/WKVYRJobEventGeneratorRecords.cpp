// The follower's records to job events.
#include <pwd.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "batch/WKVYRJobEventGenerator.h"
#include "batchlib/events/eventRec.h"
#include "common/logMessage.h"
#include "daemon/WKGenericDaemon.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEventDef.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKInstanceDirectory.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKVYRJobEventGenerator";
// The helpers elementsOf and isJobsOwnNew log under this name too, so their lines read as steps of
// the record being converted.
const char* const kFn = "WKVYRJobEventGenerator::eventRecToJobEvents";
const char* const kExitFn = "processExitStatus";

// Status bits of a JOB_STATUS record.
const int kPend = 0x1;
// One record may carry several of these bits at once, so they are tested with & and never compared
// as a whole.
const int kPsusp = 0x2;
const int kRun = 0x4;
const int kSsusp = 0x8;
const int kUsusp = 0x10;
const int kExit = 0x20;
const int kDone = 0x40;
const int kPDone = 0x80;
const int kPErr = 0x100;
const int kWait = 0x200;
const int kUnknown = 0x10000;

// An event made of the record, with the record's time: the filters see it
// before it is published, and the exception handlers among them record a
// run's start and end by when the batch system saw them, however late the
// record is read.
Ref<WKEvent> ofRecord(const eventRec& record, WKJobEvent* event) {
    event->setRecordTime(record.eventTime);
    return Ref<WKEvent>(event);
}

// Takes two numbers even where the pattern has one conversion: the surplus argument is ignored,
// which is how the callers with " idx <" at the end pass a 0. Text beyond 127 characters is cut.
std::string format(const char* pattern, int a, int b) {
    char text[128];
    snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// The first index at or above from of the indexes base, base + step, ...
int64_t firstAtOrAbove(int64_t base, int64_t step, int64_t from) {
    if (from <= base) {
        return base;
    }
    // Rounds the distance up to whole steps. With base 1, step 3 and from 5 this is 1 + (4 + 2) /
    // 3 * 3 = 7, the first of 1, 4, 7 that is not below 5. The step must be positive.
    return base + (from - base + step - 1) / step * step;
}

// The array elements a record stands for: idx itself, or the indexes of every
// range that the job's own index range also holds, ranges in order and
// indexes ascending. The ranges come from the batch system's log and may name
// far more indexes than the job has (1-2147483647): each is walked only where
// it meets the job's range, by the larger of the two steps, so that the work
// stays within the job's size. A range whose step is not positive would never
// end: it is skipped with a log line.
std::vector<int> elementsOf(int idx, const indexRangeList& ranges, const std::string& jobRange) {
    // -1 is the one value that sends the reader to the ranges; every other idx, 0 included, names
    // a single element and is not checked against the job's range.
    if (idx != -1) {
        return {idx};
    }
    std::vector<int> elements;
    // The range starts out empty (last below first), and the number of values read decides below
    // which of these defaults stay.
    int64_t jobFirst = 0;
    int64_t jobLast = -1;
    int64_t jobStep = 1;
    int read = WKJobInstance::readIndexRange(jobRange, jobFirst, jobLast, jobStep);
    // The step is checked only when it was read. Further down it is a divisor and the loop's
    // increment, so zero or less must not get past here.
    if (read < 1 || (read == 3 && jobStep <= 0)) {
        logMessage(kSource, 7, "%s: no index range of the job, the record's ranges name nothing",
                   kFn);
        return elements;
    }
    // A lone index is a range of one element: 5 becomes 5-5.
    if (read == 1) {
        jobLast = jobFirst;
    }
    if (read < 3) {
        jobStep = 1;
    }
    for (int r = 0; r < ranges.indexRangeCnt; ++r) {
        // Held in 64 bits so that stepping past a last index of 2147483647 ends the loop instead
        // of overflowing.
        int64_t first = ranges.indexRangeStart[r];
        int64_t last = ranges.indexRangeEnd[r];
        int64_t step = ranges.indexRangeStep[r];
        if (step <= 0) {
            logMessage(kSource, 4, "%s: index range %d-%d with step %d skipped", kFn,
                       static_cast<int>(first), static_cast<int>(last), static_cast<int>(step));
            continue;
        }
        // The overlap of both ranges. When they do not meet, low is above high and the loop below
        // does not run.
        int64_t low = std::max(first, jobFirst);
        int64_t high = std::min(last, jobLast);
        // Walk the sparser of the two, keep the indexes the other holds too.
        bool byRecord = step >= jobStep;
        // Job 1-100 step 1 against record 1-2147483647 step 10: the record is the sparser, so the
        // walk is 1, 11, ... 91, ten rounds in place of millions.
        int64_t base = byRecord ? first : jobFirst;
        int64_t by = byRecord ? step : jobStep;
        int64_t otherBase = byRecord ? jobFirst : first;
        int64_t otherStep = byRecord ? jobStep : step;
        // Job 1-100 step 3 against record 2-20 step 2: the job's range is walked from 4, the first
        // of its indexes not below 2, giving 4, 7, 10, 13, 16, 19. The record holds the even ones,
        // so 4, 10 and 16 are kept.
        for (int64_t i = firstAtOrAbove(base, by, low); i <= high; i += by) {
            // i is at least low, and low is not below either start, so the difference is never
            // negative and the remainder test is exact.
            if ((i - otherBase) % otherStep == 0) {
                elements.push_back(static_cast<int>(i));
            }
        }
    }
    return elements;
}

std::string rangesText(const indexRangeList& ranges) {
    std::string text;
    for (int r = 0; r < ranges.indexRangeCnt; ++r) {
        char part[64];
        // Three ints with their blanks take at most 36 characters, so the part always fits.
        snprintf(part, sizeof part, " %d %d %d", ranges.indexRangeStart[r], ranges.indexRangeEnd[r],
                 ranges.indexRangeStep[r]);
        text += part;
    }
    return text;
}

std::string statusWords(int status) {
    static const std::pair<int, const char*> kWords[] = {
        {kPend, "<PEND>"},   {kPsusp, "<PSUSP>"}, {kRun, "<RUN>"},      {kSsusp, "<SSUSP>"},
        {kUsusp, "<USUSP>"}, {kExit, "<EXIT>"},   {kDone, "<DONE>"},    {kPDone, "<PDONE>"},
        {kPErr, "<PERR>"},   {kWait, "<WAIT>"},   {kUnknown, "<UNKWN>"}};
    std::string words;
    for (const auto& word : kWords) {
        // Words come in the table's order, and a bit the table lacks leaves no trace: 0x60 gives
        // "<EXIT><DONE>", and a status of 0 gives an empty text.
        if ((status & word.first) != 0) {
            words += word.second;
        }
    }
    return words;
}

std::string beforeLastColon(const std::string& text) {
    // "a:b:c" gives "a:b". A text without a colon comes back whole, so calling this repeatedly
    // stops at the first part and never yields an empty text from one.
    size_t colon = text.rfind(':');
    return colon == std::string::npos ? text : text.substr(0, colon);
}

}  // namespace

std::list<std::string>::iterator WKVYRJobEventGenerator::findKillRequeueJob(
    const std::string& jobName) {
    // Gives the first entry of the name, or end(). A name can be listed several times, once for
    // each KILLREQUEUE record, and erasing the result takes away just one of them.
    return std::find(m_killRequeueJobList.begin(), m_killRequeueJobList.end(), jobName);
}

void WKVYRJobEventGenerator::offer(const Ref<WKEvent>& event, const std::string& jobName,
                                   std::list<Ref<WKEvent>>& events) {
    // A rejected event leaves the list as it was. An accepted one gets its source first and is in
    // the list before checkProxyEvent is handed both.
    if (!passedFilters(event)) {
        return;
    }
    setEventSource(event, jobName);
    events.push_back(event);
    checkProxyEvent(events, event);
}

// Decides whether a New record belongs to the flow job whose name it bears. A name that no job
// holds passes at once; otherwise the batch user must match, and then the batch id must not
// compete with the one the job already has.
bool WKVYRJobEventGenerator::isJobsOwnNew(const jobNewRec& record, const std::string& jobName) {
    Ref<WKFlowInstance> instance = WKInstanceDirectory::get().getInstance(
        static_cast<long>(WKEventDef::getInstanceId(jobName)));
    WKJobInstanceInfo* info =
        instance == nullptr ? nullptr : instance->findJobInfoByNameRecursive(jobName);
    if (info == nullptr || info->m_jobInstance == nullptr) {
        // A name no flow's job holds (a batch job a flow waits for by name):
        // whoever submits it is the one the flow waits for.
        return true;
    }
    const Ref<WKJobInstance>& job = info->m_jobInstance;
    const std::string account = WKFlowUtils::getJobUserName(jobName, job->getOwner());
    // The field has a fixed size, and strnlen keeps the read inside it even when no terminator is
    // there.
    const std::string batchUser(record.userName, strnlen(record.userName, sizeof record.userName));
    bool byItsAccount = !account.empty() && batchUser == account;
    // A daemon that does not run as root also accepts batch jobs of the account it runs as itself.
    // An empty job account never matches directly, so it too depends on this second comparison.
    if (!byItsAccount && geteuid() != 0) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        char buffer[4096];
        // found->pw_name points into buffer, so the comparison has to happen inside this block. A
        // failed lookup or an unknown user id leaves the answer false.
        byItsAccount = getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 &&
                       found != nullptr && batchUser == found->pw_name;
    }
    if (!byItsAccount) {
        logMessage(kSource, 4,
                   "%s: batch job %d of user %s is named %s, a job of %s: not that job, dropped",
                   kFn, record.jobId, batchUser.c_str(), jobName.c_str(), account.c_str());
        return false;
    }
    // A batch job after the one the job already runs as is not its New: a
    // job is submitted again only once its run has ended. A replay at
    // start-up is the instance's to sort out, and an array's elements run
    // again as batch jobs of their own.
    const bool array = record.jobName != nullptr && strchr(record.jobName, '[') != nullptr;
    const int held = job->getJobId();
    // With 812 held, another New of 812 passes, since it is the same batch job read again, while
    // one of 815 is dropped. A held id of 0 or less means there is nothing to compete with.
    if (!array && held > 0 && held != record.jobId && !instance->isRecovering()) {
        logMessage(kSource, 4,
                   "%s: batch job %d is named %s, which already runs as batch job %d: dropped", kFn,
                   record.jobId, jobName.c_str(), held);
        return false;
    }
    return true;
}

std::vector<int> WKVYRJobEventGenerator::recordElements(const std::string& jobName, int idx,
                                                        const indexRangeList& ranges) {
    // A single element needs no bounds, which spares the look into the instance directory.
    if (idx != -1) {
        return {idx};
    }
    // The job's own index range bounds the record's: its flow instance holds it.
    std::string jobRange = WKInstanceDirectory::get().jobRangeIndexList(
        static_cast<long>(WKEventDef::getInstanceId(jobName)), jobName);
    return elementsOf(idx, ranges, jobRange);
}

// Turns one record into events added to the list. An accepted New ties the batch id to the job's
// name through addJob; the later kinds of record carry the id alone and get the name back with
// getJobName. The result does not say whether events were made: it is true when
// m_killRequeueJobList was changed.
bool WKVYRJobEventGenerator::eventRecToJobEvents(eventRec* record,
                                                 std::list<Ref<WKEvent>>& events) {
    if (record == nullptr) {
        return false;
    }
    std::string description;
    bool listChanged = false;
    switch (record->type) {
        case EVENT_JOB_NEW: {
            const jobNewRec& rec = record->eventLog.jobNewRec;
            std::string name = rec.jobName == nullptr ? std::string() : rec.jobName;
            // An array's record has its index list in the name: "sim[1-10]" becomes "sim". Without
            // a bracket find gives npos and the name stays whole.
            name = name.substr(0, name.find('['));
            description = "EVENT_JOB_NEW" + format(" jobId <%d> idx <%d>", rec.jobId, rec.idx);
            // The order matters: ownership is looked up only for a registered name, and a record
            // that fails either test never reaches addJob, so its id is not tied to the name here.
            if (isJobRegistered(name) && isJobsOwnNew(rec, name)) {
                logMessage(kSource, 9, "%s: Creating JobNew Event with name %s", kFn, name.c_str());
                // addJob follows whether or not the filters let this event through, because later
                // records of the batch job need the name in either case.
                offer(ofRecord(*record, new WKJobEvent(name, WKJobEventDef::New, "vyr", rec.jobId,
                                                       0, 0, rec.idx, 0.0, 0.0, 0.0)),
                      name, events);
                // A line that cannot be journalled yet waits for room; the
                // position stays before this record until it is written, so
                // that a restart meanwhile reads the record again.
                (void)addJob(rec.jobId, name);
            }
            break;
        }
        case EVENT_JOB_START: {
            const jobStartRec& rec = record->eventLog.jobStartRec;
            std::string name = getJobName(rec.jobId);
            description = "EVENT_JOB_START" + format(" jobId <%d> idx <%d>", rec.jobId, rec.idx);
            if (isJobRegistered(name)) {
                logMessage(kSource, 9, "%s: Creating JobStart Event with name %s", kFn,
                           name.c_str());
                Ref<WKEvent> start;
                // A start without a host is still a start: the event is made, only without the
                // host argument.
                if (rec.numExHosts < 1 || rec.execHosts == nullptr) {
                    logMessage(kSource, 10,
                               "%s: could not get the execution host to create the event", kFn);
                    start =
                        ofRecord(*record, new WKJobEvent(name, WKJobEventDef::Start, "vyr",
                                                         rec.jobId, 0, 0, rec.idx, 0.0, 0.0, 0.0));
                } else {
                    // Of several execution hosts the event names the first.
                    start = ofRecord(
                        *record, new WKJobEvent(name, WKJobEventDef::Start, "vyr", rec.jobId, 0, 0,
                                                rec.idx, 0.0, 0.0, 0.0, rec.execHosts[0]));
                    logMessage(kSource, 10, "%s: got execution host %s", kFn, rec.execHosts[0]);
                }
                offer(start, name, events);
            }
            break;
        }
        case EVENT_JOB_STATUS: {
            const jobStatusRec& rec = record->eventLog.jobStatusRec;
            std::string name = getJobName(rec.jobId);
            if (rec.idx != -1) {
                description =
                    "EVENT_JOB_STATUS" + format(" jobId <%d> idx <%d>", rec.jobId, rec.idx);
            } else {
                description = format("EVENT_JOB_STATUS jobId <%d> idx <", rec.jobId, 0) +
                              rangesText(rec.arrayIndex) + " >";
            }
            // Leaving here skips the status words, so the closing log line of an unregistered job
            // shows only its ids.
            if (!isJobRegistered(name)) {
                break;
            }
            logMessage(kSource, 9, "%s: name %s", kFn, name.c_str());
            description += " status " + statusWords(rec.jStatus);
            // The EXIT, done and PERR tests are separate and not alternatives: unless a break
            // leaves the case, the record goes on to the next test.
            if ((rec.jStatus & kExit) != 0) {
                int code = getExitCode(rec.exitStatus);
                auto killed = findKillRequeueJob(name);
                // The exit that a KILLREQUEUE signal causes is not the job's end. The entry noted
                // for the signal is used up by it, so a second exit 130 of the same job is
                // reported unless another signal was noted. The break also skips the done and PERR
                // tests.
                if (code == 130 && killed != m_killRequeueJobList.end()) {
                    logMessage(kSource, 9, "%s: Ignore exit 130 event for KillRequeued job <%s>",
                               kFn, name.c_str());
                    m_killRequeueJobList.erase(killed);
                    listChanged = true;
                    break;
                }
                if (code == 0) {
                    logMessage(kSource, 7,
                               "%s: job exit event with status 0. job <%s>, exitInfo <%d>, "
                               "reason <%d>",
                               kFn, name.c_str(), rec.exitInfo, rec.reason);
                    // Turns the 0 into 130 so that the test for exit status 0 below does not drop
                    // the record. The kill-requeue list was consulted before this, so no entry is
                    // used up here.
                    if (rec.exitInfo == 8 || rec.exitInfo == 9) {
                        code = 130;
                        logMessage(kSource, 9,
                                   "%s: set exit status to 130 for job killed by vqkill -r <%s>",
                                   kFn, name.c_str());
                    }
                }
                long long instanceId = WKEventDef::getInstanceId(name);
                // Three answers: no value when the flow instance is not found, otherwise whether
                // the job had an execution host.
                std::optional<bool> hadHost =
                    WKInstanceDirectory::get().jobHasExecHost(static_cast<long>(instanceId), name);
                if (!hadHost.has_value()) {
                    logMessage(kSource, 9, "Flow instance [%d] not found",
                               static_cast<int>(instanceId));
                    break;
                }
                // An exit with code 0 is passed on only when the job never had a host and the 0x10
                // bit of reason is clear. With a host and exitInfo 0 it is dropped; with exitInfo
                // 8 the code is 130 by now and it is reported.
                if (code == 0 && (*hadHost || (rec.reason & 0x10) != 0)) {
                    logMessage(kSource, 7, "exit status = 0, jobExit event ignored for %s",
                               name.c_str());
                    break;
                }
                processExitStatus(name, *record, code, events);
            }
            // The flag picks which record counts as the success. With it set, 0x40 (DONE) counts
            // and 0xC0 (DONE and PDONE) does not; with it clear it is the other way round. So the
            // two stages of one end are not both reported.
            bool done = m_jobStatDone
                            ? (rec.jStatus & kDone) != 0 && (rec.jStatus & (kPDone | kPErr)) == 0
                            : (rec.jStatus & kPDone) != 0;
            if (done) {
                std::vector<int> elements = recordElements(name, rec.idx, rec.arrayIndex);
                // The variable files of all elements are dealt with before the first event goes to
                // the filters or into the list.
                for (int element : elements) {
                    processVarFile(name, element);
                }
                Ref<WKEvent> end;
                // End is made only for a record of one element. Then elements holds exactly that
                // one, so the loop below adds End at most once; for ranges end stays null.
                if (rec.idx != -1) {
                    logMessage(kSource, 9, "%s: Creating JobEnd Event with name %s", kFn,
                               name.c_str());
                    end = ofRecord(*record, new WKJobEvent(name, WKJobEventDef::End, "vyr"));
                }
                logMessage(kSource, 9, "%s: Creating JobDone Event with name %s", kFn,
                           name.c_str());
                int exitStatus = rec.exitStatus == 0 ? 0 : getExitCode(rec.exitStatus);
                for (int element : elements) {
                    Ref<WKEvent> doneEvent =
                        ofRecord(*record, new WKJobEvent(name, WKJobEventDef::Done, "vyr",
                                                         rec.jobId, rec.jStatus, exitStatus,
                                                         element, rec.cpuTime, 0.0, 0.0));
                    // Both results are taken before either is tested, so a rejected End does not
                    // keep Done from the filters, which may record what they see.
                    // checkExitCondition is asked only when both have passed.
                    bool endPassed = end == nullptr || passedFilters(end);
                    bool donePassed = passedFilters(doneEvent);
                    if (!endPassed || !donePassed ||
                        !checkExitCondition(name, rec, events, kDoneMode)) {
                        continue;
                    }
                    setEventSource(doneEvent, name);
                    // Done goes to the front and End to the back, so Done is ahead of its End and
                    // of whatever the list held before. Elements 1, 2, 3 of a range therefore end
                    // up as 3, 2, 1.
                    events.push_front(doneEvent);
                    checkProxyEvent(events, doneEvent);
                    if (end != nullptr) {
                        setEventSource(end, name);
                        events.push_back(end);
                        checkProxyEvent(events, end);
                    }
                }
            }
            // Reported as exit code 1, whatever exit status the record carries. When m_jobStatDone
            // is set, the job's end was already decided by DONE and this stage is passed over.
            if ((rec.jStatus & kPErr) != 0 && !m_jobStatDone) {
                processExitStatus(name, *record, 1, events);
            }
            break;
        }
        // Makes no event; the kind is only named in the log line at the end.
        case EVENT_JOB_FINISH:
            description = "EVENT_JOB_FINISH";
            break;
        case EVENT_JOB_SIGNAL: {
            const jobSignalRec& rec = record->eventLog.jobSignalRec;
            std::string name = getJobName(rec.jobId);
            std::string symbol = rec.signalSymbol == nullptr ? std::string() : rec.signalSymbol;
            if (rec.idx != -1) {
                description = "EVENT_JOB_SIGNAL" +
                              format(" jobId <%d> idx <%d>", rec.jobId, rec.idx) +
                              " signal symbol <" + symbol + ">";
            } else {
                description = format("EVENT_JOB_SIGNAL jobId <%d> idx <", rec.jobId, 0) +
                              rangesText(rec.arrayIndex) + " > signal symbol <" + symbol + ">";
            }
            if (!isJobRegistered(name)) {
                break;
            }
            if (symbol == "KILLREQUEUE") {
                logMessage(kSource, 9, "%s: KILLREQUEUE signal for <%s>", kFn, name.c_str());
                // Remembered until a JOB_STATUS record with exit code 130 arrives for the name.
                // The signal event below is made all the same.
                m_killRequeueJobList.push_back(name);
                listChanged = true;
            }
            logMessage(kSource, 9, "%s: Creating JobSignal Event with name %s", kFn, name.c_str());
            // One event for each element, appended in the order of recordElements. Ranges that
            // miss the job's own range give none.
            for (int element : recordElements(name, rec.idx, rec.arrayIndex)) {
                offer(ofRecord(*record, new WKJobEvent(name, WKJobEventDef::Signal, "vyr",
                                                       rec.jobId, 0, 0, element, 0.0, 0.0, 0.0)),
                      name, events);
            }
            break;
        }
        case EVENT_JOB_REQUEUE: {
            const requeueRec& rec = record->eventLog.requeueRec;
            std::string name = getJobName(rec.jobId);
            description = "EVENT_JOB_REQUEUE" + format(" jobId <%d> idx <%d>", rec.jobId, rec.idx);
            logMessage(kSource, 9, "%s: requeue record of job <%s>", kFn, name.c_str());
            if (isJobRegistered(name)) {
                logMessage(kSource, 9, "%s: Creating JobRequeue Event with name %s", kFn,
                           name.c_str());
                // This event carries only the name: the batch id and the element of the record are
                // not handed on.
                offer(ofRecord(*record, new WKJobEvent(name, WKJobEventDef::Requeue, "vyr")), name,
                      events);
            }
            break;
        }
        case EVENT_JOB_EXT_MSG: {
            const jobExtMsgRec& rec = record->eventLog.jobExtMsgRec;
            std::string name = getJobName(rec.jobId);
            description = "EVENT_JOB_EXT_MSG" + format(" jobId <%d> idx <%d>", rec.jobId, rec.idx);
            // isJobRegistered is not asked for this kind of record. Instead a name without a
            // colon, as well as a message index outside 4 to 7, ends the case before any variable
            // is touched.
            if (rec.msgIdx < 4 || rec.msgIdx > 7 || name.find(':') == std::string::npos) {
                break;
            }
            std::string prefix = beforeLastColon(name);
            std::string scope;
            switch (rec.msgIdx) {
                case 4:
                    scope = prefix;
                    break;
                case 5:
                    break;
                case 6: {
                    std::string parent = beforeLastColon(prefix);
                    // Goes up one level more, but not above a name with two colons. "7:u:f:s:j"
                    // has the parent "7:u:f" and uses it; for "7:u:f:j" the parent would be "7:u",
                    // with one colon, so the prefix "7:u:f" stays.
                    scope = std::count(parent.begin(), parent.end(), ':') >= 2 ? parent : prefix;
                    break;
                }
                default:
                    if (rec.idx == 0) {
                        scope = name;
                    } else {
                        // The element's number replaces what follows the last percent sign:
                        // "7:u:f:j%2" with idx 3 gives "7:u:f:j[3]". Without a percent sign the
                        // number is added to the whole name.
                        size_t percent = name.rfind('%');
                        scope = (percent == std::string::npos ? name : name.substr(0, percent)) +
                                "[" + std::to_string(rec.idx) + "]";
                    }
                    break;
            }
            std::string text = rec.desc == nullptr ? std::string() : rec.desc;
            WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
            // One equals sign anywhere makes the whole text an assignment; a text without one is
            // taken as names to remove. The outcome of either call is not looked at.
            if (text.find('=') != std::string::npos) {
                logMessage(kSource, 7, "%s: set vars: %s", kFn, text.c_str());
                (void)variables->addAndStoreVariables(scope, text, WKUser());
            } else {
                logMessage(kSource, 7, "%s: remove vars: %s", kFn, text.c_str());
                (void)variables->removeAndEraseVariables(scope, text, WKUser());
            }
            break;
        }
        default:
            description = "Unsensed event";
            break;
    }
    // Every path through the switch ends here, including those that dropped the record, so the log
    // shows each record that was read.
    logMessage(kSource, 10, "%s: %s", kFn, description.c_str());
    return listChanged;
}

void WKVYRJobEventGenerator::processExitStatus(const std::string& jobName, const eventRec& record,
                                               int exitCode, std::list<Ref<WKEvent>>& events) {
    // Reads the status part of the record without looking at its type, so callers must pass a
    // JOB_STATUS record. The code comes from them, as the PERR case gives 1 in place of the
    // record's own status.
    const jobStatusRec& rec = record.eventLog.jobStatusRec;
    std::vector<int> elements = recordElements(jobName, rec.idx, rec.arrayIndex);
    for (int element : elements) {
        processVarFile(jobName, element);
    }
    Ref<WKEvent> end;
    if (rec.idx != -1) {
        logMessage(kSource, 9, "%s: Creating JobEnd Event with name %s", kExitFn, jobName.c_str());
        end = ofRecord(record, new WKJobEvent(jobName, WKJobEventDef::End, "vyr"));
    }
    logMessage(kSource, 9, "%s: Creating JobExit Event with name %s, exitStatus: <%d>", kExitFn,
               jobName.c_str(), exitCode);
    // The counterpart of the Done loop, with the same order: both events past the filters, then
    // checkExitCondition, then Exit to the front and End to the back.
    for (int element : elements) {
        Ref<WKEvent> exitEvent =
            ofRecord(record, new WKJobEvent(jobName, WKJobEventDef::Exit, "vyr", rec.jobId,
                                            rec.jStatus, exitCode, element, rec.cpuTime, 0.0, 0.0));
        bool endPassed = end == nullptr || passedFilters(end);
        bool exitPassed = passedFilters(exitEvent);
        if (!endPassed || !exitPassed || !checkExitCondition(jobName, rec, events, kExitMode)) {
            // Skips this element only; the others of the range are still tried.
            continue;
        }
        setEventSource(exitEvent, jobName);
        events.push_front(exitEvent);
        checkProxyEvent(events, exitEvent);
        if (end != nullptr) {
            setEventSource(end, jobName);
            events.push_back(end);
            checkProxyEvent(events, end);
        }
    }
}
