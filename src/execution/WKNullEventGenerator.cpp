#include "execution/WKNullEventGenerator.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "event/WKJobEventDef.h"

namespace {
const char* const kSource = "WKNullEventGenerator";
}  // namespace

WKNullEventGenerator::~WKNullEventGenerator() {
    cleanup();
}

void WKNullEventGenerator::recover() {
    logMessage(kSource, 8, "WKNullEventGenerator::recover(): Entered...");
    logMessage(kSource, 8, "WKNullEventGenerator::recover(): Finished...");
}

Ref<WKEventDef> WKNullEventGenerator::parseEvent(const std::string& text) {
    size_t close = text.rfind(')');
    if (text.empty() || close == std::string::npos) {
        throw WKCommonException(18, 3);
    }
    size_t open = text.find('(');
    size_t from = open == std::string::npos || open > close ? 0 : open + 1;
    std::string name = text.substr(from, close - from);
    logMessage(kSource, 7, "WKNullEventGenerator::parseEvent: WKNullEventDef(%s)", name.c_str());
    return new WKJobEventDef(name, WKJobEventDef::Done, "link");
}
