#include "event/WKDynamicFlowEventGenerator.h"

#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKDynamicFlowEventDef.h"
#include "flow/WKJobDepConstants.h"

namespace {

const char* const kSource = "WKDynamicFlowEventGenerator";
const char* const kParse = "WKDynamicFlowEventGenerator::parseEvent";

[[noreturn]] void refuse() {
    throw WKCommonException(18, 3);
}

// The types a dependency on a dynamic sub-flow may name; -1 for another word.
int typeOf(const std::string& word) {
    static const struct {
        const char* word;
        int type;
    } kTypes[] = {{"DONE", WKJobDepConstants::DONE},         {"END", WKJobDepConstants::END},
                  {"NUMDONE", WKJobDepConstants::NUMDONE},   {"EXIT", WKJobDepConstants::EXIT},
                  {"NUMEXIT", WKJobDepConstants::NUMEXIT},   {"NUMEND", WKJobDepConstants::NUMEND},
                  {"NUMSTART", WKJobDepConstants::NUMSTART}, {"FAIL", WKJobDepConstants::FAIL}};
    for (const auto& entry : kTypes) {
        if (word == entry.word) {
            return entry.type;
        }
    }
    return -1;
}

// Spaces removed at both ends; a text of spaces only becomes empty.
std::string trimmed(std::string text) {
    return WKUtils::stripChars(text, " ");
}

}  // namespace

Ref<WKEventDef> WKDynamicFlowEventGenerator::parseEvent(const std::string& text) {
    if (text.empty()) {
        logMessage(kSource, 7, "%s: empty strData, exited", kParse);
        refuse();
    }
    size_t open = text.find('(');
    size_t close = text.rfind(')');
    // A ")" at, right after or before the "(" leaves no name between them.
    if (open == std::string::npos || close == std::string::npos || close <= open + 1) {
        logMessage(kSource, 7, "%s: <%s> no flow name specified, exited", kParse, text.c_str());
        refuse();
    }
    std::string word = WKUtils::toUpper(trimmed(text.substr(0, open)));
    int type = typeOf(word);
    if (type < 0) {
        logMessage(kSource, 7, "%s: <%s> invalid event type <%s>", kParse, text.c_str(),
                   word.c_str());
        refuse();
    }
    std::string name = trimmed(text.substr(open + 1, close - open - 1));
    if (name.empty()) {
        logMessage(kSource, 7, "%s: <%s> no flow name specified, exited", kParse, text.c_str());
        refuse();
    }
    std::string param = trimmed(text.substr(close + 1));
    std::string op;
    std::string value;
    size_t last = param.find_last_of("<>=");
    if (type == WKJobDepConstants::END) {
        if (!param.empty()) {
            logMessage(kSource, 7, "%s: <%s> operator not allowed for end event, exited", kParse,
                       text.c_str());
            refuse();
        }
    } else if (last != std::string::npos) {
        op = trimmed(param.substr(0, last + 1));
        value = trimmed(param.substr(last + 1));
    } else if (type == WKJobDepConstants::DONE || type == WKJobDepConstants::FAIL) {
        logMessage(kSource, 9, "%s: no operator for %s", kParse, text.c_str());
    } else {
        logMessage(kSource, 7, "%s: <%s> required operator missing, exited", kParse, text.c_str());
        refuse();
    }
    logMessage(kSource, 7, "%s: flowName<%s>, op<%s>, number<%s>, eventType<%d>", kParse,
               name.c_str(), op.c_str(), value.c_str(), type);
    return new WKDynamicFlowEventDef(name, op, value, type);
}
