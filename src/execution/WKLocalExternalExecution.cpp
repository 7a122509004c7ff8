#include "execution/WKLocalExternalExecution.h"

#include <mutex>

Ref<WKExternalExecutionBase> WKLocalExternalExecution::getLocalExternalExecution() {
    // Never destroyed: a service thread may still hold it while the process ends.
    static std::once_flag made;
    static Ref<WKExternalExecutionBase>* runner = nullptr;
    std::call_once(
        made, [] { runner = new Ref<WKExternalExecutionBase>(new WKLocalExternalExecution()); });
    return *runner;
}
