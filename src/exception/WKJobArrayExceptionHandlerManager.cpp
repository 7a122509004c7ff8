#include "exception/WKJobArrayExceptionHandlerManager.h"

#include "common/logMessage.h"
#include "event/WKEvent.h"
#include "instance/WKFlowInstance.h"

bool WKJobArrayExceptionHandlerManager::passedFilter(const Ref<WKEvent>&) {
    return true;
}

void WKJobArrayExceptionHandlerManager::registerHandlers(const Ref<WKFlowInstance>&,
                                                         WKJobArrayInstanceInfo*) {
    logMessage(__FILE__, 10, "%s: no handlers are applied yet",
               "WKJobArrayExceptionHandlerManager::registerHandlers");
}

void WKJobArrayExceptionHandlerManager::unregisterHandlers(const std::string& itemName) {
    logMessage(__FILE__, 10, "%s: entered: item= \"%s\"",
               "WKJobArrayExceptionHandlerManager::unregisterHandlers", itemName.c_str());
}
