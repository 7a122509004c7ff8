/*
 * Holds what conditions on a named flow or similar object have in common: a type, a name, and an
 * operator with a value. Two parsers turn text such as a type word, a name in parentheses and a
 * comparison into parts, both through parseCondition, which a ConditionGrammar steers. The archive
 * methods store and restore the same four fields between class tags, and the remaining methods
 * compare a condition with another or put it into words. A refused text ends in an exception, so a
 * caller that gets parts back has a known type and a name that is not empty.
 */
#include "flow/WKConditionEventDef.h"

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKEventRecord.h"
#include "flow/WKJobDepConstants.h"

namespace {
// Matches any type, but only as the type of the other condition and only when the caller of
// matchesCondition passes anyType.
const int kAnyType = 10;

// Every refusal throws the same exception, so the log line written just before it is what tells
// the causes apart.
[[noreturn]] void refuseFlowCondition() {
    throw WKCommonException(18, 3);
}

// The types a condition on a flow may name; -1 for another word.
int flowConditionType(const std::string& word) {
    // The comparison is exact, so parseCondition trims the word and puts it in upper case first;
    // "done" is found only as "DONE".
    static const struct {
        const char* word;
        int type;
    } kTypes[] = {{"DONE", WKJobDepConstants::DONE},         {"END", WKJobDepConstants::END},
                  {"NUMDONE", WKJobDepConstants::NUMDONE},   {"EXIT", WKJobDepConstants::EXIT},
                  {"NUMEXIT", WKJobDepConstants::NUMEXIT},   {"NUMEND", WKJobDepConstants::NUMEND},
                  {"NUMSTART", WKJobDepConstants::NUMSTART}, {"FAIL", WKJobDepConstants::FAIL}};
    for (const auto& entry : kTypes) {
        if (word == entry.word) {
            return entry.type;
        }
    }
    return -1;
}

// Spaces removed at both ends; a text of spaces only becomes empty, so that
// a name of blanks is no name.
std::string trimmed(std::string text) {
    return WKUtils::stripChars(text, " ");
}
}  // namespace

// The order of the fields is the archive format: ReadObject must take them back in the same
// sequence, base class part first.
void WKConditionEventDef::WriteObject(WKArchive& ar) {
    const ArchiveForm& form = archiveForm();
    logMessage(form.className, LOG_DEBUG2, "%s::WriteObject(): entered", form.className);
    ar << std::string("<") + form.className + ">";
    WKEventDef::WriteObject(ar);
    ar << m_name << m_operator << m_value;
    ar << m_type;
    ar << std::string("</") + form.className + ">";
    logMessage(form.className, LOG_DEBUG2, "%s::WriteObject(): leaving", form.className);
}

void WKConditionEventDef::ReadObject(WKArchive& ar) {
    WKDefinitionRevision::Change change;
    const ArchiveForm& form = archiveForm();
    logMessage(form.className, LOG_DEBUG2, "%s::ReadObject(): entered", form.className);
    WKEventRecord::verifyTag(ar, form.className, true, form.beginCode);
    WKEventDef::ReadObject(ar);
    ar >> m_name >> m_operator >> m_value;
    m_type = WKEventRecord::readInt(ar, form.className, form.endCode);
    // For forms with oldInteger, archives below version 5.2 carry one more integer before the
    // closing tag. It is read and discarded, otherwise the check of the closing tag would meet the
    // number instead.
    if (form.oldInteger && WKUtils::compareDouble(ar.getVersion(), 5.2) < 0) {
        long dropped = 0;
        ar >> dropped;
    }
    WKEventRecord::verifyTag(ar, form.className, false, form.endCode);
    logMessage(form.className, LOG_DEBUG2, "%s::ReadObject(): leaving", form.className);
}

bool WKConditionEventDef::isProxy() const {
    return hasProxyMark();
}

// The comparison is one-sided: the wildcards, an empty name and kAnyType, count only in the other
// condition. Swapping the two can therefore change the result.
bool WKConditionEventDef::matchesCondition(const WKEventDef* other, bool anyType,
                                           bool operandsAlways) const {
    const auto* condition = dynamic_cast<const WKConditionEventDef*>(other);
    if (condition == nullptr || !sameGeneratorType(condition)) {
        return false;
    }
    if (condition->m_type != m_type && !(anyType && condition->m_type == kAnyType)) {
        return false;
    }
    if (!condition->m_name.empty() && condition->m_name != m_name) {
        return false;
    }
    // The operands count for flow event types, judged by this object's type, not by the other's,
    // which may be kAnyType here. With operandsAlways they count for the other types too.
    if ((operandsAlways || WKJobDepConstants::isFlowEventType(m_type)) &&
        (condition->m_operator != m_operator || condition->m_value != m_value)) {
        return false;
    }
    return !isProxy() || sameProxyAttributes(condition);
}

// The name comes from the caller and may differ from m_name. For a flow event type, name A,
// operator >= and value 3, the type name is followed by "(A)>=3"; for other types the operands are
// left out.
std::string WKConditionEventDef::conditionText(const std::string& name) const {
    std::string text = std::string(WKJobDepConstants::getTypeName(m_type)) + "(" + name + ")";
    if (WKJobDepConstants::isFlowEventType(m_type)) {
        text += m_operator + m_value;
    }
    return text;
}

