#include "batch/WKVYRJobEventGenerator.h"

#include "common/logMessage.h"

namespace {
const char* const kSource = "WKVYRJobEventGenerator";
}  // namespace

WKVYRJobEventGenerator::WKVYRJobEventGenerator() : WKJobEventGenerator("vyr") {}

WKVYRJobEventGenerator::~WKVYRJobEventGenerator() {
    cleanup();
}

void WKVYRJobEventGenerator::recover() {
    logMessage(kSource, 8, "%s: Entered...", "WKVYRJobEventGenerator::recover");
    m_proxies.recover();
    logMessage(kSource, 8, "WKVYRJobEventGenerator::recover(): Finished...");
}

void WKVYRJobEventGenerator::startup() {
    m_proxies.start();
}

void WKVYRJobEventGenerator::cleanup() {
    logMessage(kSource, 8, "WKVYRJobEventGenerator::cleanup(): Entered...");
    logMessage(kSource, 8, "WKVYRJobEventGenerator::cleanup(): Finished...");
}

void WKVYRJobEventGenerator::doPrepare() {}

void WKVYRJobEventGenerator::doCommit() {}

void WKVYRJobEventGenerator::doAbort() {}

void WKVYRJobEventGenerator::loadLatchEvent() {
    m_proxies.loadLatchFiles();
}
