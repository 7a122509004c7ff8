#include "execution/WKNullEventGenerator.h"

#include "common/WKException.h"
#include "common/WKUtils.h"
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
    // A link starts and ends Done in one step, so whatever the word before
    // the "(" the condition holds once the link is passed; flow documents
    // write Exit, End or Finished for it alike.
    size_t open = text.find('(');
    size_t from = open != std::string::npos && open < close ? open + 1 : 0;
    std::string name = text.substr(from, close - from);
    // A dependency on no link at all would wait for nothing that can come.
    std::string blank = name;
    if (WKUtils::stripChars(blank, " \t\r\n").empty()) {
        throw WKCommonException(18, 3);
    }
    logMessage(kSource, 7, "WKNullEventGenerator::parseEvent: WKNullEventDef(%s)", name.c_str());
    return new WKJobEventDef(name, WKJobEventDef::Done, "link");
}
