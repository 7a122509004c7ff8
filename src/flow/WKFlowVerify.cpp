// The checks a flow definition passes before it is stored or run: names,
// dependency conditions, job array index lists, job access and accounts.
#include <climits>
#include <cstdint>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKLogger.h"
#include "common/WKSettings.h"
#include "common/WKStringTokenizer.h"
#include "common/logMessage.h"
#include "flow/WKConditionEventDef.h"
#include "flow/WKDefinitionQueries.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKFlow.h"
#include "flow/WKJobDepConstants.h"
#include "security/WKAdminMgr.h"
#include "security/WKSecurityManager.h"

namespace {

// A variable reference in an index list stands for the largest index.
constexpr int64_t kLargestIndex = INT32_MAX;
const char* const kLargestIndexText = "2147483647";
// The request code of having a job run under an account.
constexpr int kRunAsRequest = 6;

[[noreturn]] void throwLogged(WKEngineException e) {
    e.log();
    throw e;
}

// Not empty and none of "%", "[" and "]": the characters that build the names
// of array elements and instance scopes.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.find_first_of("%[]") == std::string::npos;
}

// A flow name becomes part of file names: no "/" and no NUL either.
bool isPlainFlowName(const std::string& name) {
    return isPlainName(name) && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A stretch of digits, or -1 for any other character or a number beyond the
// 32-bit range; an empty stretch is 0.
int64_t indexNumber(const std::string& text) {
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
        if (value > kLargestIndex) {
            return -1;
        }
    }
    return value;
}

// The word of an element condition in element dependency texts.
void dependencyTypeName(int type, std::string& name) {
    switch (type) {
        case WKJobDepConstants::ELEMENTDONE:
            name = "done";
            break;
        case WKJobDepConstants::ELEMENTEXIT:
            name = "exit";
            break;
        case WKJobDepConstants::ELEMENTEND:
            name = "ended";
            break;
        case WKJobDepConstants::ELEMENTSTART:
            name = "started";
            break;
        default:
            name.clear();
            break;
    }
}

// An element condition: a job array definition of the element types. Only
// job array definitions name the "jobarray" generator, so the condition
// fields are read through their base.
const WKConditionEventDef* elementDependency(const Ref<WKEventDef>& definition) {
    if (definition == nullptr ||
        !WKKinds::has(definition->getGeneratorType(), WKKinds::kJobArrayEvents)) {
        return nullptr;
    }
    const auto* arrayDef = dynamic_cast<const WKConditionEventDef*>(definition.get());
    if (arrayDef == nullptr || arrayDef->getEventType() < WKJobDepConstants::ELEMENTDONE ||
        arrayDef->getEventType() > WKJobDepConstants::ELEMENTSTART) {
        return nullptr;
    }
    return arrayDef;
}

ElementDependencyText elementText(const WKConditionEventDef& definition) {
    ElementDependencyText text;
    text.arrayName = definition.getItemName();
    dependencyTypeName(definition.getEventType(), text.condition);
    text.condition += "(";
    // Only an exit condition compares, and a bare ElementExit(NAME) asks for
    // any exit: the batch language reads no empty comparison after a comma.
    if (definition.getEventType() == WKJobDepConstants::ELEMENTEXIT &&
        (!definition.getOperator().empty() || !definition.getValue().empty())) {
        text.closing = ", " + definition.getOperator() + " " + definition.getValue() + ")";
    } else {
        text.closing = ")";
    }
    return text;
}

}  // namespace

// Owners, users and job access.

void WKFlow::setOwner(const WKUser& owner) {
    WKDefinitionRevision::Change change;
    logMessage(__FILE__, LOG_DEBUG3, "WKFlow::setOwner: %s", owner.getName().c_str());
    m_securityDescriptor.setOwner(owner);
}

std::string WKFlow::getMailDestination() const {
    const std::string& destination = getAttribute("MailDestination");
    return destination.empty() ? getOwner().getName() : destination;
}