std::string WKConditionEventDef::describe(const char* prefix) const {
    return std::string(prefix) + WKJobDepConstants::getTypeName(m_type) + " dependency on " +
           m_name;
}

// A proxy takes the id that the base class gives without a name; otherwise m_name is passed for
// the base class to work it out.
int64_t WKConditionEventDef::proxyOrNameInstanceId() const {
    return isProxy() ? WKEventDef::getInstanceId() : WKEventDef::getInstanceId(m_name);
}

// DONE and FAIL may carry an operator here, but need none; END may not. The noOperator text is a
// log format that receives two strings, the method and the condition.
WKConditionEventDef::FlowConditionParts WKConditionEventDef::parseFlowCondition(
    const std::string& text, const char* source, const char* method, const char* noOperator) {
    const ConditionGrammar grammar = {source,
                                      method,
                                      "%s: empty strData, exited",
                                      "%s: <%s> no flow name specified, exited",
                                      "%s: <%s> operator not allowed for end event, exited",
                                      "%s: flowName<%s>, op<%s>, number<%s>, eventType<%d>",
                                      true,
                                      noOperator,
                                      false};
    return parseCondition(text, grammar);
}

// DONE and FAIL take no operator here, so the branch that logs noOperator is never reached and its
// null pointer is never used as a format. The parsed text must accept four strings and then an
// integer.
WKConditionEventDef::FlowConditionParts WKConditionEventDef::parseFlowArrayCondition(
    const std::string& text, const char* source, const char* method, const char* parsed) {
    const ConditionGrammar grammar = {
        source,
        method,
        "%s: finished, empty event definition string",
        "%s: finished, <%s> no flow array name specified",
        "%s: <%s> operator not allowed for done and end event, exited",
        parsed,
        false,
        nullptr,
        true};
    return parseCondition(text, grammar);
}

// Traced for "numdone( A ) >= 3": the word becomes NUMDONE, the name A and the parameter ">= 3".
// Its last operator character is at index 1, which gives the operator ">=" and the value "3".
WKConditionEventDef::FlowConditionParts WKConditionEventDef::parseCondition(
    const std::string& text, const ConditionGrammar& grammar) {
    const char* source = grammar.source;
    const char* method = grammar.method;
    if (grammar.trace) {
        logMessage(source, 8, "%s: entered", method);
    }
    if (text.empty()) {
        logMessage(source, 7, grammar.empty, method);
        refuseFlowCondition();
    }
    // First "(" and last ")" are used, so a name may itself hold parentheses: "DONE(a(b))" names
    // "a(b)".
    size_t open = text.find('(');
    size_t close = text.rfind(')');
    if (grammar.trace) {
        logMessage(source, 10, "%s: Start Paren: %d, End Paren: %d", method,
                   open == std::string::npos ? -1 : static_cast<int>(open),
                   close == std::string::npos ? -1 : static_cast<int>(close));
    }
    // A ")" at, right after or before the "(" leaves no name between them.
    if (open == std::string::npos || close == std::string::npos || close <= open + 1) {
        logMessage(source, 7, grammar.noName, method, text.c_str());
        refuseFlowCondition();
    }
    FlowConditionParts parts;
    std::string word = WKUtils::toUpper(trimmed(text.substr(0, open)));
    if (grammar.trace) {
        logMessage(source, 10, "%s: type: %s", method, word.c_str());
    }
    parts.type = flowConditionType(word);
    if (parts.type < 0) {
        logMessage(source, 7, "%s: <%s> invalid event type <%s>", method, text.c_str(),
                   word.c_str());
        refuseFlowCondition();
    }
    parts.name = trimmed(text.substr(open + 1, close - open - 1));
    if (parts.name.empty()) {
        logMessage(source, 7, grammar.noName, method, text.c_str());
        refuseFlowCondition();
    }
    std::string param = trimmed(text.substr(close + 1));
    if (grammar.trace) {
        logMessage(source, 10, "%s: name: %s", method, parts.name.c_str());
        logMessage(source, 10, "%s: param: %s", method, param.c_str());
    }
    const bool doneOrFail =
        parts.type == WKJobDepConstants::DONE || parts.type == WKJobDepConstants::FAIL;
    const bool takesNoParam =
        parts.type == WKJobDepConstants::END || (doneOrFail && !grammar.doneTakesOperator);
    // Searching for the last of these characters keeps an operator of two characters whole; the
    // first one would split ">=" after ">".
    size_t last = param.find_last_of("<>=");
    if (takesNoParam) {
        if (!param.empty()) {
            logMessage(source, 7, grammar.refusedParam, method, text.c_str());
            refuseFlowCondition();
        }
    } else if (last != std::string::npos) {
        parts.op = trimmed(param.substr(0, last + 1));
        parts.value = trimmed(param.substr(last + 1));
    } else if (doneOrFail) {
        // "DONE(A)" is complete without a comparison and leaves operator and value empty, while
        // "NUMDONE(A)" falls to the next branch and is refused.
        logMessage(source, 9, grammar.noOperator, method, text.c_str());
    } else {
        logMessage(source, 7, "%s: <%s> required operator missing, exited", method, text.c_str());
        refuseFlowCondition();
    }
    logMessage(source, 7, grammar.parsed, method, parts.name.c_str(), parts.op.c_str(),
               parts.value.c_str(), parts.type);
    return parts;
}
