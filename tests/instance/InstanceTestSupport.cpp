/*
 * Sets up the process-wide state the instance tests run on and takes it down again. The
 * constructor sets the work directory before it starts the variable manager, then registers one
 * shared generator under several type names; the destructor clears the generators first and the
 * manager last.
 */
#include "InstanceTestSupport.h"

#include <sstream>

#include "common/WKCfgMgr.h"
#include "execution/WKNullEventGenerator.h"
#include "security/WKUser.h"
#include "trigger/WKVariableMgr.h"

namespace insttest {

InstanceTest::InstanceTest() : m_generator(new WKNullEventGenerator()) {
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
    WKVariableMgr::init();
    for (const char* type : {"vyr", "script", "link", "manual", "local", "alarm"}) {
        WKEventGeneratorBase::registerEventGenerator(type, m_generator);
    }
}

InstanceTest::~InstanceTest() {
    // Clears the whole registry, so generators that a derived fixture registered go too.
    WKEventGeneratorBase::cleanupAll();
    WKVariableMgr::cleanup();
}

void InstanceTest::setVariable(const std::string& scope, const std::string& name,
                               const std::string& value) {
    // ASSERT_TRUE leaves only this helper when it fails; the calling test runs on, marked as
    // failed.
    ASSERT_TRUE(
        WKVariableMgr::getVariableMgr()->addAndStoreVariables(scope, name + "=" + value, WKUser()));
}

std::vector<std::string> InstanceTest::linesBelowDebug() const {
    std::vector<std::string> lines;
    std::istringstream all(m_log.text());
    std::string line;
    while (std::getline(all, line)) {
        // A line holds the time ("%Y %b %d %H:%M:%S"), process id, thread id,
        // level and text: the level is the seventh field.
        std::istringstream fields(line);
        std::string field;
        // Stays -1 for a line with fewer than seven fields, which the range check then drops.
        int level = -1;
        // The time takes fields 0 to 3, the process id 4 and the thread id 5, so the level is at
        // index 6.
        for (int i = 0; i < 7 && fields >> field; ++i) {
            if (i == 6) {
                level = atoi(field.c_str());
            }
        }
        if (level >= 0 && level < 8) {
            lines.push_back(line);
        }
    }
    return lines;
}

Ref<WKJob> makeJob(const std::string& type, const std::string& name,
                   const std::map<std::string, std::string>& attributes) {
    Ref<WKJob> job = new WKJob(type);
    job->setName(name);
    for (const auto& entry : attributes) {
        job->setAttribute(entry.first, entry.second);
    }
    return job;
}

}  // namespace insttest