void WKFlow::checkJobAccess() const {
    WKUser caller = getUser();
    logMessage(__FILE__, LOG_DEBUG1, "WKFlow::checkJobAccess: ... Entered %s",
               caller.getName().c_str());
    if (WKAdminMgr::getAdminMgr()->isAdmin(caller)) {
        logMessage(__FILE__, LOG_DEBUG1, "WKFlow::checkJobAccess: ... Leaving %s",
                   caller.getName().c_str());
        return;
    }
    bool impersonateAll = false;
    if (WKSettings::QN_ALLOW_IMPERSONATE_ALL.read(impersonateAll) && impersonateAll) {
        logMessage(__FILE__, LOG_DEBUG1,
                   "WKFlow::checkJobAccess: Allowing all users to impersonate.");
        return;
    }
    auto check = [&caller](const std::string& item, const Ref<WKJob>& job) {
        if (job == nullptr) {
            return;
        }
        const std::string& account = job->getAttribute("UserName");
        if (account.find("#{") != std::string::npos) {
            return;
        }
        if (job->runsAsNoAccount(account)) {
            return;
        }
        // A job that runs something and names no account is refused as one
        // naming an account this host does not have, as for an administrator:
        // a refusal to run it "as the account ." names nothing.
        if (account.empty() && WKKinds::has(job->getExecutionType(), WKKinds::kUserChecked)) {
            throwLogged(WKEngineException(2024, 3) << account << job->getName());
        }
        WKSecurityDescriptor descriptor;
        descriptor.setOwner(WKUser(account, true, false));
        if (WKSecurityManager::accessCheck(descriptor, caller, kRunAsRequest) != 0) {
            throw WKEngineException(2065, 3) << caller.getName() << item << account;
        }
    };
    for (const auto& [name, record] : m_mJobEvents) {
        if (record != nullptr && record->job != nullptr &&
            !WKKinds::has(record->job->getExecutionType(), WKKinds::kAlarmJob)) {
            check(name, record->job);
        }
    }
    for (const auto& [name, record] : m_mJobArrayEvents) {
        if (record != nullptr) {
            check(name, record->job);
        }
    }
    logMessage(__FILE__, LOG_DEBUG1, "WKFlow::checkJobAccess: ... Leaving %s",
               caller.getName().c_str());
}

void WKFlow::updateUserNameMap(const Ref<WKJob>& job,
                               std::map<std::string, std::string>& userNames) {
    if (job == nullptr) {
        return;
    }
    const std::string type = job->getExecutionType();
    if (!WKKinds::has(type, WKKinds::kUserChecked)) {
        logMessage(__FILE__, LOG_DEBUG2,
                   "WKFlow::updateUserNameMap(): Ignoring %s job for username check", type.c_str());
        return;
    }
    const std::string& account = job->getAttribute("UserName");
    if (userNames.count(account) != 0) {
        return;
    }
    userNames[account] = job->getName();
    if (account.find("#{") == std::string::npos && !WKUser(account, true, false).isValid()) {
        throwLogged(WKEngineException(2024, 3) << account << job->getName());
    }
}

// Flow array bounds.

bool WKFlow::readArrayBound(const std::string& text, int& value) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return false;
    }
    const size_t end = text.find_last_not_of(" \t") + 1;
    int64_t number = 0;
    for (size_t at = begin; at < end; ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
        if (number > kLargestIndex) {
            return false;
        }
    }
    if (number < 1) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

void WKFlow::checkFlowArrayBounds(const std::string& arrayName, const std::string& firstElement,
                                  const std::string& lastElement) {
    // A last bound without a first is neither a sub-flow nor a range: what
    // its author meant is not known, and guessing either runs the wrong thing.
    if (firstElement.empty() && !lastElement.empty()) {
        throwLogged(WKEngineException(26503, 3) << arrayName << lastElement);
    }
    auto literal = [](const std::string& text) { return text.find("#{") == std::string::npos; };
    int first = 0;
    int last = 0;
    const bool firstKnown = literal(firstElement);
    const bool lastKnown = literal(lastElement);
    if (firstKnown && !readArrayBound(firstElement, first)) {
        throwLogged(WKEngineException(26500, 3) << "FirstElement" << firstElement << arrayName);
    }
    if (lastKnown && !readArrayBound(lastElement, last)) {
        throwLogged(WKEngineException(26500, 3) << "LastElement" << lastElement << arrayName);
    }
    if (!firstKnown || !lastKnown) {
        return;
    }
    if (last < first) {
        throwLogged(WKEngineException(26501, 3) << arrayName << lastElement << firstElement);
    }
    const int64_t count = static_cast<int64_t>(last) - first + 1;
    if (count > kMaxArrayElements) {
        throwLogged(WKEngineException(26502, 3)
                    << arrayName << static_cast<long>(count) << kMaxArrayElements);
    }
}

