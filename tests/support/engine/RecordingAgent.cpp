#include "support/engine/RecordingAgent.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKException.h"
#include "common/WKXMLUtils.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"
#include "support/engine/JobEventFeed.h"

namespace wktest {

namespace {

const char* const kOperationNames[] = {"submit", "kill", "suspend", "resume"};

class FunctionTask final : public ThreadInfoImplBase {
  public:
    explicit FunctionTask(std::function<void()> work) : m_work(std::move(work)) {}
    void run() override { m_work(); }

  private:
    std::function<void()> m_work;
};

}  // namespace

RecordingAgent::RecordingAgent(const std::string& typeName) : WKExecutionAgentBase(typeName) {}

RecordingAgent::~RecordingAgent() {
    cleanup();
}

RecordingAgent* RecordingAgent::install(const std::string& typeName) {
    auto* agent = new RecordingAgent(typeName);
    WKExecutionAgentBase::registerExecutionAgent(typeName, agent);
    return agent;
}

RecordingAgent* RecordingAgent::installFromEnvironment() {
    const char* log = std::getenv("WK_TEST_AGENT_LOG");
    if (log == nullptr || *log == '\0') {
        return nullptr;
    }
    // It takes the place of the daemon's own batch agent.
    if (WKExecutionAgentBase* product = WKExecutionAgentBase::getExecutionAgent("vyr")) {
        product->cleanup();
        delete product;
    }
    RecordingAgent* agent = install("vyr");
    agent->setLogFile(log);
    const char* autoRun = std::getenv("WK_TEST_AGENT_AUTORUN");
    agent->setAutoRun(autoRun != nullptr && std::string(autoRun) == "1");
    const char* exitWhenNamed = std::getenv("WK_TEST_AGENT_EXIT");
    agent->setExitWhenNamed(exitWhenNamed != nullptr ? exitWhenNamed : "");
    const char* holdWhenNamed = std::getenv("WK_TEST_AGENT_HOLD");
    agent->setHoldWhenNamed(holdWhenNamed != nullptr ? holdWhenNamed : "");
    return agent;
}

void RecordingAgent::cleanup() {
    std::unique_ptr<ThreadPool> pool;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_autoRun = false;
        pool = std::move(m_pool);
    }
    // Outside the lock: a running task may still record nothing, but it must
    // be able to finish.
    if (pool != nullptr) {
        pool->shutdown();
    }
}

Ref<WKJob> RecordingAgent::parseJobDef(xercesc::DOMElement* element) {
    Ref<WKJob> job(new WKJob(WKXMLUtils::getAttribute(element, "ExecutionType")));
    job->fromXMLElement(element);
    return job;
}

int RecordingAgent::submitJob(const Ref<WKJobInstance>& job) {
    return record(Submit, {job});
}

int RecordingAgent::killJobs(const std::list<Ref<WKJobInstance>>& jobs) {
    return record(Kill, {jobs.begin(), jobs.end()});
}

int RecordingAgent::suspendJobs(const std::list<Ref<WKJobInstance>>& jobs) {
    return record(Suspend, {jobs.begin(), jobs.end()});
}

int RecordingAgent::resumeJobs(const std::list<Ref<WKJobInstance>>& jobs) {
    return record(Resume, {jobs.begin(), jobs.end()});
}

