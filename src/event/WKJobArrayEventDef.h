#pragma once

#include <string>

#include "common/Ref.h"
#include "flow/WKConditionEventDef.h"

// A dependency on a job array: its name, a condition type and, for counted
// and exit-code conditions, an operator and a value. The job array event
// generator publishes job array events that carry such definitions; the flow
// instance controller subscribes to a whole array with type 10 (any type).
class WKJobArrayEventDef final : public WKConditionEventDef {
  public:
    // Named "WKJobArrayEventDef"; base record WKEventDef's; default constructor.
    static const WKRuntimeClass runtimeClass;
    static const char* const kGeneratorType;
    // In a subscription: every type.
    static constexpr int kAnyType = 10;

    WKJobArrayEventDef() = default;
    WKJobArrayEventDef(const std::string& name, int type) : WKConditionEventDef(name, type) {}
    WKJobArrayEventDef(const std::string& name, const std::string& op, const std::string& value,
                       int type)
        : WKConditionEventDef(name, op, value, type) {}
    WKJobArrayEventDef(const WKJobArrayEventDef& other) = default;
    WKJobArrayEventDef& operator=(const WKJobArrayEventDef& other) = default;
    ~WKJobArrayEventDef() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    int64_t getInstanceId() const override;
    using WKEventDef::getInstanceId;
    void getDefinition(std::string& definition) const override;
    // Operator and value texts are always compared; a subscription of type
    // 10 takes every type, one without a name every array.
    bool matches(const WKEventDef* other) const override;
    bool equals(const WKEventDef* other) const override;
    std::string getGeneratorType() const override { return kGeneratorType; }
    int getGeneratorKind() const override { return kJobArrayGenerator; }
    std::string getDescription() const override;
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override;
    Ref<WKEventDef> copy() const override;

    // Keyword, "(", name and ")"; for Exit, the counted types and Elementexit
    // the name is followed by ",", operator, "," and value, even when both
    // are empty: Exit(A,,). With afterColon the name loses its instance
    // prefix. The generator books its events under this text.
    void formatDefinition(std::string& definition, bool afterColon) const;

  protected:
    const ArchiveForm& archiveForm() const override;
};
