#include "execution/WKNullEventGenerator.h"

#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKJobEventDef.h"

namespace {
const char* const kSource = "WKNullEventGenerator";

// A link does no work: it starts and ends Done in one step, so these words
// all hold once it has been passed. It never fails or exits, and a word of
// no condition at all is a slip of the author's; either would leave the item
// waiting for ever, so they are refused when the definition is read. What is
// read here is a Done condition whatever the word, for alarm items too,
// whose dependencies this generator also reads.
bool isLinkCondition(std::string word) {
    word = WKUtils::toUpper(WKUtils::stripChars(word, " \t\r\n"));
    return word == "DONE" || word == "END" || word == "START";
}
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
    const bool worded = open != std::string::npos && open < close;
    if (worded && !isLinkCondition(text.substr(0, open))) {
        throw WKCommonException(18, 3);
    }
    size_t from = worded ? open + 1 : 0;
    std::string name = text.substr(from, close - from);
    // A dependency on no link at all would wait for nothing that can come.
    std::string blank = name;
    if (WKUtils::stripChars(blank, " \t\r\n").empty()) {
        throw WKCommonException(18, 3);
    }
    logMessage(kSource, 7, "WKNullEventGenerator::parseEvent: WKNullEventDef(%s)", name.c_str());
    return new WKJobEventDef(name, WKJobEventDef::Done, "link");
}
