/*
 * Keeps the run-time data of one job, job array or index range, guarded by one lock per instance.
 * Rarely needed fields live in a separate Extras block that is made on demand; readers fall back
 * to a shared initial block. State changes go through changeStateLocked(), which keeps two
 * followers current: the tally of job states and the tally of failed items. Joining, leaving and
 * moving in those tallies happen under the same lock as the state, so their counts match it.
 * reset() turns an instance that has run into one waiting for its next run.
 */
#include "instance/WKJobInstance.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKRunOrder.h"
#include "common/logMessage.h"
#include "flow/WKEventDef.h"
#include "flow/WKJob.h"
#include "instance/WKItemStateTally.h"
#include "instance/WKJobStateTally.h"

namespace {
const char* const kSource = "WKJobInstance";

// Reads one decimal number as "%d" does: blanks, a sign, digits. Values
// beyond the 32-bit range are held at its ends.
bool readNumber(const std::string& text, size_t& at, int64_t& value) {
    // The cast matters: isspace and isdigit are undefined for negative char values other than EOF.
    while (at < text.size() && isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    size_t digits = at;
    int64_t magnitude = 0;
    while (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) {
        // Growth stops once the value passes INT_MAX, so the 64-bit number cannot overflow, yet
        // the remaining digits are still consumed. "99999999999" stops growing at 9999999999 and
        // is then held at 2147483647.
        if (magnitude <= INT_MAX) {
            magnitude = magnitude * 10 + (text[at] - '0');
        }
        ++at;
    }
    // Without a digit the value stays untouched, though the position has already moved past blanks
    // and a sign.
    if (at == digits) {
        return false;
    }
    value = negative ? -magnitude : magnitude;
    if (value > INT_MAX) {
        value = INT_MAX;
    } else if (value < INT_MIN) {
        value = INT_MIN;
    }
    return true;
}

// Moves on just when the character matches and skips no blanks: "[1- 5]" reads as a range, because
// readNumber skips the blank, but "[1 -5]" stops after its first number.
bool readLiteral(const std::string& text, size_t& at, char literal) {
    if (at < text.size() && text[at] == literal) {
        ++at;
        return true;
    }
    return false;
}

}  // namespace

WKJobInstance::WKJobInstance(const Ref<WKJob>& job, const std::string& name)
    : m_job(job), m_name(name) {
    if (m_job == nullptr) {
        // A job instance stands for a definition; without one nothing can run it.
        throw WKEngineException(2005, 3);
    }
    // Copied from the definition at construction; setJob() does not refresh it.
    m_jobName = m_job->getName();
    // The instance works on a clone because updateHandlerInfo() writes retry counts into its list.
    m_exceptionHandlers = cloneExceptionHandlers(m_job->getExceptionHandlers());
    if (m_job->getAttribute("OnHold") == "Yes") {
        m_onHold = true;
    }
    // Has to be known before the Extras block is made, since extrasLocked() picks the metadata
    // kind from it at that moment.
    if (!m_job->getAttribute("IndexList").empty()) {
        m_arrayMetadata = true;
    }
}

WKJobInstance::~WKJobInstance() {
    // No longer counted where it was.
    if (m_tally != nullptr) {
        // Leaves with the same counted flag it joined with, so that the tally takes back what it
        // was given.
        m_tally->leave(m_state, m_tallyCounted);
    }
}

// The caller holds m_lock. This makes the block when there is none, so code that merely reads uses
// extrasOrInitial() and allocates nothing.
WKJobInstance::Extras& WKJobInstance::extrasLocked() {
    if (m_extras == nullptr) {
        m_extras = std::make_unique<Extras>(m_arrayMetadata ? WKMetadataInfo::kJobArray
                                                            : WKMetadataInfo::kJob);
    }
    return *m_extras;
}

// True when the fields tested here all have their initial values. A time counts as unset when it
// is neither before nor after a default WKDateTime and has the same daylight saving value.
bool WKJobInstance::Extras::holdsNothing() const {
    const WKDateTime never;
    const auto unset = [&never](const WKDateTime& time) {
        return !(time < never) && !(never < time) && time.getDst() == never.getDst();
    };
    return m_execHost.empty() && m_vqsubErrorToEmail.empty() && m_detail.empty() &&
           m_completionDescription.empty() && m_indexList.empty() &&
           m_encodedArmCorrelator.empty() && m_otherOption.empty() && m_dependentJob.empty() &&
           m_preSubmitJob.empty() && m_elementDependency.empty() && m_submissionCmd.empty() &&
           m_jobWorkDir.empty() && m_inputData.empty() && m_outputData.empty() &&
           unset(m_startTime) && unset(m_finishTime) && m_cpuUsage == 0 && m_userCpuUsage == 0 &&
           m_memoryUsage == 0 && m_swapUsage == 0 && m_userSpecifiedJobArrayIndex.empty() &&
           m_envVariables.empty() && m_userVariables.empty() && m_globalVariables.empty() &&
           m_endOrder == 0 && m_formerJobIds.empty();
}

// The caller holds m_lock for as long as it uses the reference, which may point into this
// instance's own block. The static block is shared by the instances that have none and must stay
// unchanged, hence the const.
const WKJobInstance::Extras& WKJobInstance::extrasOrInitial() const {
    static const Extras initial(WKMetadataInfo::kJob);
    return m_extras != nullptr ? *m_extras : initial;
}

// The three suspended states share one text, so the state cannot be told back from its name.
std::string WKJobInstance::getStateName(int state) {
    switch (state) {
        case WKJobState::Initializing:
            return "Initilizing";
        case WKJobState::Suspended:
        case WKJobState::WaitSuspended:
        case WKJobState::RunSuspended:
            return "Suspended";
        case WKJobState::Waiting:
            return "Waiting";
        case WKJobState::Running:
            return "Running";
        case WKJobState::Done:
            return "Done";
        case WKJobState::Killed:
            return "Killed";
        case WKJobState::Exit:
            return "Exit";
        default:
            return "Unknown";
    }
}

std::string WKJobInstance::getLocalizedStateName(int state) {
    // The message for a state without a case below.
    int message = 26327;
    switch (state) {
        case WKJobState::Initializing:
            message = 26320;
            break;
        case WKJobState::Waiting:
            message = 26321;
            break;
        case WKJobState::Running:
            message = 26322;
            break;
        case WKJobState::Done:
            message = 26323;
            break;
        case WKJobState::Exit:
            message = 26324;
            break;
        case WKJobState::Killed:
            message = 26325;
            break;
        case WKJobState::Suspended:
        case WKJobState::WaitSuspended:
        case WKJobState::RunSuspended:
            message = 26326;
            break;
        default:
            break;
    }
    return WKI18NMsg(message, 0).getText();
}

// Returns how many numbers were read, from 0 to 3, and leaves the outputs not reached as the
// caller set them. "[1-10:2]" gives 3, "[1-10]" gives 2, "[5]" gives 1 and "7" gives 0 because the
// bracket is missing. Callers must look at the count before using last or step.
int WKJobInstance::readIndexRange(const std::string& text, int64_t& first, int64_t& last,
                                  int64_t& step) {
    size_t at = 0;
    if (!readLiteral(text, at, '[') || !readNumber(text, at, first)) {
        return 0;
    }
    if (!readLiteral(text, at, '-') || !readNumber(text, at, last)) {
        return 1;
    }
    if (!readLiteral(text, at, ':') || !readNumber(text, at, step)) {
        return 2;
    }
    return 3;
}

std::string WKJobInstance::getName() const {
    return locked(m_name);
}

std::string WKJobInstance::getJobName() const {
    return locked(m_jobName);
}

Ref<WKJob> WKJobInstance::getJob() const {
    return locked(m_job);
}

void WKJobInstance::setJob(const Ref<WKJob>& job) {
    MutexGuard guard(m_lock);
    m_job = job;
    // A definition of another execution type may change whether the state
    // counts among its instance's jobs ("link" jobs do not).
    bool counted = m_job == nullptr || !WKKinds::has(m_job->getExecutionType(), WKKinds::kLinkJob);
    // Nothing to do unless the flag flips. The leave uses the old flag and the join the new one;
    // changing the flag first would take the state out under a flag it was not entered with.
    if (m_tally != nullptr && counted != m_tallyCounted) {
        m_tally->leave(m_state, m_tallyCounted);
        m_tallyCounted = counted;
        m_tally->join(m_state, m_tallyCounted);
    }
}

int WKJobInstance::getState() const {
    return locked(m_state);
}

// Takes the lock and leaves the tallies to changeStateLocked(); writing m_state directly would let
// them drift.
void WKJobInstance::setState(int state) {
    MutexGuard guard(m_lock);
    changeStateLocked(state);
}

namespace {
// The same two states that make a job array element failed.
bool failedEnd(int state) {
    return state == WKJobState::Exit || state == WKJobState::Killed;
}
}  // namespace

// The caller holds m_lock. The state tally hears of the change only while this job is counted; the
// item tally just learns whether the job was and is failed, so Running to Exit is moved(false,
// true).
void WKJobInstance::changeStateLocked(int state) {
    // Kept because m_state is overwritten before the second tally is told.
    const int was = m_state;
    if (m_tally != nullptr && m_tallyCounted) {
        m_tally->move(m_state, state);
    }
    m_state = state;
    if (m_stateTally != nullptr) {
        m_stateTally->moved(failedEnd(was), failedEnd(state));
    }
}

// Switches the item tally under the lock: the old one gives back this job's present failed
// standing and the new one receives it, with no state change able to fall in between. A null tally
// ends the following.
void WKJobInstance::followState(std::shared_ptr<WKItemStateTally> tally) {
    MutexGuard guard(m_lock);
    if (m_stateTally != nullptr) {
        m_stateTally->unfollow(failedEnd(m_state));
    }
    m_stateTally = std::move(tally);
    if (m_stateTally != nullptr) {
        m_stateTally->follow(failedEnd(m_state));
    }
}

// Does nothing unless the given tally is still the one followed, so a late release by a former
// holder cannot undo a newer followState().
void WKJobInstance::unfollowState(const WKItemStateTally* tally) {
    MutexGuard guard(m_lock);
    if (m_stateTally != nullptr && m_stateTally.get() == tally) {
        m_stateTally->unfollow(failedEnd(m_state));
        m_stateTally = nullptr;
    }
}

// An instance is in one tally at a time: it leaves the old one with its old flag, then joins the
// new one with the state it has now. The flag is remembered for later moves and for the leave.
void WKJobInstance::joinTally(const Ref<WKJobStateTally>& tally, bool counted) {
    MutexGuard guard(m_lock);
    if (m_tally != nullptr) {
        m_tally->leave(m_state, m_tallyCounted);
    }
    m_tally = tally;
    m_tallyCounted = counted;
    if (m_tally != nullptr) {
        m_tally->join(m_state, m_tallyCounted);
    }
}

// Joining a null tally is leaving the present one.
void WKJobInstance::leaveTally() {
    joinTally(Ref<WKJobStateTally>(), false);
}

// Compares by identity, not by the counts held.
bool WKJobInstance::inTally(const WKJobStateTally* tally) const {
    MutexGuard guard(m_lock);
    return m_tally.get() == tally;
}

int WKJobInstance::getJobId() const {
    return locked(m_jobId);
}

void WKJobInstance::setJobId(int jobId) {
    assignLocked(m_jobId, jobId);
}

int WKJobInstance::getRun() const {
    return locked(m_run);
}

void WKJobInstance::setRun(int run) {
    assignLocked(m_run, run);
}

int64_t WKJobInstance::getRunBegan() const {
    return locked(m_runBegan);
}

// reset() sets this mark itself from WKRunOrder::now().
void WKJobInstance::setRunBegan(int64_t mark) {
    assignLocked(m_runBegan, mark);
}

bool WKJobInstance::isRunByHand() const {
    return locked(m_runByHand);
}

void WKJobInstance::setRunByHand(bool byHand) {
    assignLocked(m_runByHand, byHand);
}

int64_t WKJobInstance::getEndOrder() const {
    return extra(&Extras::m_endOrder);
}

// reset() puts this back to 0, the value holdsNothing() takes as unset.
void WKJobInstance::setEndOrder(int64_t mark) {
    setExtra(&Extras::m_endOrder, mark);
}

std::vector<int> WKJobInstance::getFormerJobIds() const {
    return extra(&Extras::m_formerJobIds);
}

void WKJobInstance::setFormerJobIds(const std::vector<int>& ids) {
    setExtra(&Extras::m_formerJobIds, ids);
}

// Ids below 1 are refused before the search, since 0 is what reset() leaves when there is no job.
// The list is searched in place under the lock rather than copied.
bool WKJobInstance::isFormerJobId(int jobId) const {
    MutexGuard guard(m_lock);
    const std::vector<int>& ids = extrasOrInitial().m_formerJobIds;
    return jobId >= 1 && std::find(ids.begin(), ids.end(), jobId) != ids.end();
}

int WKJobInstance::getStatusCode() const {
    return locked(m_statusCode);
}

void WKJobInstance::setStatusCode(int statusCode) {
    assignLocked(m_statusCode, statusCode);
}

WKDateTime WKJobInstance::getStartTime() const {
    return extra(&Extras::m_startTime);
}

// reset() writes a default WKDateTime here again, which holdsNothing() takes as unset.
void WKJobInstance::setStartTime(const WKDateTime& time) {
    setExtra(&Extras::m_startTime, time);
}

WKDateTime WKJobInstance::getFinishTime() const {
    return extra(&Extras::m_finishTime);
}

void WKJobInstance::setFinishTime(const WKDateTime& time) {
    setExtra(&Extras::m_finishTime, time);
}

double WKJobInstance::getCPUUsage() const {
    return extra(&Extras::m_cpuUsage);
}

void WKJobInstance::setCPUUsage(double usage) {
    setExtra(&Extras::m_cpuUsage, usage);
}

double WKJobInstance::getUserCPUUsage() const {
    return extra(&Extras::m_userCpuUsage);
}

void WKJobInstance::setUserCPUUsage(double usage) {
    setExtra(&Extras::m_userCpuUsage, usage);
}

double WKJobInstance::getMemoryUsage() const {
    return extra(&Extras::m_memoryUsage);
}

void WKJobInstance::setMemoryUsage(double usage) {
    setExtra(&Extras::m_memoryUsage, usage);
}

double WKJobInstance::getSwapUsage() const {
    return extra(&Extras::m_swapUsage);
}

void WKJobInstance::setSwapUsage(double usage) {
    setExtra(&Extras::m_swapUsage, usage);
}

int WKJobInstance::getSubmissionPid() const {
    return locked(m_submissionPid);
}

void WKJobInstance::setSubmissionPid(int pid) {
    MutexGuard guard(m_lock);
    logMessage(kSource, 9, "%s: set submission pid %d", "WKJobInstance::setSubmissionPid", pid);
    m_submissionPid = pid;
}

// Stores -1, not 0, as the mark for no submission process; reset() calls this for each new run.
void WKJobInstance::clearSubmissionPid() {
    MutexGuard guard(m_lock);
    logMessage(kSource, 9, "%s:", "WKJobInstance::clearSubmissionPid");
    m_submissionPid = -1;
}

bool WKJobInstance::isOnHold() const {
    return locked(m_onHold);
}

void WKJobInstance::hold() {
    assignLocked(m_onHold, true);
}

void WKJobInstance::release() {
    assignLocked(m_onHold, false);
}

// Sets the same flag as hold() and release(). Its first value comes from the definition's "OnHold"
// attribute, and reset() leaves it alone, so a hold outlasts a rerun.
void WKJobInstance::setOnHold(bool onHold) {
    assignLocked(m_onHold, onHold);
}

bool WKJobInstance::isRerunPending() const {
    return locked(m_rerunPending);
}

// While this is set, a job array's record does not count as waiting only for events.
void WKJobInstance::setRerunPending(bool pending) {
    assignLocked(m_rerunPending, pending);
}

bool WKJobInstance::isStartingPoint() const {
    return locked(m_startingPoint);
}

void WKJobInstance::setStartingPoint() {
    assignLocked(m_startingPoint, true);
}

// Clears both marks, so it also undoes setNotStartingPoint().
void WKJobInstance::unsetStartingPoint() {
    MutexGuard guard(m_lock);
    m_startingPoint = false;
    m_notStartingPoint = false;
}

void WKJobInstance::setNotStartingPoint() {
    assignLocked(m_notStartingPoint, true);
}

bool WKJobInstance::isNotStartingPoint() const {
    return locked(m_notStartingPoint);
}

bool WKJobInstance::getRunExitedElements() const {
    return locked(m_runExitedElements);
}

// Makes the job a starting point whatever the argument: false means a starting point that does not
// run just its exited elements.
void WKJobInstance::setRunExitedElements(bool runExited) {
    MutexGuard guard(m_lock);
    m_startingPoint = true;
    m_runExitedElements = runExited;
}

// Unlike unsetStartingPoint(), this leaves the not-a-starting-point mark as it is.
void WKJobInstance::unsetRunExitedElements() {
    MutexGuard guard(m_lock);
    m_startingPoint = false;
    m_runExitedElements = false;
}

std::vector<int> WKJobInstance::getUserSpecifiedJobArrayIndex() const {
    return extra(&Extras::m_userSpecifiedJobArrayIndex);
}

// Choosing indexes makes the array a starting point too, even with an empty list.
void WKJobInstance::setUserSpecifiedJobArrayIndex(const std::vector<int>& indexes) {
    MutexGuard guard(m_lock);
    m_startingPoint = true;
    // An empty list is stored just when a block exists that may hold an older list; without a
    // block the indexes already read as empty.
    if (m_extras != nullptr || !indexes.empty()) {
        extrasLocked().m_userSpecifiedJobArrayIndex = indexes;
    }
}

// Undoes setUserSpecifiedJobArrayIndex() and does not make an Extras block merely to clear it.
void WKJobInstance::unsetStartingPointIndexes() {
    MutexGuard guard(m_lock);
    m_startingPoint = false;
    if (m_extras != nullptr) {
        m_extras->m_userSpecifiedJobArrayIndex.clear();
    }
}

bool WKJobInstance::isInAllElements() const {
    return locked(m_inAllElements);
}

bool WKJobInstance::isPending() const {
    return locked(m_pending);
}

void WKJobInstance::setPending(bool pending) {
    assignLocked(m_pending, pending);
}

bool WKJobInstance::isKilledForRerun() const {
    return locked(m_killedForRerun);
}

void WKJobInstance::setKilledForRerun(bool killed) {
    assignLocked(m_killedForRerun, killed);
}

bool WKJobInstance::isLimitRequeued() const {
    return locked(m_limitRequeued);
}

void WKJobInstance::setLimitRequeued(bool requeued) {
    assignLocked(m_limitRequeued, requeued);
}

std::string WKJobInstance::getIndexList() const {
    return extra(&Extras::m_indexList);
}

// The text is stored unchecked; getElementCount() parses it at each call and answers 0 when it
// names no usable range.
void WKJobInstance::setIndexList(const std::string& indexList) {
    setExtra(&Extras::m_indexList, indexList);
}

bool WKJobInstance::hasIndexList() const {
    return !getIndexList().empty();
}

std::string WKJobInstance::getElementDependency() const {
    return extra(&Extras::m_elementDependency);
}

void WKJobInstance::setElementDependency(const std::string& dependency) {
    setExtra(&Extras::m_elementDependency, dependency);
}

std::string WKJobInstance::getSubmissionCmd() const {
    return extra(&Extras::m_submissionCmd);
}

void WKJobInstance::setSubmissionCmd(const std::string& command) {
    setExtra(&Extras::m_submissionCmd, command);
}

std::string WKJobInstance::getJobWorkDir() const {
    return extra(&Extras::m_jobWorkDir);
}

void WKJobInstance::setJobWorkDir(const std::string& directory) {
    setExtra(&Extras::m_jobWorkDir, directory);
}

std::string WKJobInstance::getInputData() const {
    return extra(&Extras::m_inputData);
}

void WKJobInstance::setInputData(const std::string& data) {
    setExtra(&Extras::m_inputData, data);
}

std::string WKJobInstance::getOutputData() const {
    return extra(&Extras::m_outputData);
}

void WKJobInstance::setOutputData(const std::string& data) {
    setExtra(&Extras::m_outputData, data);
}

std::string WKJobInstance::getExecHost() const {
    return extra(&Extras::m_execHost);
}

void WKJobInstance::setExecHost(const std::string& host) {
    setExtra(&Extras::m_execHost, host);
}

std::string WKJobInstance::getVqsubErrorToEmail() const {
    return extra(&Extras::m_vqsubErrorToEmail);
}

void WKJobInstance::setVqsubErrorToEmail(const std::string& text) {
    setExtra(&Extras::m_vqsubErrorToEmail, text);
}

std::string WKJobInstance::getOwner() const {
    return locked(m_owner);
}

void WKJobInstance::setOwner(const std::string& owner) {
    assignLocked(m_owner, owner);
}

std::string WKJobInstance::getCompletionDescription() const {
    return extra(&Extras::m_completionDescription);
}

void WKJobInstance::setCompletionDescription(const std::string& description) {
    setExtra(&Extras::m_completionDescription, description);
}

std::string WKJobInstance::getDetail() const {
    return extra(&Extras::m_detail);
}

void WKJobInstance::setDetail(const std::string& detail) {
    setExtra(&Extras::m_detail, detail);
}

std::string WKJobInstance::getEncodedArmCorrelator() const {
    return extra(&Extras::m_encodedArmCorrelator);
}

void WKJobInstance::setEncodedArmCorrelator(const std::string& correlator) {
    setExtra(&Extras::m_encodedArmCorrelator, correlator);
}

namespace {
// The instance's own text when it has one, else the definition's attribute.
std::string effectiveOption(const std::string& own, const Ref<WKJob>& job, const char* key) {
    // An empty own text counts as not set, so an instance cannot blank out an option that its
    // definition gives. Without a definition the result is the own text, even if empty.
    return !own.empty() || job == nullptr ? own : job->getAttribute(key);
}
}  // namespace

std::string WKJobInstance::getOtherOption() const {
    // One lock covers both the own text and the definition, so setJob() cannot swap the definition
    // between the two reads.
    MutexGuard guard(m_lock);
    return effectiveOption(extrasOrInitial().m_otherOption, m_job, "OtherOption");
}

void WKJobInstance::setOtherOption(const std::string& option) {
    setExtra(&Extras::m_otherOption, option);
}

std::string WKJobInstance::getDependentJob() const {
    MutexGuard guard(m_lock);
    return effectiveOption(extrasOrInitial().m_dependentJob, m_job, "DependentJob");
}

void WKJobInstance::setDependentJob(const std::string& dependentJob) {
    setExtra(&Extras::m_dependentJob, dependentJob);
}

std::string WKJobInstance::getPreSubmitJob() const {
    MutexGuard guard(m_lock);
    return effectiveOption(extrasOrInitial().m_preSubmitJob, m_job, "PreSubmitJob");
}

void WKJobInstance::setPreSubmitJob(const std::string& preSubmitJob) {
    setExtra(&Extras::m_preSubmitJob, preSubmitJob);
}

// Copies everything under a single lock so that a report shows one moment. Calling the getters one
// by one could pair the state of one run with the times of the next, if reset() came in between.
void WKJobInstance::readReportFields(ReportFields& fields) const {
    MutexGuard guard(m_lock);
    const Extras& extras = extrasOrInitial();
    fields.job = m_job;
    fields.name = m_name;
    fields.owner = m_owner;
    fields.detail = extras.m_detail;
    fields.completionDescription = extras.m_completionDescription;
    // The three options are resolved as in their getters, with the definition's attribute standing
    // in for an empty text.
    fields.otherOption = effectiveOption(extras.m_otherOption, m_job, "OtherOption");
    fields.dependentJob = effectiveOption(extras.m_dependentJob, m_job, "DependentJob");
    fields.preSubmitJob = effectiveOption(extras.m_preSubmitJob, m_job, "PreSubmitJob");
    fields.inputData = extras.m_inputData;
    fields.outputData = extras.m_outputData;
    fields.startTime = extras.m_startTime;
    fields.finishTime = extras.m_finishTime;
    fields.cpuUsage = extras.m_cpuUsage;
    fields.userCpuUsage = extras.m_userCpuUsage;
    fields.memoryUsage = extras.m_memoryUsage;
    fields.swapUsage = extras.m_swapUsage;
    fields.jobId = m_jobId;
    fields.state = m_state;
    fields.statusCode = m_statusCode;
    fields.submissionPid = m_submissionPid;
    fields.pending = m_pending;
    fields.startingPoint = m_startingPoint;
    fields.inAllElements = m_inAllElements;
    fields.onHold = m_onHold;
}

WKJobInstance::VariableMap WKJobInstance::getUserVariables() const {
    return extra(&Extras::m_userVariables);
}

WKJobInstance::VariableMap WKJobInstance::getEnvVariables() const {
    return extra(&Extras::m_envVariables);
}

WKJobInstance::VariableMap WKJobInstance::getGlobalVariables() const {
    return extra(&Extras::m_globalVariables);
}

// Killed with job id 0 is complete at once. Killed with job id 42 is complete once a completion
// description is there, such as the one endKilled() writes.
bool WKJobInstance::isCompleted() const {
    MutexGuard guard(m_lock);
    // A killed batch job may still run until the batch system reports its
    // end, which leaves the description (the kill clears it).
    return m_state == WKJobState::Done || m_state == WKJobState::Exit ||
           (m_state == WKJobState::Killed &&
            (m_jobId <= 0 || (m_extras != nullptr && !m_extras->m_completionDescription.empty())));
}

// Records how a killed job ended without touching its state. The description is never empty, which
// is what lets isCompleted() accept a killed batch job.
void WKJobInstance::endKilled(int exitStatus) {
    // Shells and batch systems report a job ended by signal n as 128 + n.
    const bool signalled = exitStatus > 128 && exitStatus < 128 + 65;
    const std::string description =
        signalled ? "Killed: ended by signal " + std::to_string(exitStatus - 128)
                  : "Killed: ended with exit code " + std::to_string(exitStatus);
    MutexGuard guard(m_lock);
    m_statusCode = exitStatus;
    extrasLocked().m_completionDescription = description;
}

// Like the two attribute checks below, this needs a definition to be set. The Ref from getJob()
// keeps that definition alive during the call even if setJob() replaces it.
bool WKJobInstance::isBatchOrScriptJob() const {
    std::string type = getJob()->getExecutionType();
    return WKKinds::has(type, WKKinds::kBatchOrScript);
}

bool WKJobInstance::isRunExitedElementsSet() const {
    return getJob()->getAttribute("runExitedElements") == "Yes";
}

bool WKJobInstance::isStartPointForTest() const {
    return getJob()->getAttribute("StartPointForTest") == "Yes";
}

// Splits the attribute at its commas and yields one number per piece, 0 for a piece that does not
// start with a number: "3,,x7" gives 3, 0, 0. Text after a number is ignored, so "5-8" gives 5.
std::vector<int> WKJobInstance::getUserSpecifiedIndexesFromDefinition() const {
    std::vector<int> indexes;
    std::string text = getJob()->getAttribute("userSpecifiedJobArrayIndex");
    if (text.empty()) {
        return indexes;
    }
    size_t at = 0;
    while (true) {
        size_t comma = text.find(',', at);
        // For the last piece the length is npos, which makes substr take the rest of the text.
        std::string piece = text.substr(at, comma == std::string::npos ? comma : comma - at);
        size_t position = 0;
        int64_t value = 0;
        // The cast loses nothing because readNumber holds its values within the int range.
        indexes.push_back(readNumber(piece, position, value) ? static_cast<int>(value) : 0);
        if (comma == std::string::npos) {
            break;
        }
        at = comma + 1;
    }
    return indexes;
}

// Counts the indexes a range names without listing them: "[1-10:3]" is (10 - 1) / 3 + 1 = 4, for
// 1, 4, 7 and 10. An empty list counts 0.
int WKJobInstance::getElementCount() const {
    std::string list = getIndexList();
    if (list.empty()) {
        return 0;
    }
    int64_t first = 0;
    int64_t last = 0;
    int64_t step = 1;
    int read = readIndexRange(list, first, last, step);
    // Both ends are needed; "[5]" yields one number and so counts 0 here.
    if (read < 2) {
        return 0;
    }
    // No step was given, so each index from first to last counts: "[1-10]" gives 10.
    if (read == 2) {
        step = 1;
    }
    // A step of 0 or less would never reach the end; an end before the start
    // names no index.
    if (step <= 0 || last < first) {
        return 0;
    }
    // Computed in 64 bits because the ends may lie further apart than an int can hold: -2147483648
    // to 2147483647 with step 1 is 4294967296 indexes, reported as INT_MAX.
    int64_t count = (last - first) / step + 1;
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

WKExceptionHandlerList WKJobInstance::getExceptionHandlers() const {
    return locked(m_exceptionHandlers);
}

void WKJobInstance::setExceptionHandlers(const WKExceptionHandlerList& handlers) {
    // Cloned before the lock is taken, to keep the locked part to a swap. As the guard is declared
    // later it is destroyed first, so the old handlers are let go after the lock is free.
    WKExceptionHandlerList copies = cloneExceptionHandlers(handlers);
    MutexGuard guard(m_lock);
    m_exceptionHandlers.swap(copies);
}

// Each handler whose definition equals the given one gets the count, not just the first. Null
// definitions on either side match nothing.
void WKJobInstance::updateHandlerInfo(const Ref<WKEventDef>& definition, int count) {
    MutexGuard guard(m_lock);
    for (WKExceptionHandlerPair& pair : m_exceptionHandlers) {
        if (pair.first != nullptr && definition != nullptr &&
            pair.first->equals(definition.get())) {
            logMessage(kSource, 8, "WKJobInstance::updateHandlerInfo: set job retry for %s: %d",
                       m_name.c_str(), count);
            pair.second.setRetryCount(count);
        }
    }
}

void WKJobInstance::captureDataProvenance() {
    MutexGuard guard(m_lock);
    extrasLocked().m_metadataInfo.captureDataProvenance(Ref<WKJobInstance>(this));
}

void WKJobInstance::writeExtendedAttributes() {
    // The kind given here is a placeholder; the copy below replaces the whole record.
    WKMetadataInfo record(WKMetadataInfo::kJob);
    {
        MutexGuard guard(m_lock);
        // Whatever the writing changes in this copy is not carried back to the instance.
        record = extrasLocked().m_metadataInfo;
    }
    // The metascripts may take seconds for each output file: they run on a
    // copy of the record, and nobody waits for the instance meanwhile.
    record.writeExtendedAttributes();
}

// Not const, because asking for the variables makes the Extras block, and with it the metadata
// record, when there is none yet.
WKJobInstance::VariableMap WKJobInstance::getMetadataVariables() {
    MutexGuard guard(m_lock);
    return extrasLocked().m_metadataInfo.getEnvVariables(Ref<WKJobInstance>(this));
}

void WKJobInstance::setJobStatusInfo(int index, const WKJobStatusInfo& status) {
    MutexGuard guard(m_lock);
    extrasLocked().m_metadataInfo.setJobStatusInfo(index, status);
}

std::string WKJobInstance::getMetadataHistoryText() {
    MutexGuard guard(m_lock);
    return extrasLocked().m_metadataInfo.generateMetadataHistoryLog();
}

// Readies the instance for another run: the job id moves to the former ids, the run number goes up
// by one and the state returns to Waiting. Name, definition, index list and hold flag stay as they
// are.
void WKJobInstance::reset() {
    static const char* const kFn = "WKJobInstance::reset";
    std::string name = getName();
    logMessage(kSource, 8, "%s: Entered for job <%s>", kFn, name.c_str());
    {
        MutexGuard guard(m_lock);
        // Must come before the id is zeroed below. Ids under 1 name no job and are not kept.
        if (m_jobId >= 1) {
            std::vector<int>& former = extrasLocked().m_formerJobIds;
            // Avoids entering an id twice in a row when the list already ends with it.
            if (former.empty() || former.back() != m_jobId) {
                former.push_back(m_jobId);
                // The list runs from oldest to newest, so dropping the front forgets the oldest
                // job and keeps the list at its limit.
                if (former.size() > kMostFormerJobIds) {
                    former.erase(former.begin());
                }
            }
        }
        m_jobId = 0;
        ++m_run;
        m_runBegan = WKRunOrder::now();
        m_runByHand = false;
        // Without a block the end order already reads as its initial 0, so none is made just to
        // reset it.
        if (m_extras != nullptr) {
            m_extras->m_endOrder = 0;
        }
        m_pending = true;
        // Goes through changeStateLocked() so that both tallies follow; after an Exit the item
        // tally is told moved(true, false) and stops counting the job as failed.
        changeStateLocked(WKJobState::Waiting);
        m_statusCode = 0;
        // As above, an instance without the block has nothing to clear. What belongs to the ended
        // run goes: its times, usage figures, host and error text.
        if (m_extras != nullptr) {
            m_extras->m_startTime = WKDateTime();
            m_extras->m_finishTime = WKDateTime();
            m_extras->m_cpuUsage = 0;
            m_extras->m_memoryUsage = 0;
            m_extras->m_swapUsage = 0;
            m_extras->m_execHost.clear();
            m_extras->m_vqsubErrorToEmail.clear();
        }
    }
    // These calls take the lock themselves and so come after the locked block. Another thread may
    // therefore see the job Waiting while its starting point marks are still set.
    unsetStartingPoint();
    clearSubmissionPid();
    setLimitRequeued(false);
    // A manual job's description goes with the run it described; for other execution types reset()
    // leaves the text in place.
    if (WKKinds::has(getJob()->getExecutionType(), WKKinds::kManualJob)) {
        setCompletionDescription("");
    }
    logMessage(kSource, 8, "%s: Finished for job <%s>", kFn, name.c_str());
}
