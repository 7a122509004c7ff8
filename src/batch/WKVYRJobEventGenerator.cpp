#include "batch/WKVYRJobEventGenerator.h"

#include <dirent.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "event/WKEventDef.h"

namespace {

const char* const kSource = "WKVYRJobEventGenerator";

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// n for a name that is exactly a positive decimal number n and ".dat"; else 0.
long latchNumber(const std::string& name) {
    static const std::string kSuffix = ".dat";
    if (name.size() <= kSuffix.size() ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        return 0;
    }
    std::string digits = name.substr(0, name.size() - kSuffix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    errno = 0;
    long number = strtol(digits.c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : number;
}

}  // namespace

WKVYRJobEventGenerator::WKVYRJobEventGenerator() : WKJobEventGenerator("vyr") {}

WKVYRJobEventGenerator::~WKVYRJobEventGenerator() {
    cleanup();
}

void WKVYRJobEventGenerator::recover() {
    logMessage(kSource, 8, "%s: Entered...", "WKVYRJobEventGenerator::recover");
    loadLatchEvent();
    {
        m_proxyMutex.lock();
        MutexGuard guard(m_proxyMutex);
        WKEventGeneratorBase::loadLastEvent(m_proxyStorageDir, m_lastEvents);
    }
    logMessage(kSource, 8, "WKVYRJobEventGenerator::recover(): Finished...");
}

void WKVYRJobEventGenerator::startup() {
    m_started.store(true);
}

void WKVYRJobEventGenerator::cleanup() {
    logMessage(kSource, 8, "WKVYRJobEventGenerator::cleanup(): Entered...");
    logMessage(kSource, 8, "WKVYRJobEventGenerator::cleanup(): Finished...");
}

void WKVYRJobEventGenerator::doPrepare() {}

void WKVYRJobEventGenerator::doCommit() {}

void WKVYRJobEventGenerator::doAbort() {}

void WKVYRJobEventGenerator::loadLatchEvent() {
    static const char* const kFn = "WKVYRJobEventGenerator::loadLatchEvent";
    std::unique_ptr<DIR, DirCloser> dir(opendir(m_proxyStorageDir.c_str()));
    if (dir == nullptr) {
        WKI18NMsg msg(26015, 3);
        msg << 189 << "opendir()";
        logMessage(kSource, 3, "%s: %s: %m", kFn, msg.getText().c_str());
        return;
    }
    // By number, so that the list keeps the order in which they were registered.
    std::map<long, std::string> latches;
    while (struct dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        logMessage(kSource, 10, "%s: found archive <%s>", kFn, name.c_str());
        long number = latchNumber(name);
        if (number > 0) {
            latches.emplace(number, name);
        }
    }
    m_proxyMutex.lock();
    MutexGuard guard(m_proxyMutex);
    m_proxyIdCounter.store(0);
    for (const auto& latch : latches) {
        if (latch.first > m_proxyIdCounter.load()) {
            m_proxyIdCounter.store(latch.first);
        }
        std::string path = m_proxyStorageDir + "/" + latch.second;
        logMessage(kSource, 10, "%s: loading archive <%s>", kFn, path.c_str());
        try {
            WKArchive ar(path, WKArchive::READ);
            Ref<WKEventDef> eventDef;
            ar >> eventDef;
            if (eventDef == nullptr) {
                continue;
            }
            logMessage(kSource, 10, "%s: job def has last event %s", kFn,
                       eventDef->getAttribute("LastEvent").c_str());
            m_proxyEventsList.push_back(eventDef);
        } catch (const WKStorageException&) {
            WKI18NMsg msg(26127, 4);
            msg << path;
            logMessage(kSource, 4, "%s: %s", kFn, msg.getText().c_str());
        }
    }
}
