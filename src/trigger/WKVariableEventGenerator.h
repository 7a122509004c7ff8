#pragma once

#include <list>
#include <string>

#include "common/Ref.h"
#include "flow/WKEventGeneratorBase.h"

class WKEvent;
class WKEventDef;

// The generator of the branch events of variable jobs, registered as
// "variable". It keeps the branch conditions registered for each variable
// job: the conditions first, the latest first, then the "else" conditions in
// the order they came. When a variable job runs, every condition that holds
// fires, or, when none does, every "else" condition; the variable execution
// agent publishes them with the job's own events.
//
// Its registrations are guarded by the base's lock, held by registration,
// removal and the copy of a job's list; expressions are evaluated on copies
// outside it.
class WKVariableEventGenerator final : public WKEventGeneratorBase {
  public:
    WKVariableEventGenerator() = default;
    ~WKVariableEventGenerator() override = default;

    std::string getClassName() const override { return "WKVariableEventGenerator"; }
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    // "job,expression": blanks around both go; WKCommonException 18 for an
    // empty text, no "," or an empty expression, and for an expression of a
    // faulty form, with the fault nested.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    void registerEvent(const Ref<WKEventDef>& eventDef) override;
    void registerEvent(const Ref<WKEventDef>& eventDef, bool checkLatch, long notBefore) override;
    // Removes the first definition of the job that equals it; nothing when
    // none does.
    void unregisterEvent(const Ref<WKEventDef>& eventDef) override;
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}

    // Appends the events of the job's firing branches to the list.
    void generateEvent(const std::string& jobName, std::list<Ref<WKEvent>>& events);

  private:
    // The job's registrations in the order they are tried; under the lock.
    WKEventRegistrations::Nodes branches(const std::string& jobName) const;
};