// Index lists.

void WKFlow::parseIndexList(const std::string& indexList) {
    static const char* const kFn = "WKFlow::parseIndexList";
    logMessage(__FILE__, LOG_DEBUG1, "%s: Entered", kFn);
    logMessage(__FILE__, LOG_DEBUG2, "%s: indexList %s", kFn, indexList.c_str());
    std::string text = WKDefinitionQueries::replaceReferences(indexList, kLargestIndexText);
    bool enumerate = text == indexList;
    logMessage(__FILE__, LOG_DEBUG2, "%s: strTemp %s", kFn, text.c_str());
    auto fault = [&indexList]() {
        WKI18NMsg msg(26125, 3);
        msg << indexList;
        logMessage(__FILE__, 3, "%s: Line: %d %s", kFn, __LINE__, msg.getText().c_str());
        throw WKEngineException(24, 3) << indexList;
    };
    if (text.size() <= 1 || text.front() != '[' || text.back() != ']') {
        fault();
    }
    text = text.substr(1, text.size() - 2);
    WKJobDepConstants::trimString(text);
    if (text.empty()) {
        fault();
    }
    logMessage(__FILE__, LOG_DEBUG2, "%s: strTemp after: %s", kFn, text.c_str());
    std::set<int64_t> indexes;
    WKStringTokenizer tokens(text, ",");
    for (std::string token = tokens.nextToken(); !token.empty(); token = tokens.nextToken()) {
        logMessage(__FILE__, LOG_DEBUG2, "WKFlow::parseIndexList: token  %s", token.c_str());
        isTokenValid(token, indexes, enumerate);
    }
}

void WKFlow::isTokenValid(const std::string& token, std::set<int64_t>& indexes, bool enumerate) {
    static const char* const kFn = "WKFlow::isTokenValid";
    int64_t start = 0;
    int64_t end = 0;
    int64_t step = 1;
    size_t dash = token.find('-');
    size_t colon = token.find(':');
    if (dash == std::string::npos) {
        start = end = indexNumber(token);
    } else if (colon == std::string::npos) {
        start = indexNumber(token.substr(0, dash));
        end = indexNumber(token.substr(dash + 1));
    } else {
        start = indexNumber(token.substr(0, dash));
        end = dash < colon ? indexNumber(token.substr(dash + 1, colon - dash - 1)) : -1;
        step = indexNumber(token.substr(colon + 1));
    }
    if (start <= 0) {
        throwLogged(WKEngineException(25, 3) << token << "start");
    }
    if (end <= 0) {
        throwLogged(WKEngineException(25, 3) << token << "end");
    }
    if (step <= 0) {
        throwLogged(WKEngineException(25, 3) << token << "step");
    }
    if (start != kLargestIndex && end < start) {
        throwLogged(WKEngineException(26, 3)
                    << token << static_cast<int>(end) << static_cast<int>(start));
    }
    logMessage(__FILE__, 7, "%s: token <%s>: start<%d>, end<%d>, step<%d>", kFn, token.c_str(),
               static_cast<int>(start), static_cast<int>(end), static_cast<int>(step));
    if (!enumerate || end < start) {
        return;
    }
    // The numbers are at most 2^31 - 1, so the arithmetic in 64 bits cannot wrap.
    int64_t count = (end - start) / step + 1;
    if (static_cast<int64_t>(indexes.size()) + count > kMaxArrayElements) {
        throwLogged(WKEngineException(28, 3) << token << static_cast<long>(kMaxArrayElements));
    }
    for (int64_t i = start; i <= end; i += step) {
        if (!indexes.insert(i).second) {
            throwLogged(WKEngineException(27, 3) << token << static_cast<int>(i));
        }
    }
}

// Element dependencies.