int RecordingAgent::record(Operation operation, const std::vector<Ref<WKJobInstance>>& jobs) {
    Call call;
    call.operation = operation;
    call.jobs = jobs;
    // Read before our own lock: the job instance's lock is its own business.
    for (const Ref<WKJobInstance>& job : jobs) {
        call.names.push_back(job != nullptr ? job->getName() : std::string());
        call.indexLists.push_back(job != nullptr ? job->getIndexList() : std::string());
        call.execHosts.push_back(job != nullptr ? job->getExecHost() : std::string());
    }
    std::lock_guard<std::mutex> guard(m_lock);
    auto queued = m_nextAnswers.find(operation);
    if (queued != m_nextAnswers.end() && !queued->second.empty()) {
        call.answer = queued->second.front();
        queued->second.pop_front();
    } else {
        auto standing = m_answers.find(operation);
        call.answer = standing == m_answers.end() ? kAccepted : standing->second;
    }
    if (!m_logFile.empty()) {
        std::ofstream out(m_logFile, std::ios::app);
        out << kOperationNames[operation];
        for (size_t i = 0; i < call.names.size(); ++i) {
            out << ' ' << call.names[i];
            if (operation == Submit && !call.indexLists[i].empty()) {
                out << ' ' << call.indexLists[i];
            }
        }
        out << '\n';
    }
    if (operation == Submit && call.answer == kAccepted && m_failStarts && !jobs.empty()) {
        if (m_pool == nullptr) {
            m_pool = std::make_unique<ThreadPool>(1);
        }
        Ref<WKJobInstance> failing = jobs.front();
        m_pool->addTask(new FunctionTask([failing] {
            try {
                while (WKExecutionAgentBase::startFailedException(failing, 0)) {
                }
            } catch (const WKException& e) {
                e.log();
            }
        }));
    } else if (operation == Submit && call.answer == kAccepted && m_autoRun &&
               !call.names.empty()) {
        if (m_pool == nullptr) {
            m_pool = std::make_unique<ThreadPool>(1);
        }
        int jobId = m_nextJobId++;
        std::string name = call.names.front();
        std::string indexList = call.indexLists.front();
        bool exits = !m_exitWhenNamed.empty() && name.find(m_exitWhenNamed) != std::string::npos;
        bool holds = !m_holdWhenNamed.empty() && name.find(m_holdWhenNamed) != std::string::npos;
        m_pool->addTask(new FunctionTask([this, name, indexList, jobId, exits, holds] {
            runToEnd(name, indexList, jobId, exits, holds);
        }));
    }
    int answer = call.answer;
    m_calls.push_back(std::move(call));
    m_changed.notify_all();
    return answer;
}

void RecordingAgent::runToEnd(const std::string& name, const std::string& indexList, int jobId,
                              bool exits, bool holds) {
    JobEventFeed feed;
    std::vector<int> indexes;
    int64_t first = 0;
    int64_t last = 0;
    int64_t step = 1;
    if (!indexList.empty() && WKJobInstance::readIndexRange(indexList, first, last, step) >= 2) {
        if (step <= 0) {
            step = 1;
        }
        for (int64_t index = first; index <= last; index += step) {
            indexes.push_back(static_cast<int>(index));
        }
    } else {
        indexes.push_back(0);
    }
    for (int index : indexes) {
        if (holds) {
            feed.publishNew(name, jobId, index);
            feed.publishStart(name, jobId, index);
        } else if (exits) {
            feed.publishNew(name, jobId, index);
            feed.publishStart(name, jobId, index);
            feed.publishExit(name, jobId, 1, index);
        } else {
            feed.publishRun(name, jobId, index);
        }
    }
}

void RecordingAgent::setAnswer(Operation operation, int answer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_answers[operation] = answer;
}

void RecordingAgent::answerNext(Operation operation, int answer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nextAnswers[operation].push_back(answer);
}

void RecordingAgent::setLogFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_logFile = path;
}

void RecordingAgent::setFailStarts(bool failStarts) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_failStarts = failStarts;
}

void RecordingAgent::setAutoRun(bool autoRun) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_autoRun = autoRun;
}

void RecordingAgent::setExitWhenNamed(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_exitWhenNamed = text;
}

void RecordingAgent::setHoldWhenNamed(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_holdWhenNamed = text;
}

std::vector<RecordingAgent::Call> RecordingAgent::calls() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

std::vector<RecordingAgent::Call> RecordingAgent::calls(Operation operation) const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<Call> found;
    for (const Call& call : m_calls) {
        if (call.operation == operation) {
            found.push_back(call);
        }
    }
    return found;
}

std::vector<std::string> RecordingAgent::submitted() const {
    std::vector<std::string> names;
    for (const Call& call : calls(Submit)) {
        names.insert(names.end(), call.names.begin(), call.names.end());
    }
    return names;
}

bool RecordingAgent::waitForCalls(Operation operation, size_t count, int seconds) const {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(seconds), [&] {
        size_t made = 0;
        for (const Call& call : m_calls) {
            made += call.operation == operation ? 1 : 0;
        }
        return made >= count;
    });
}

void RecordingAgent::clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.clear();
}

ScopedRecordingAgent::ScopedRecordingAgent(const std::string& typeName)
    : m_typeName(typeName), m_agent(std::make_unique<RecordingAgent>(typeName)) {
    WKExecutionAgentBase::registerExecutionAgent(typeName, m_agent.get());
}

ScopedRecordingAgent::~ScopedRecordingAgent() {
    if (WKExecutionAgentBase::getExecutionAgent(m_typeName) == m_agent.get()) {
        WKExecutionAgentBase::registerExecutionAgent(m_typeName, nullptr);
    }
    m_agent->cleanup();
}

}  // namespace wktest
