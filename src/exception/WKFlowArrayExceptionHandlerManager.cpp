#include "exception/WKFlowArrayExceptionHandlerManager.h"

#include "common/logMessage.h"
#include "event/WKEvent.h"

bool WKFlowArrayExceptionHandlerManager::passedFilter(const Ref<WKEvent>&) {
    return true;
}

void WKFlowArrayExceptionHandlerManager::registerHandlers(WKFlowArrayInstanceInfo*) {
    logMessage(__FILE__, 10, "%s: no handlers are applied yet",
               "WKFlowArrayExceptionHandlerManager::registerHandlers");
}

void WKFlowArrayExceptionHandlerManager::unregisterHandlers(const std::string& itemName) {
    logMessage(__FILE__, 10, "%s: entered: item= \"%s\"",
               "WKFlowArrayExceptionHandlerManager::unregisterHandlers", itemName.c_str());
}