void WKFlow::getAllJobArrayElementDependencyPair(
    std::list<std::pair<std::string, std::string>>& pairs) const {
    static const char* const kFn = "WKFlow::getAllJobArrayElementDependencyPair()";
    logMessage(__FILE__, LOG_DEBUG1, "%s: Entered...", kFn);
    auto collect = [&pairs](const auto& map) {
        for (const auto& [key, record] : map) {
            if (record == nullptr || record->events == nullptr) {
                continue;
            }
            for (const Ref<WKEventDef>& definition : record->events->m_eventDefs) {
                if (elementDependency(definition) != nullptr) {
                    pairs.emplace_back(definition->getItemName(), key);
                }
            }
        }
    };
    auto refuse = [](const auto& map) {
        for (const auto& entry : map) {
            if (entry.second == nullptr || entry.second->events == nullptr) {
                continue;
            }
            for (const Ref<WKEventDef>& definition : entry.second->events->m_eventDefs) {
                if (elementDependency(definition) != nullptr) {
                    throw WKEngineException(2066, 3) << definition->getItemName();
                }
            }
        }
    };
    collect(m_mJobEvents);
    collect(m_mJobArrayEvents);
    refuse(m_mSubFlowEvents);
    refuse(m_mFlowArrayEvents);
    refuse(m_mDynamicSubFlowEvents);
    refuse(m_mDynamicFlowArrayEvents);
    logMessage(__FILE__, LOG_DEBUG1, "%s: Finished, the size of element dependency pair list is %d",
               kFn, static_cast<int>(pairs.size()));
}

void WKFlow::getJobArrayElementDependency(const WKEventsDefListType& events,
                                          std::list<ElementDependencyText>& texts) const {
    static const char* const kFn = "WKFlow::getJobArrayElementDependency()";
    logMessage(__FILE__, LOG_DEBUG1, "%s: Entered...", kFn);
    if (events.m_eventDefs.size() == 1 && WKEventsDefListType::needsAll(events.m_CombineType)) {
        const Ref<WKEventDef>& definition = events.m_eventDefs.front();
        std::string type = definition != nullptr ? definition->getGeneratorType() : std::string();
        if (WKKinds::has(type, WKKinds::kJobArrayEvents)) {
            if (const WKConditionEventDef* element = elementDependency(definition)) {
                texts.push_back(elementText(*element));
            }
        } else if (WKKinds::has(type, WKKinds::kLinkJob)) {
            Ref<WKJob> link;
            WKEventsDefListType linkEvents;
            getJob(definition->getItemName(), link, linkEvents);
            if (WKEventsDefListType::needsAll(linkEvents.m_CombineType)) {
                for (const Ref<WKEventDef>& linked : linkEvents.m_eventDefs) {
                    if (const WKConditionEventDef* element = elementDependency(linked)) {
                        texts.push_back(elementText(*element));
                    }
                }
            }
        }
    }
    logMessage(__FILE__, LOG_DEBUG1,
               "%s: Finished, the size of element dependency of current job array is %d", kFn,
               static_cast<int>(texts.size()));
}

// Dependency checks and verification.

template <class Fetch, class Extra>
void WKFlow::_checkEvents(const char* operation, const std::map<std::string, bool>& known,
                          const std::list<std::string>& names, Fetch fetch, Extra extra) {
    WKDefinitionRevision::Change change;
    logMessage(__FILE__, LOG_DEBUG1, "%s: Entered...", operation);
    for (const std::string& name : names) {
        WKEventsDefListType events;
        fetch(name, events);
        if (!events.m_CombineType.empty() && events.m_CombineType != "And" &&
            events.m_CombineType != "Or") {
            throwLogged(WKEngineException(2011, 3) << events.m_CombineType);
        }
        extra(name);
        std::string missing;
        if (!findMissingDependency(events, known, missing)) {
            throwLogged(WKEngineException(2009, 3) << missing);
        }
        checkDependencyGenerators(events);
    }
    logMessage(__FILE__, LOG_DEBUG1, "%s: Finished...", operation);
}

namespace {

bool oneOf(const std::string& generator, const char* first, const char* second) {
    return generator == first || generator == second;
}

}  // namespace

namespace {

// A job array condition as its author wrote it, keyword in the docs' case.
std::string jobArrayConditionText(const WKConditionEventDef& condition) {
    static const std::map<int, const char*> kWords = {
        {WKJobDepConstants::DONE, "Done"},
        {WKJobDepConstants::EXIT, "Exit"},
        {WKJobDepConstants::START, "Start"},
        {WKJobDepConstants::END, "End"},
        {WKJobDepConstants::NUMDONE, "NumDone"},
        {WKJobDepConstants::NUMEXIT, "NumExit"},
        {WKJobDepConstants::NUMSTART, "NumStart"},
        {WKJobDepConstants::NUMEND, "NumEnd"},
        {WKJobDepConstants::NEW, "New"},
        {WKJobDepConstants::FAIL, "Fail"},
        {WKJobDepConstants::ELEMENTDONE, "ElementDone"},
        {WKJobDepConstants::ELEMENTEXIT, "ElementExit"},
        {WKJobDepConstants::ELEMENTEND, "ElementEnd"},
        {WKJobDepConstants::ELEMENTSTART, "ElementStart"}};
    auto word = kWords.find(condition.getEventType());
    std::string text = word == kWords.end() ? "Done" : word->second;
    text += "(" + condition.getItemName();
    if (!condition.getOperator().empty() || !condition.getValue().empty()) {
        text += "," + condition.getOperator() + "," + condition.getValue();
    }
    return text + ")";
}

}  // namespace

