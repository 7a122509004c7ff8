/*
 * Brings up the calendar layer on construction and afterwards passes event definitions to the
 * timer. A text goes through a time instance into a definition; registering and unregistering run
 * a shared type check before the time event manager gets the definition. Construction already
 * loads the cache and starts the thread, so the later lifecycle calls have little left to do.
 */
#include "calendar/WKCalendarGenerator.h"

#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarEventDef.h"
#include "calendar/WKCalendarException.h"
#include "calendar/WKCalendarFile.h"
#include "calendar/WKCalendarStorageBase.h"
#include "calendar/WKTimeEventManager.h"
#include "calendar/WKTimeInstance.h"
#include "common/WKException.h"
#include "common/logMessage.h"

namespace {
const char* const kSource = "WKCalendarGenerator";
}  // namespace

WKCalendarGenerator::WKCalendarGenerator() {
    // The order matters: the storage must be registered before the cache loads from it, and the
    // timer thread starts last, once the calendars are there. The store's constructor throws
    // without a work directory, and then none of the later steps run.
    WKCalendarStorageBase::registerCalendarStorage(new WKCalendarFile());
    WKCalendarCache::init();
    WKCalendarCache::recover();
    WKCalendarCache::startup();
    WKTimeEventManager::init();
    WKTimeEventManager::startThread();
}

WKCalendarGenerator::~WKCalendarGenerator() {
    // Stops the timer thread even when cleanup() was not called before.
    cleanup();
}

void WKCalendarGenerator::recover() {
    logMessage(kSource, 8, "%s: Entered...", "WKCalendarGenerator::recover");
    // The cache was recovered in the constructor, so only the time events remain.
    WKTimeEventManager::recover();
    logMessage(kSource, 8, "%s: Finished...", "WKCalendarGenerator::recover");
}

void WKCalendarGenerator::startup() {
    logMessage(kSource, 8, "%s: Entered...", "WKCalendarGenerator::startup");
    logMessage(kSource, 8, "%s: Finished...", "WKCalendarGenerator::startup");
}

void WKCalendarGenerator::cleanup() {
    logMessage(kSource, 8, "%s: Entered...", "WKCalendarGenerator::cleanup");
    WKTimeEventManager::cleanup();
    logMessage(kSource, 8, "%s: Finished...", "WKCalendarGenerator::cleanup");
}

Ref<WKEventDef> WKCalendarGenerator::parseEvent(const std::string& text) {
    const char* const op = "WKCalendarGenerator::parseEvent";
    logMessage(kSource, 8, "%s: Entered..., expr: <%s>", op, text.c_str());
    Ref<WKEventDef> definition;
    {
        WKTimeInstance instance;
        try {
            // Only calendar exceptions are wrapped; others leave as they were thrown.
            instance.fromString(text);
        } catch (const WKCalendarException& e) {
            WKCommonException wrapped(18, 3);
            wrapped.addNested(e);
            throw wrapped;
        }
        definition = new WKCalendarEventDef(instance);
    }
    logMessage(kSource, 8, "%s: Finished...,expr: <%s>", op, text.c_str());
    return definition;
}

Ref<WKCalendarEventDef> WKCalendarGenerator::checked(const Ref<WKEventDef>& eventDef,
                                                     const char* operation) {
    if (eventDef == nullptr) {
        throw WKCommonException(1, 3);
    }
    auto* calendar = dynamic_cast<WKCalendarEventDef*>(eventDef.get());
    // Both the type name and the actual class must fit. The cast gives null for another class even
    // if the name matches, so the Ref returned below never holds null.
    if (eventDef->getGeneratorType() != WKCalendarEventDef::kGeneratorType || calendar == nullptr) {
        logMessage(kSource, 9, "%s: type mismatch", operation);
        WKCommonException e(20, 3);
        e << eventDef->getGeneratorType() << WKCalendarEventDef::kGeneratorType;
        throw e;
    }
    return Ref<WKCalendarEventDef>(calendar);
}

void WKCalendarGenerator::registerEvent(const Ref<WKEventDef>& eventDef) {
    const char* const op = "WKCalendarGenerator::registerEvent";
    logMessage(kSource, 8, "%s: Entered ...", op);
    // A wrong definition throws here, before the manager is touched.
    Ref<WKCalendarEventDef> definition = checked(eventDef, op);
    WKTimeEventManager::getTimeEventManager()->registerEvent(definition);
    logMessage(kSource, 8, "%s: Finished ...", op);
}

void WKCalendarGenerator::unregisterEvent(const Ref<WKEventDef>& eventDef) {
    const char* const op = "WKCalendarGenerator::unregisterEvent";
    logMessage(kSource, 8, "%s: Entered ...", op);
    Ref<WKCalendarEventDef> definition = checked(eventDef, op);
    WKTimeEventManager::getTimeEventManager()->unregisterEvent(definition);
    logMessage(kSource, 8, "%s: Finished ...", op);
}
