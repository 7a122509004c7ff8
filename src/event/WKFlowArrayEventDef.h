#pragma once

#include <string>

#include "common/Ref.h"
#include "flow/WKConditionEventDef.h"

// A dependency on a flow array as a whole: the array is done, a number of its
// elements exited, and so on. The flow array event generator publishes flow
// array events that carry such definitions.
class WKFlowArrayEventDef final : public WKConditionEventDef {
  public:
    // Named "WKFlowArrayEventDef"; base record WKEventDef's; default constructor.
    static const WKRuntimeClass runtimeClass;
    static const char* const kGeneratorType;

    WKFlowArrayEventDef() = default;
    WKFlowArrayEventDef(const std::string& name, int type) : WKConditionEventDef(name, type) {}
    WKFlowArrayEventDef(const std::string& name, const std::string& op, const std::string& value,
                        int type)
        : WKConditionEventDef(name, op, value, type) {}
    WKFlowArrayEventDef(const WKFlowArrayEventDef& other) = default;
    WKFlowArrayEventDef& operator=(const WKFlowArrayEventDef& other) = default;
    ~WKFlowArrayEventDef() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    int64_t getInstanceId() const override;
    using WKEventDef::getInstanceId;
    // NUMDONE(A)>=3; START(A) for a type without a condition.
    void getDefinition(std::string& definition) const override;
    // No wildcard type; operator and value count only for the types that
    // carry a condition.
    bool matches(const WKEventDef* other) const override;
    // The same as matches: proxies of different instances are equal.
    bool equals(const WKEventDef* other) const override;
    std::string getGeneratorType() const override { return kGeneratorType; }
    int getGeneratorKind() const override { return kFlowArrayGenerator; }
    std::string getDescription() const override;
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override;
    Ref<WKEventDef> copy() const override;

  protected:
    const ArchiveForm& archiveForm() const override;
};
