#include "instance/WKGeneratorLookup.h"

#include "common/WKException.h"
#include "common/logMessage.h"

namespace WKGeneratorLookup {

Ref<WKEventGeneratorBase> find(const std::string& name) {
    try {
        return WKEventGeneratorBase::getEventGenerator(name);
    } catch (const WKCommonException&) {
        return Ref<WKEventGeneratorBase>();
    }
}

void missing(const std::string& name, const char* operation, int line) {
    WKI18NMsg message(26130, 3);
    message << name;
    logMessage("WKFlowInstanceController", 3, "%s: Line %d %s", operation, line,
               message.getText().c_str());
    throw WKCommonException(2, 3);
}

}  // namespace WKGeneratorLookup
