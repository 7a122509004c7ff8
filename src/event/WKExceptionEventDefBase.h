#pragma once

#include <cstdint>
#include <string>

#include "flow/WKEventDef.h"

// What the six exception event definitions share: the watched work item's
// name, the kind of exception (a code of WKExceptionType for jobs and job
// arrays, of WKFlowExceptionType for sub-flows and flow arrays, static or
// dynamic) and, for Overrun and Underrun, a duration in whole minutes kept as
// the text it was written as. The classes differ only in the points of their
// form: generator type, description prefix, codes, and how they read old
// archives and find their instance.
//
// No operation takes a lock: the three fields are set before a definition is
// shared; only the attributes of the base are guarded.
class WKExceptionEventDefBase : public WKEventDef {
  public:
    ~WKExceptionEventDefBase() override = default;

    // The tags of the class around the base form, item name, duration and
    // code; from archives older than 5.2 some classes drop one more integer
    // after the code. A missing tag throws the class's code, bare.
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;

    // The id the item name begins with, or the stored id, by class.
    int64_t getInstanceId() const override;
    using WKEventDef::getInstanceId;
    std::string getItemName() const override { return m_itemName; }
    // The item name, unless empty.
    bool getMatchName(std::string& name) const override {
        name = m_itemName;
        return !m_itemName.empty();
    }
    void setItemName(const std::string& name) override { m_itemName = name; }
    // The type text, ",", the item name and, for Overrun and Underrun, ","
    // and the duration: Overrun,12:load,30.
    void getDefinition(std::string& definition) const override;
    // Same class, same code, same item name and, for Overrun and Underrun,
    // the same duration text (30 and 030 differ). Never for a dynamic class.
    bool matches(const WKEventDef* other) const override;
    bool equals(const WKEventDef* other) const override;
    std::string getGeneratorType() const override;
    // The class's prefix, the item name, a blank, the type text and
    // " Exception".
    std::string getDescription() const override;

    int getExceptionType() const { return m_exceptionType; }
    const std::string& getDuration() const { return m_duration; }

  protected:
    // The points in which the six classes differ.
    struct Form {
        const char* className;
        const char* generatorType;
        const char* descriptionPrefix;
        // The codes of WKFlowExceptionType rather than WKExceptionType.
        bool flowKinds;
        int beginCode;
        int endCode;
        // Archives older than 5.2 hold one more integer after the code.
        bool oldInteger;
        // The instance id is read from the item name, not the stored one.
        bool idFromName;
        // A placeholder that matches nothing and makes no event.
        bool dynamic;
    };

    WKExceptionEventDefBase() = default;
    // Taken as they are, unchecked.
    WKExceptionEventDefBase(const std::string& itemName, int exceptionType,
                            const std::string& duration)
        : m_itemName(itemName), m_exceptionType(exceptionType), m_duration(duration) {}
    WKExceptionEventDefBase(const WKExceptionEventDefBase& other) = default;
    WKExceptionEventDefBase& operator=(const WKExceptionEventDefBase& other) = default;

    virtual const Form& form() const = 0;

  private:
    const char* typeText() const;
    bool hasDuration() const;

    std::string m_itemName;
    int m_exceptionType = 0;
    std::string m_duration;
};
