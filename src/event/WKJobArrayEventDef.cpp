/*
 * Turns a job array condition into text, compares it with other definitions and makes events from
 * it. The text is put together from a keyword for the type, the item name and, for some types, the
 * operator and value. Comparison comes in two steps: matches looks at the condition, and equals
 * builds on it by also comparing instance ids when this definition is a proxy.
 */
#include "event/WKJobArrayEventDef.h"

#include "common/WKKinds.h"
#include "common/WKUtils.h"
#include "event/WKJobArrayEvent.h"
#include "flow/WKJobDepConstants.h"

const WKRuntimeClass WKJobArrayEventDef::runtimeClass = {
    "WKJobArrayEventDef", &WKEventDef::runtimeClass, &WKCreatePersistent<WKJobArrayEventDef>};
const char* const WKJobArrayEventDef::kGeneratorType = WKKinds::kJobArray;

namespace {
const WKRuntimeClassInit g_registration(&WKJobArrayEventDef::runtimeClass);

// The job array's definition texts spell the types in their own way.
const char* keyword(int type) {
    switch (type) {
        case WKJobDepConstants::EXIT:
            return "Exit";
        case WKJobDepConstants::START:
            return "Start";
        case WKJobDepConstants::END:
            return "End";
        case WKJobDepConstants::NUMDONE:
            return "Numdone";
        case WKJobDepConstants::NUMEXIT:
            return "Numexit";
        case WKJobDepConstants::NUMSTART:
            return "Numstart";
        case WKJobDepConstants::NUMEND:
            return "Numend";
        case WKJobDepConstants::NEW:
            return "New";
        case WKJobDepConstants::FAIL:
            return "Fail";
        case WKJobDepConstants::ELEMENTDONE:
            return "Elementdone";
        case WKJobDepConstants::ELEMENTEXIT:
            return "Elementexit";
        case WKJobDepConstants::ELEMENTEND:
            return "Elementend";
        case WKJobDepConstants::ELEMENTSTART:
            return "Elementstart";
        // A type with no case of its own ends here too, so its text cannot be told from that of a
        // Done condition.
        default:
            return "Done";
    }
}

// Decides whether operator and value reach the text. For a type that gives false they are left
// out, so two End definitions that differ only in their value have the same text.
bool writesOperands(int type) {
    switch (type) {
        case WKJobDepConstants::EXIT:
        case WKJobDepConstants::NUMDONE:
        case WKJobDepConstants::NUMEXIT:
        case WKJobDepConstants::NUMSTART:
        case WKJobDepConstants::NUMEND:
        case WKJobDepConstants::ELEMENTEXIT:
            return true;
        default:
            return false;
    }
}
}  // namespace

const WKRuntimeClass* WKJobArrayEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

const WKConditionEventDef::ArchiveForm& WKJobArrayEventDef::archiveForm() const {
    static const ArchiveForm form = {"WKJobArrayEventDef", 6056, 6057, true};
    return form;
}

int64_t WKJobArrayEventDef::getInstanceId() const {
    return proxyOrNameInstanceId();
}

void WKJobArrayEventDef::getDefinition(std::string& definition) const {
    // The item name is kept whole here, with its instance prefix if it has one.
    formatDefinition(definition, false);
}

void WKJobArrayEventDef::formatDefinition(std::string& definition, bool afterColon) const {
    // For the item name "7:arr", type NUMDONE, operator ">=" and value "3" the text is
    // Numdone(7:arr,>=,3), and with afterColon Numdone(arr,>=,3).
    std::string name = afterColon ? WKUtils::afterFirstColon(getItemName()) : getItemName();
    definition = std::string(keyword(getEventType())) + "(" + name;
    if (writesOperands(getEventType())) {
        definition += "," + getOperator() + "," + getValue();
    }
    definition += ")";
}

bool WKJobArrayEventDef::matches(const WKEventDef* other) const {
    return matchesCondition(other, true, true);
}

bool WKJobArrayEventDef::equals(const WKEventDef* other) const {
    // The order matters: other is read for its instance id only once matches has accepted it. This
    // side's proxy mark alone decides whether the ids count.
    return matches(other) && (!isProxy() || getInstanceId() == other->getInstanceId());
}

std::string WKJobArrayEventDef::getDescription() const {
    return describe(isProxy() ? "Proxy job array " : "Job array ");
}

Ref<WKEvent> WKJobArrayEventDef::createEvent() {
    return new WKJobArrayEvent(Ref<WKEventDef>(this));
}

Ref<WKEventDef> WKJobArrayEventDef::clone() const {
    return new WKJobArrayEventDef(*this);
}

Ref<WKEventDef> WKJobArrayEventDef::copy() const {
    return clone();
}
