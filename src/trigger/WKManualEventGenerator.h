#pragma once

#include <list>
#include <string>

#include "common/Ref.h"
#include "flow/WKEventGeneratorBase.h"

class WKEvent;
class WKEventDef;

// The generator of the job events of manual jobs, registered as "manual":
// it parses the job event conditions written on manual jobs (DONE, END,
// START, FAIL with the job in parentheses, EXIT with job, operator and exit
// codes), keeps the definitions subscribers register for manual jobs, and
// publishes a job's New when it is handed out and Done or Exit, the events of
// the exit-code conditions the completion satisfies, and End when a user
// completes it.
class WKManualEventGenerator final : public WKEventGeneratorBase {
  public:
    static const char* const kGeneratorType;  // "manual"

    WKManualEventGenerator() = default;
    ~WKManualEventGenerator() override = default;

    std::string getClassName() const override { return "WKManualEventGenerator"; }
    void recover() override;
    void startup() override {}
    void cleanup() override {}
    // WKCommonException 18 for a text of none of the five forms.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    // Counts and files the definition under its job name; WKCommonException
    // 20 (with both generator types) for another generator's definition.
    void registerEvent(const Ref<WKEventDef>& eventDef) override;
    void registerEvent(const Ref<WKEventDef>& eventDef, bool checkLatch, long notBefore) override;
    // Removes one equal definition of the same type. WKCommonException 20
    // for another generator's definition, 21 for a job never registered.
    void unregisterEvent(const Ref<WKEventDef>& eventDef) override;
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}

    // Publishes the events of the job event type: for Done and Exit the
    // completion, the satisfied exit-code conditions and End, and nothing
    // when no definition waits for the job; any other type alone.
    void generateEvent(int eventType, const std::string& jobName, const std::string& description,
                       int exitCode = 0);
    // Appends the events of the registered exit-code conditions the
    // completion satisfies; false when nothing is registered for the job.
    bool checkExitCondition(int eventType, const std::string& jobName, int exitCode,
                            std::list<Ref<WKEvent>>& events);
    // Under the name, or under the part after its first ":".
    bool isRegistered(const std::string& jobName);
};