// The job array generator sends Done, End and New of an array plain, decides
// its counts with ">", ">=" and "==" only, and hands an element condition to
// the batch system, which takes one exit code: any other form would be
// stored and then wait for ever.
void WKFlow::checkJobArrayForm(const WKEventDef& definition, const std::string& item) {
    const auto* condition = dynamic_cast<const WKConditionEventDef*>(&definition);
    if (condition == nullptr) {
        return;
    }
    const int type = condition->getEventType();
    const std::string& op = condition->getOperator();
    const std::string written = jobArrayConditionText(*condition);
    const std::string word = written.substr(0, written.find('('));
    const bool compared = !op.empty() || !condition->getValue().empty();
    switch (type) {
        case WKJobDepConstants::DONE:
        case WKJobDepConstants::END:
        case WKJobDepConstants::NEW:
        case WKJobDepConstants::START:
            if (compared) {
                throwLogged(WKEngineException(26590, 3)
                            << written << WKKinds::kJobArray << item << word);
            }
            break;
        case WKJobDepConstants::NUMDONE:
        case WKJobDepConstants::NUMEXIT:
        case WKJobDepConstants::NUMSTART:
        case WKJobDepConstants::NUMEND:
            if (op != ">" && op != ">=" && op != "==") {
                throwLogged(WKEngineException(26591, 3)
                            << written << WKKinds::kJobArray << item << word);
            }
            break;
        case WKJobDepConstants::ELEMENTEXIT:
            if (!op.empty()) {
                std::list<std::string> codes;
                WKStringTokenizer::split(condition->getValue(), codes, " \t,");
                if (codes.size() != 1) {
                    throwLogged(WKEngineException(26592, 3)
                                << written << WKKinds::kJobArray << item);
                }
            }
            break;
        default:
            break;
    }
}

void WKFlow::checkDependencyGenerators(const WKEventsDefListType& events) const {
    for (const Ref<WKEventDef>& definition : events.m_eventDefs) {
        if (definition == nullptr || definition->isProxy()) {
            continue;
        }
        const std::string written = definition->getGeneratorType();
        const bool link = WKKinds::kindOf(written) == WKKinds::Kind::kLink;
        if (!link && !WKKinds::has(written, WKKinds::kItemEvents)) {
            continue;
        }
        const std::string item = definition->getItemName();
        // What the item is, the generator type its events come from, and
        // whether the written one hears them. A dynamic item becomes a
        // sub-flow or flow array when its flow runs, and the dependencies on
        // it become those of its static kind, so the two are one here.
        std::string kind;
        std::string generator;
        bool heard = false;
        Ref<WKJob> job;
        WKEventsDefListType ignored;
        getJob(item, job, ignored);
        if (job != nullptr) {
            const std::string type = job->getExecutionType();
            kind = "job of the execution type " + type;
            generator = WKKinds::has(type, WKKinds::kLinkJob) ? std::string(WKKinds::kLink)
                                                              : WKKinds::jobEventGeneratorOf(type);
            // A variable job sends its variables' events beside its own.
            // A batch system's dependency hears a local job too, as the
            // events are matched; a local one hears local jobs alone.
            heard = WKKinds::hearsJobEvents(written, generator) ||
                    (WKKinds::kindOf(written) == WKKinds::Kind::kVariable &&
                     WKKinds::has(type, WKKinds::kVariableJob));
        } else if (m_mJobArrayEvents.count(item) != 0) {
            kind = "job array";
            generator = WKKinds::kJobArray;
            // Its elements' events name the array's submissions, never the
            // array: only the array's own generator tells of them.
            heard = written == generator;
        } else if (m_mSubFlowEvents.count(item) != 0 || m_mDynamicSubFlowEvents.count(item) != 0) {
            const bool dynamic = m_mSubFlowEvents.count(item) == 0;
            kind = dynamic ? "dynamic sub-flow" : "sub-flow";
            generator = dynamic ? WKKinds::kDynamicFlow : WKKinds::kFlow;
            heard = oneOf(written, WKKinds::kFlow, WKKinds::kDynamicFlow);
        } else if (m_mFlowArrayEvents.count(item) != 0 ||
                   m_mDynamicFlowArrayEvents.count(item) != 0) {
            const bool dynamic = m_mFlowArrayEvents.count(item) == 0;
            kind = dynamic ? "dynamic flow array" : "flow array";
            generator = dynamic ? WKKinds::kDynamicFlowArray : WKKinds::kFlowArray;
            heard = oneOf(written, WKKinds::kFlowArray, WKKinds::kDynamicFlowArray);
        } else {
            // Not an item of this definition: the name check answers for it.
            continue;
        }
        if (heard) {
            if (written == WKKinds::kJobArray && generator == WKKinds::kJobArray) {
                checkJobArrayForm(*definition, item);
            }
            continue;
        }
        if (link) {
            throwLogged(WKEngineException(26440, 3) << item << kind << generator);
        }
        throwLogged(WKEngineException(26511, 3) << item << kind << generator << written);
    }
}

