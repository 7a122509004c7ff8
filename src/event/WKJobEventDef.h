#pragma once

#include <memory>
#include <string>

#include "common/Ref.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKEventDef.h"

// A job has reached a state, optionally with a condition on its exit code.
// The job event generators register these definitions and publish job events
// that carry them; the flow instance controller subscribes with the All type
// and the job's generator type to follow its jobs.
class WKJobEventDef final : public WKEventDef {
  public:
    // The job event types. 9 is a requeue; it has no text of its own.
    enum EventType : int {
        Done = 0,
        New = 1,
        Start = 2,
        Execute = 3,
        Status = 4,
        Signal = 5,
        Exit = 6,
        End = 7,
        All = 8,
        Requeue = 9,
        Fail = 10
    };

    // Named "WKJobEventDef"; base record WKEventDef's; default constructor.
    static const WKRuntimeClass runtimeClass;
    // The most exit codes the text of one Exit definition may list.
    static constexpr int kMaxExitValues = 256;
    // The batch system's follower, which is also the default.
    static const char* const kDefaultGeneratorType;

    WKJobEventDef() = default;
    WKJobEventDef(const std::string& jobName, int eventType,
                  const std::string& generatorType = kDefaultGeneratorType);
    // An Exit condition on the exit code.
    WKJobEventDef(const std::string& jobName, const std::string& exitCodeOperator,
                  const std::string& exitCodeValue, int eventType,
                  const std::string& generatorType);
    WKJobEventDef(const WKJobEventDef& other);
    WKJobEventDef& operator=(const WKJobEventDef& other);
    ~WKJobEventDef() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    void WriteObject(WKArchive& ar) override;
    // From archives older than 5.2 one more integer after the type is dropped.
    void ReadObject(WKArchive& ar) override;

    // A proxy answers its stored id, any other the id its job name begins with.
    int64_t getInstanceId() const override;
    using WKEventDef::getInstanceId;
    std::string getItemName() const override { return m_jobName; }
    void setItemName(const std::string& name) override {
        WKDefinitionRevision::Change change;
        m_jobName = name;
    }
    // The job name, unless empty: an empty one accepts every job's events.
    bool getMatchName(std::string& name) const override {
        name = m_jobName;
        return !m_jobName.empty();
    }
    void getDefinition(std::string& definition) const override;
    // This is the event's definition, the argument the subscription's.
    bool matches(const WKEventDef* other) const override;
    // matches, and for a proxy the same instance id on both sides.
    bool equals(const WKEventDef* other) const override;
    std::string getGeneratorType() const override { return *m_generatorType; }
    int getGeneratorKind() const override { return m_generatorKind; }
    bool isProxy() const override;
    bool isSteady() const override { return true; }
    std::string getDescription() const override;
    // A job event on this definition, all numbers 0, stamped now.
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override;
    Ref<WKEventDef> copy() const override;

    int getEventType() const { return m_eventType; }
    const std::string& getExitCodeOperator() const {
        return m_exit != nullptr ? m_exit->m_operator : noText();
    }
    const std::string& getExitCodeValue() const {
        return m_exit != nullptr ? m_exit->m_value : noText();
    }

    // "Exit(" name "," operator "," value ")" for Exit, the type text and the
    // name in parentheses for every other type. With shortName the name loses
    // its instance prefix (the part up to a first ":" that is not its first
    // character): the key under which a job generator books its last events.
    void formatDefinition(std::string& definition, bool shortName) const;

    // The text of a job event type; "Error" for 9 and every unknown code.
    static const char* getEventTypeText(int eventType);

    // The definition text a job event generator accepts, turned into a
    // definition of that generator: DONE, END, START, NEW or FAIL with the job
    // name in parentheses, or EXIT with job name, operator and value list
    // separated by commas; the type word in any letter case; the exit codes
    // whole numbers, at most kMaxExitValues of them. Anything else throws
    // WKCommonException 18, severity 3, without reading past the text.
    static Ref<WKEventDef> parseDefinitionText(const std::string& text,
                                               const std::string& generatorType);

  private:
    // The condition on the exit code, kept apart: nearly every definition
    // has none, and a daemon holds two definitions for every active job.
    struct ExitCondition {
        std::string m_operator;
        std::string m_value;
    };
    static const std::string& noText();
    // The one copy of each generator type text: there are a handful, and
    // every definition names one.
    static const std::string* sharedGeneratorType(const std::string& type);
    // None when both texts are empty.
    void setExitCondition(const std::string& exitCodeOperator, const std::string& exitCodeValue);

    std::string m_jobName;
    std::unique_ptr<ExitCondition> m_exit;
    const std::string* m_generatorType = sharedGeneratorType(kDefaultGeneratorType);
    int m_eventType = Done;
    int m_generatorKind = kVyrGenerator;
};
