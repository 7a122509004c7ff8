/*
 * Keeps a job name, an expression and a generator type, and turns them into definition text, an
 * archive record, a comparison or an event. The expression is only stored and compared here;
 * evaluation happens in the generator, on a copy that takes its scope from the definition's
 * context. The same three fields decide whether two definitions match, so changing one changes
 * which registration an unregister call finds.
 */
#include "trigger/WKVariableEventDef.h"

#include "common/WKArchive.h"
#include "common/logMessage.h"
#include "flow/WKEventRecord.h"
#include "trigger/WKVariableEvent.h"

const WKRuntimeClass WKVariableEventDef::runtimeClass = {
    "WKVariableEventDef", &WKEventDef::runtimeClass, &WKCreatePersistent<WKVariableEventDef>};
// Archived with each definition and compared by matches, so with another text here, definitions
// restored from older archives would no longer match new ones.
const char* const WKVariableEventDef::kGeneratorType = "variable";

namespace {
const WKRuntimeClassInit g_registration(&WKVariableEventDef::runtimeClass);
const char* const kSource = "WKVariableEventDef";
}  // namespace

WKVariableEventDef::WKVariableEventDef(const std::string& jobName, const std::string& expression,
                                       const std::string& generatorType)
    : m_jobName(jobName), m_expression(expression, ""), m_generatorType(generatorType) {}

WKVariableEventDef::WKVariableEventDef(const std::string& jobName,
                                       const WKVariableExpression& expression,
                                       const std::string& generatorType)
    : m_jobName(jobName), m_expression(expression), m_generatorType(generatorType) {}

const WKRuntimeClass* WKVariableEventDef::getRuntimeClass() const {
    return &runtimeClass;
}

// For a job name "12:nightly:load" the answer is 12. The qualified call picks the base's overload
// that takes the name.
int64_t WKVariableEventDef::getInstanceId() const {
    return WKEventDef::getInstanceId(m_jobName);
}

// The generator's parseEvent splits such text at its first comma, so a comma in the expression
// survives the round trip but one in the job name would not: "7:F:J,a,b" gives job "7:F:J" and
// expression "a,b".
void WKVariableEventDef::getDefinition(std::string& definition) const {
    definition = m_jobName + "," + m_expression.getExpression();
}

bool WKVariableEventDef::matches(const WKEventDef* other) const {
    if (other == nullptr || other->getGeneratorType() != m_generatorType) {
        return false;
    }
    // The type text alone does not prove the class, so the cast must succeed before the expression
    // is read.
    const auto* variable = dynamic_cast<const WKVariableEventDef*>(other);
    return variable != nullptr && variable->m_expression == m_expression &&
           other->getItemName() == m_jobName;
}

std::string WKVariableEventDef::getDescription() const {
    return "Job Done dependency on " + m_jobName + "and True = evaluate(" +
           m_expression.getExpression() + ")";
}

// The event gets a reference to this very object, not to a clone, so the definition must be one
// that Refs own, never a local variable.
Ref<WKEvent> WKVariableEventDef::createEvent() {
    return new WKVariableEvent(Ref<WKEventDef>(this));
}

Ref<WKEventDef> WKVariableEventDef::clone() const {
    return new WKVariableEventDef(*this);
}

void WKVariableEventDef::WriteObject(WKArchive& ar) {
    logMessage(kSource, 9, "WKVariableEventDef::WriteObject(): entered");
    ar << "<WKVariableEventDef>";
    WKEventDef::WriteObject(ar);
    // ReadObject takes the three fields back in this order.
    ar << m_jobName << m_expression << m_generatorType;
    ar << "</WKVariableEventDef>";
    logMessage(kSource, 9, "WKVariableEventDef::WriteObject(): leaving");
}

void WKVariableEventDef::ReadObject(WKArchive& ar) {
    logMessage(kSource, 9, "WKVariableEventDef::ReadObject(): entered");
    WKEventRecord::verifyTag(ar, "WKVariableEventDef", true, 6088);
    WKEventDef::ReadObject(ar);
    ar >> m_jobName >> m_expression >> m_generatorType;
    WKEventRecord::verifyTag(ar, "WKVariableEventDef", false, 6089);
    logMessage(kSource, 9, "WKVariableEventDef::ReadObject(): leaving");
}