void WKFlow::checkJobArrayTypes() const {
    for (const auto& [name, record] : m_mJobArrayEvents) {
        if (record == nullptr || record->job == nullptr) {
            continue;
        }
        const std::string type = record->job->getExecutionType();
        if (!WKKinds::has(type, WKKinds::kRunsArrays)) {
            throwLogged(WKEngineException(26620, 3)
                        << name << type << WKKinds::namesWith(WKKinds::kRunsArrays));
        }
    }
}

void WKFlow::checkJobEvents(const std::map<std::string, bool>& known,
                            const std::list<std::string>& names) {
    WKDefinitionRevision::Change change;
    _checkEvents(
        "WKFlow::checkJobEvents()", known, names,
        [this](const std::string& name, WKEventsDefListType& events) {
            Ref<WKJob> job;
            getJob(name, job, events);
        },
        [](const std::string&) {});
}

void WKFlow::checkJobArrayEvents(const std::map<std::string, bool>& known,
                                 const std::list<std::string>& names) {
    WKDefinitionRevision::Change change;
    std::string indexList;
    _checkEvents(
        "WKFlow::checkJobArrayEvents()", known, names,
        [this, &indexList](const std::string& name, WKEventsDefListType& events) {
            Ref<WKJob> job;
            getJobArray(name, job, indexList, events);
        },
        [&indexList](const std::string& name) {
            try {
                parseIndexList(indexList);
            } catch (WKEngineException& e) {
                e << name;
                throwLogged(e);
            }
        });
}

void WKFlow::checkDynamicSubFlowEvents(const std::map<std::string, bool>& known,
                                       const std::list<std::string>& names) {
    WKDefinitionRevision::Change change;
    _checkEvents(
        "WKFlow::checkDynamicSubFlowEvents()", known, names,
        [this](const std::string& name, WKEventsDefListType& events) {
            Ref<WKDynamicFlow> flow;
            getDynamicSubFlow(name, flow, events);
        },
        [](const std::string&) {});
}

void WKFlow::checkDynamicFlowArrayEvents(const std::map<std::string, bool>& known,
                                         const std::list<std::string>& names) {
    WKDefinitionRevision::Change change;
    std::string first;
    std::string last;
    _checkEvents(
        "WKFlow::checkDynamicFlowArrayEvents()", known, names,
        [this, &first, &last](const std::string& name, WKEventsDefListType& events) {
            Ref<WKDynamicFlow> flow;
            getDynamicFlowArray(name, flow, first, last, events);
        },
        [&first, &last](const std::string& name) { checkFlowArrayBounds(name, first, last); });
}

void WKFlow::checkSubFlowEvents(const std::map<std::string, bool>& known,
                                const std::list<std::string>& names) {
    WKDefinitionRevision::Change change;
    Ref<WKFlow> child;
    _checkEvents(
        "WKFlow::checkSubFlowEvents()", known, names,
        [this, &child](const std::string& name, WKEventsDefListType& events) {
            getSubFlow(name, child, events);
        },
        [this, &child](const std::string&) {
            child->setOwner(getOwner());
            child->setUser(getUser());
            child->verify();
        });
}

