#pragma once

#include <string>

#include "common/Ref.h"
#include "flow/WKConditionEventDef.h"

// A condition on another flow: it ended, ended Done or in Exit, failed,
// reached an exit status, or a count of its jobs started, succeeded, failed or
// ended. The item name is a flow definition's name, or an instance's scoped
// name when the condition is tied to one instance; empty in a subscription
// for every flow.
class WKFlowEventDef final : public WKConditionEventDef {
  public:
    // Named "WKFlowEventDef"; base record WKEventDef's; default constructor.
    static const WKRuntimeClass runtimeClass;
    static const char* const kGeneratorType;

    WKFlowEventDef() = default;
    WKFlowEventDef(const std::string& name, int type) : WKConditionEventDef(name, type) {}
    WKFlowEventDef(const std::string& name, const std::string& op, const std::string& number,
                   int type)
        : WKConditionEventDef(name, op, number, type) {}
    WKFlowEventDef(const WKFlowEventDef& other) = default;
    WKFlowEventDef& operator=(const WKFlowEventDef& other) = default;
    ~WKFlowEventDef() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    int64_t getInstanceId() const override;
    using WKEventDef::getInstanceId;
    void getDefinition(std::string& definition) const override;
    // Operator and number count only for the types that carry a condition.
    bool matches(const WKEventDef* other) const override;
    bool equals(const WKEventDef* other) const override;
    std::string getGeneratorType() const override { return kGeneratorType; }
    int getGeneratorKind() const override { return kFlowGenerator; }
    std::string getDescription() const override;
    // A flow event on this definition, instance id 0, stamped now.
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override;
    Ref<WKEventDef> copy() const override;

    const std::string& getNumber() const { return getValue(); }
    // NUMDONE(nightly)>=3; withoutInstance drops the instance prefix of the
    // name first (the key under which proxy occurrences are booked).
    void formatDefinition(std::string& definition, bool withoutInstance) const;

  protected:
    const ArchiveForm& archiveForm() const override;
};
