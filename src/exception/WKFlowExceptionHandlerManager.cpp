#include "exception/WKFlowExceptionHandlerManager.h"

#include "common/logMessage.h"
#include "event/WKEvent.h"
#include "instance/WKFlowInstance.h"

bool WKFlowExceptionHandlerManager::passedFilter(const Ref<WKEvent>&) {
    return true;
}

void WKFlowExceptionHandlerManager::registerHandlers(const Ref<WKFlowInstance>&) {
    logMessage(__FILE__, 10, "%s: no handlers are applied yet",
               "WKFlowExceptionHandlerManager::registerHandlers");
}

void WKFlowExceptionHandlerManager::unregisterHandlers(const std::string& itemName) {
    logMessage(__FILE__, 10, "%s: entered: item= \"%s\"",
               "WKFlowExceptionHandlerManager::unregisterHandlers", itemName.c_str());
}
