#pragma once

#include <string>

#include "common/Ref.h"
#include "flow/WKEventDef.h"
#include "trigger/WKVariableExpression.h"

// One branch condition of a variable job: when the job has run and the
// expression is true in the flow instance's variables, the branch is taken.
// The definition text is the job name, "," and the expression. The
// subscriber puts its variable scope into the definition's context before
// registering it; the expression's own scope is never used for that.
class WKVariableEventDef final : public WKEventDef {
  public:
    static const WKRuntimeClass runtimeClass;
    static const char* const kGeneratorType;  // "variable"

    WKVariableEventDef() = default;
    WKVariableEventDef(const std::string& jobName, const std::string& expression,
                       const std::string& generatorType = kGeneratorType);
    WKVariableEventDef(const std::string& jobName, const WKVariableExpression& expression,
                       const std::string& generatorType = kGeneratorType);
    WKVariableEventDef(const WKVariableEventDef& other) = default;
    WKVariableEventDef& operator=(const WKVariableEventDef& other) = default;
    ~WKVariableEventDef() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;
    // The number before the job name's first ":".
    int64_t getInstanceId() const override;
    using WKEventDef::getInstanceId;
    std::string getItemName() const override { return m_jobName; }
    void setItemName(const std::string& name) override { m_jobName = name; }
    bool isExpired() const override { return false; }
    void getDefinition(std::string& definition) const override;
    // The same generator type, expression text and job name; contexts,
    // attributes and instance ids do not count.
    bool matches(const WKEventDef* other) const override;
    bool equals(const WKEventDef* other) const override { return matches(other); }
    bool notEquals(const WKEventDef* other) const override { return !matches(other); }
    std::string getGeneratorType() const override { return m_generatorType; }
    bool isProxy() const override { return false; }
    std::string getDescription() const override;
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override;
    Ref<WKEventDef> copy() const override { return clone(); }
    std::string getTimeRangeText() const override { return std::string(); }

    const WKVariableExpression& getExpression() const { return m_expression; }

  private:
    std::string m_jobName;
    WKVariableExpression m_expression;
    std::string m_generatorType = kGeneratorType;
};