void WKFlow::checkFlowArrayEvents(const std::map<std::string, bool>& known,
                                  const std::list<std::string>& names) {
    WKDefinitionRevision::Change change;
    Ref<WKFlow> child;
    std::string first;
    std::string last;
    _checkEvents(
        "WKFlow::checkFlowArrayEvents()", known, names,
        [this, &child, &first, &last](const std::string& name, WKEventsDefListType& events) {
            getFlowArray(name, child, first, last, events);
        },
        [this, &child, &first, &last](const std::string& name) {
            checkFlowArrayBounds(name, first, last);
            child->setOwner(getOwner());
            child->setUser(getUser());
            child->verify();
        });
}

void WKFlow::verify() {
    WKDefinitionRevision::Change change;
    logMessage(__FILE__, LOG_DEBUG1, "WKFlow::verify(): Entered...");
    if (!isPlainFlowName(m_name)) {
        throwLogged(WKEngineException(2009, 3) << m_name);
    }
    std::list<std::string> jobs;
    std::list<std::string> jobArrays;
    std::list<std::string> subFlows;
    std::list<std::string> flowArrays;
    std::list<std::string> dynamicSubFlows;
    std::list<std::string> dynamicFlowArrays;
    getJobNames(jobs);
    getJobArrayNames(jobArrays);
    getSubFlowNames(subFlows);
    getFlowArrayNames(flowArrays);
    getDynamicSubFlowNames(dynamicSubFlows);
    getDynamicFlowArrayNames(dynamicFlowArrays);
    std::map<std::string, bool> known;
    for (const auto* names :
         {&jobs, &jobArrays, &subFlows, &flowArrays, &dynamicSubFlows, &dynamicFlowArrays}) {
        for (const std::string& name : *names) {
            if (known.count(name) != 0) {
                WKLogger::getLogger()->write(3, "Name Not Unique");
                throwLogged(WKEngineException(2008, 3) << name);
            }
            if (!isPlainName(name)) {
                throwLogged(WKEngineException(2009, 3) << name);
            }
            known[name] = true;
        }
    }
    if (known.empty()) {
        throw WKEngineException(2020, 3) << m_name;
    }
    checkJobEvents(known, jobs);
    checkJobArrayEvents(known, jobArrays);
    checkDynamicSubFlowEvents(known, dynamicSubFlows);
    checkDynamicFlowArrayEvents(known, dynamicFlowArrays);
    checkSubFlowEvents(known, subFlows);
    checkFlowArrayEvents(known, flowArrays);
    checkJobAccess();
    std::map<std::string, std::string> userNames;
    for (const auto& entry : m_mJobEvents) {
        updateUserNameMap(entry.second != nullptr ? entry.second->job : Ref<WKJob>(), userNames);
    }
    for (const auto& entry : m_mJobArrayEvents) {
        updateUserNameMap(entry.second != nullptr ? entry.second->job : Ref<WKJob>(), userNames);
    }
    checkJobArrayTypes();
    logMessage(__FILE__, LOG_DEBUG1, "WKFlow::verify(): Finished...");
}

bool WKFlow::hasLocalJob() const {
    logMessage(__FILE__, LOG_DEBUG1, "WKFlow::hasLocalJob(): Entered...");
    bool found = false;
    for (const auto& entry : m_mJobEvents) {
        Ref<WKJob> job;
        WKEventsDefListType events;
        getJob(entry.first, job, events);
        if (job != nullptr && WKKinds::has(job->getExecutionType(), WKKinds::kLocalJob)) {
            found = true;
            break;
        }
    }
    for (auto it = m_mSubFlowEvents.begin(); !found && it != m_mSubFlowEvents.end(); ++it) {
        Ref<WKFlow> child;
        WKEventsDefListType events;
        getSubFlow(it->first, child, events);
        found = child != nullptr && child->hasLocalJob();
    }
    for (auto it = m_mFlowArrayEvents.begin(); !found && it != m_mFlowArrayEvents.end(); ++it) {
        Ref<WKFlow> child;
        WKEventsDefListType events;
        std::string first;
        std::string last;
        getFlowArray(it->first, child, first, last, events);
        found = child != nullptr && child->hasLocalJob();
    }
    logMessage(__FILE__, LOG_DEBUG1, "WKFlow::hasLocalJob(): Finished...");
    return found;
}
