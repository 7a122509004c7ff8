#include "storage/WKXMLVarsInfoSerializer.h"

#include "common/logMessage.h"
#include "daemon/WKXMLDOMSink.h"
#include "storage/WKXMLWriterHelpers.h"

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
    WKXMLDOMSink sink(m_target);
    sink.start(elementName);
    setValue(sink, "id", std::to_string(id), ValueForm::kEscaped);
    serializeVariables(sink, "usrVarsInfo", user);
    serializeVariables(sink, "envVarsInfo", environment);
    serializeVariables(sink, "globalVarsInfo", global);
    sink.end();
}

void WKXMLVarsInfoSerializer::serializeVariables(WKXMLSink& sink, const char* listName,
                                                 const Variables& variables) {
    sink.start(listName);
    for (const auto& variable : variables) {
        sink.start("item");
        setValue(sink, "varName", variable.first, ValueForm::kEscaped);
        setValue(sink, "varValue", variable.second, ValueForm::kEscaped);
        sink.end();
    }
    sink.end();
}
