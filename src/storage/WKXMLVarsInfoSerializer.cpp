#include "storage/WKXMLVarsInfoSerializer.h"

#include <xercesc/dom/DOM.hpp>

#include "common/logMessage.h"
#include "storage/WKXMLWriterHelpers.h"

using namespace xercesc;

namespace {
const char* const kSource = "WKXMLVarsInfoSerializer";
}  // namespace

void WKXMLVarsInfoSerializer::serialize(const WKJobVariablesTable& user,
                                        const WKJobVariablesTable& environment,
                                        const WKJobVariablesTable& global) {
    if (user.size() != environment.size()) {
        logMessage(kSource, 3, "Vars info size err");
        return;
    }
    for (const auto& job : user) {
        auto env = environment.find(job.first);
        auto glob = global.find(job.first);
        if (env == environment.end() || glob == global.end()) {
            logMessage(kSource, 3, "Error get variables info for job %d", job.first);
            continue;
        }
        serializeJobId("job", job.first, job.second, env->second, glob->second);
    }
}

void WKXMLVarsInfoSerializer::serializeJobId(const char* elementName, int id, const Variables& user,
                                             const Variables& environment,
                                             const Variables& global) {
    if (elementName == nullptr) {
        refuseMissing(kSource, "WKXMLVarsInfoSerializer::serializeJobId", __LINE__,
                      "Null Pointer Exception.");
    }
    DOMElement* job = createElementNear(m_target, elementName);
    setValue(job, "id", std::to_string(id), ValueForm::kEscaped);
    serializeVariables(job, "usrVarsInfo", user);
    serializeVariables(job, "envVarsInfo", environment);
    serializeVariables(job, "globalVarsInfo", global);
    m_target->appendChild(job);
}

void WKXMLVarsInfoSerializer::serializeVariables(DOMElement* parent, const char* listName,
                                                 const Variables& variables) {
    DOMElement* list = createElementNear(parent, listName);
    for (const auto& variable : variables) {
        DOMElement* item = createElementNear(parent, "item");
        setValue(item, "varName", variable.first, ValueForm::kEscaped);
        setValue(item, "varValue", variable.second, ValueForm::kEscaped);
        list->appendChild(item);
    }
    parent->appendChild(list);
}
