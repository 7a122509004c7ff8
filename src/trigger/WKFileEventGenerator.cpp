/*
 * Puts the file agent behind the common interface of event generators. parseEvent turns text into
 * a definition but registers nothing; registerEvent and unregisterEvent send a definition through
 * checked and then on to the agent. Recovery, startup and cleanup go to static functions of
 * WKFileAgent, and the class has no fields of its own.
 */
#include "trigger/WKFileEventGenerator.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "trigger/WKFileAgent.h"
#include "trigger/WKFileEventDef.h"
#include "trigger/WKFileExpression.h"

namespace {
const char* const kSource = "WKFileEventGenerator";

// The definition as a file event definition, after the checks every
// registration and removal makes.
Ref<WKFileEventDef> checked(const Ref<WKEventDef>& eventDef, const char* function, int line,
                            int foreignSeverity) {
    // Must come first, because the lines below call through the pointer.
    if (eventDef == nullptr) {
        logMessage(kSource, 7, "%s: Line: %d Null Event Def.", function, line);
        throw WKCommonException(2, 3);
    }
    auto* file = dynamic_cast<WKFileEventDef*>(eventDef.get());
    // The type text and the class must both fit, since the agent is handed a WKFileEventDef. The
    // exception names the type found, then the one expected.
    if (eventDef->getGeneratorType() != WKFileEventDef::kGeneratorType || file == nullptr) {
        throw WKCommonException(20, foreignSeverity)
            << eventDef->getGeneratorType() << WKFileEventDef::kGeneratorType;
    }
    return Ref<WKFileEventDef>(file);
}
}  // namespace

WKFileEventGenerator::WKFileEventGenerator() {
    WKFileAgent::init();
}

WKFileEventGenerator::~WKFileEventGenerator() {
    // Also reached after cleanup() has made the same call, so the agent's function must bear
    // running twice.
    WKFileAgent::cleanup();
}

void WKFileEventGenerator::recover() {
    logMessage(kSource, 8, "WKFileEventGenerator::recover ():Entered");
    WKFileAgent::recover();
    logMessage(kSource, 8, "WKFileEventGenerator::recover ():Finished");
}

void WKFileEventGenerator::startup() {
    logMessage(kSource, 7, "WKFileEventGenerator::startup ():Entered");
    WKFileAgent::startup();
    logMessage(kSource, 7, "WKFileEventGenerator::startup ():Finished");
}

void WKFileEventGenerator::cleanup() {
    logMessage(kSource, 7, "WKFileEventGenerator::cleanup ():Entered");
    WKFileAgent::cleanup();
    logMessage(kSource, 7, "WKFileEventGenerator::cleanup ():Finished");
}

// The same text parsed twice gives two definitions that match but are not equal. If the parser
// throws, no definition is made and no id is drawn.
Ref<WKEventDef> WKFileEventGenerator::parseEvent(const std::string& text) {
    logMessage(kSource, 7, "WKFileEventGenerator::parseEvent ():Entered %s", text.c_str());
    WKFileExpression expression;
    expression.parse(text);
    logMessage(kSource, 7, "WKFileEventGenerator::parseEvent ():Finished.");
    return new WKFileEventDef(expression);
}

// The checks run before the agent is asked for, so a null or foreign definition never reaches it.
void WKFileEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef) {
    logMessage(kSource, 7, "WKFileEventGenerator::registerEvent ():Entered");
    Ref<WKFileEventDef> file =
        checked(eventDef, "WKFileEventGenerator::registerEvent()", __LINE__, 3);
    WKFileAgent::getFileAgent()->registerEvent(file);
    logMessage(kSource, 7, "WKFileEventGenerator::registerEvent ():Finished");
}

// The flag and the time have no effect here.
void WKFileEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef, bool, long) {
    registerEvent(eventDef);
}

void WKFileEventGenerator::unregisterEvent(const Ref<WKEventDef>& eventDef) {
    logMessage(kSource, 7, "WKFileEventGenerator::unregisterEvent ():Entered");
    // __LINE__ is expanded here, so the log line for a null definition points to this call and not
    // into checked.
    Ref<WKFileEventDef> file =
        checked(eventDef, "WKFileEventGenerator::unregisterEvent()", __LINE__, 6);
    WKFileAgent::getFileAgent()->unregisterEvent(file);
    logMessage(kSource, 7, "WKFileEventGenerator::unregisterEvent ():Finished");
}
