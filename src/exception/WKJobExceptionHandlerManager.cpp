#include "exception/WKJobExceptionHandlerManager.h"

#include "common/logMessage.h"
#include "event/WKEvent.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"

bool WKJobExceptionHandlerManager::passedFilter(const Ref<WKEvent>&) {
    return true;
}

void WKJobExceptionHandlerManager::registerHandlers(const Ref<WKFlowInstance>&,
                                                    WKJobInstanceInfo*) {
    logMessage(__FILE__, 10, "%s: no handlers are applied yet",
               "WKJobExceptionHandlerManager::registerHandlers");
}

void WKJobExceptionHandlerManager::unregisterHandlers(const std::string& itemName) {
    logMessage(__FILE__, 10, "%s: entered: item= \"%s\"",
               "WKJobExceptionHandlerManager::unregisterHandlers", itemName.c_str());
}

bool WKJobExceptionHandlerManager::isRerunHandlerAttached(const Ref<WKJobInstance>&) {
    return false;
}

void WKJobExceptionHandlerManager::resetHandlerTimer(const Ref<WKJobInstance>&, const WKDateTime&) {
}
