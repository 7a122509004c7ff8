#pragma once

#include <cstdint>
#include <string>

#include "flow/WKDefinitionRevision.h"
#include "flow/WKEventDef.h"

// What the dependency definitions on job arrays, flows and flow arrays (and
// the dynamic forms of the last two) have in common: the item's name, a
// condition type code of WKJobDepConstants, and for counted and exit-code
// conditions an operator and a value, all four archived in that order after
// the base form. The subclasses differ in their generator type, their text
// forms and how strictly they match.
//
// The four fields are set by the constructors, the archive reader and
// setItemName before the definition is shared, and have no lock.
class WKConditionEventDef : public WKEventDef {
  public:
    // The type of a definition made without arguments.
    static constexpr int kDefaultType = 9;

    ~WKConditionEventDef() override = default;

    std::string getItemName() const override { return m_name; }
    void setItemName(const std::string& name) override {
        WKDefinitionRevision::Change change;
        m_name = name;
    }
    // The name, unless empty: an empty name accepts events of any item.
    bool getMatchName(std::string& name) const override {
        name = m_name;
        return !m_name.empty();
    }
    // The attribute "IsProxy" is "Yes" (the dynamic forms are never proxies).
    bool isProxy() const override;
    bool isSteady() const override { return true; }
    // The class's tags around the base form, name, operator, value and type;
    // from archives older than 5.2 the classes that wrote one more integer
    // after the type have it read and dropped.
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;

    int getEventType() const { return m_type; }
    const std::string& getOperator() const { return m_operator; }
    const std::string& getValue() const { return m_value; }

    // The parts of a condition on a flow read from its text.
    struct FlowConditionParts {
        std::string name;
        std::string op;
        std::string value;
        int type = kDefaultType;
    };
    // Reads the text form of a condition on a flow: TYPE "(" NAME ")" PARAM,
    // TYPE one of DONE, END, NUMDONE, EXIT, NUMEXIT, NUMEND, NUMSTART and FAIL
    // in any case, blanks around every part dropped. PARAM holds the operator,
    // up to the last of "<", ">" and "=", and the value behind it: optional
    // for DONE and FAIL (a PARAM without one is dropped, logged at level 9
    // with the noOperator format, given the method and the text), required
    // for EXIT and the counted types, refused for END. A text of another form
    // is logged at level 7 under the method's name and throws
    // WKCommonException 18, severity 3.
    static FlowConditionParts parseFlowCondition(const std::string& text, const char* source,
                                                 const char* method, const char* noOperator);

    // How one generator reads the same TYPE "(" NAME ")" PARAM form and what
    // it logs. Each log format begins with the method's name; the refusals
    // are logged at level 7.
    struct ConditionGrammar {
        const char* source;
        const char* method;
        // For an empty text (the method only), for no name (and the text).
        const char* empty;
        const char* noName;
        // For a PARAM where the type takes none (and the text).
        const char* refusedParam;
        // The parts read, at level 7: name, operator, value and type.
        const char* parsed;
        // DONE and FAIL may carry an operator, as EXIT and the counted types
        // must; without one, PARAM is dropped with noOperator at level 9.
        // Otherwise they take no PARAM at all, as END never does.
        bool doneTakesOperator;
        const char* noOperator;
        // Whether the steps of the reading are traced at levels 8 and 10.
        bool trace;
    };
    // The form read by the grammar; WKCommonException 18, severity 3, for a
    // text of another form.
    static FlowConditionParts parseCondition(const std::string& text,
                                             const ConditionGrammar& grammar);
    // A condition on a flow array: DONE, END and FAIL take no PARAM, EXIT
    // and the counted types require an operator; parsed is the format of
    // the level-7 line of the parts read.
    static FlowConditionParts parseFlowArrayCondition(const std::string& text, const char* source,
                                                      const char* method, const char* parsed);

  protected:
    // How one class writes its record.
    struct ArchiveForm {
        const char* className;
        int beginCode;
        int endCode;
        bool oldInteger;
    };

    WKConditionEventDef() = default;
    WKConditionEventDef(const std::string& name, int type) : m_name(name), m_type(type) {}
    WKConditionEventDef(const std::string& name, const std::string& op, const std::string& value,
                        int type)
        : m_name(name), m_operator(op), m_value(value), m_type(type) {}
    WKConditionEventDef(const WKConditionEventDef& other) = default;
    WKConditionEventDef& operator=(const WKConditionEventDef& other) = default;

    virtual const ArchiveForm& archiveForm() const = 0;

    // The matching rule of the dependency definitions, called on the event's
    // definition with the subscription's: the same generator type (and so
    // the same kind of definition), the same type (or, with anyType, the
    // subscription's type 10 for every type), the same name unless the
    // subscription's is empty, the same operator and value texts when the
    // type carries a condition or operandsAlways, and for a proxy the same
    // place and window.
    bool matchesCondition(const WKEventDef* other, bool anyType, bool operandsAlways) const;
    // The type's name, the name in parentheses and, when the type carries a
    // condition, the operator and the value right behind: NUMDONE(A)>=3.
    std::string conditionText(const std::string& name) const;
    // The prefix, the type's name, " dependency on " and the name.
    std::string describe(const char* prefix) const;
    // A proxy's stored id; otherwise the id the name begins with.
    int64_t proxyOrNameInstanceId() const;

  private:
    std::string m_name;
    std::string m_operator;
    std::string m_value;
    int m_type = kDefaultType;
};
