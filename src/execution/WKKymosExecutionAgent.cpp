#include "execution/WKKymosExecutionAgent.h"

#include <cstdlib>

#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "flow/WKJob.h"
#include "flow/WKTemplateData.h"
#include "instance/WKJobInstance.h"

namespace {

const char* const kSource = "WKKymosExecutionAgent";

// Template parameter to variable, in the order they are applied; an empty
// default means the parameter has none.
struct Mapping {
    const char* variable;
    const char* parameter;
    const char* defaultValue;
};
const Mapping kMappings[] = {
    {"KYMOS_HOST", "MFHost", ""},
    {"KYMOS_LOGIN", "LoginUser", ""},
    {"KYMOS_PASS", "Password", ""},
    {"KYMOS_BTL_ON_KYMOS", "BTLFileOnKYMOS", ""},
    {"KYMOS_BTL_FILE", "BTLFile", ""},
    {"KYMOS_OUT_FILE", "OutputFile", ""},
    {"KYMOS_RUN_TIME", "RunTimeEstimate", "1"},
    {"KYMOS_INTERVAL", "CheckInterval", "1"},
    {"KYMOS_TIMEOUT", "TimeOut", "0"},
};

// The mainframe password reaches the program, never the log.
bool isSecret(const std::string& parameter) {
    return parameter == "Password";
}

}  // namespace

WKKymosExecutionAgent::WKKymosExecutionAgent() : WKVYRJobExecutionAgent(1, false) {
    m_name = "kymos";
}

void WKKymosExecutionAgent::getAttributeValue(const Ref<WKJob>& job, const std::string& parameter,
                                              std::string& value, const std::string& defaultValue) {
    static const char* const kFn = "WKKymosExecutionAgent::getAttributeValue";
    WKTemplateParameter found;
    const bool present =
        job != nullptr && (job->getTemplateData().getSubmissionParameter(parameter, found) ||
                           job->getTemplateData().getExecutionParameter(parameter, found));
    if (!present) {
        if (defaultValue.empty()) {
            logCatalogue(3, kFn, 5, 3, {parameter});
            return;
        }
        value = defaultValue;
        logMessage(kSource, 9, "%s: <%s> has default value: %s", kFn, parameter.c_str(),
                   value.c_str());
    } else {
        for (const std::string& input : found.getInputs()) {
            value += (value.empty() ? "" : ", ") + input;
        }
    }
    logMessage(kSource, 9, "%s: <%s> has value: %s", kFn, parameter.c_str(),
               isSecret(parameter) ? "********" : value.c_str());
}

void WKKymosExecutionAgent::setMapEnvVar(const WKSetting& fromEnvironment, std::string& value) {
    if (fromEnvironment.readText(value)) {
        logMessage(kSource, 9, "%s: Setting %s = %s ", "WKKymosExecutionAgent::setMapEnvVar",
                   fromEnvironment.key(), value.c_str());
    }
}

bool WKKymosExecutionAgent::createJobCommandLine(const Ref<WKJobInstance>& job,
                                                 std::string& command,
                                                 std::map<std::string, std::string>& environment) {
    static const char* const kFn = "WKKymosExecutionAgent::createJobCommandLine";
    logMessage(kSource, 8, "%s: Entered ... ", kFn);
    Ref<WKJob> definition = job != nullptr ? job->getJob() : Ref<WKJob>();
    for (const Mapping& mapping : kMappings) {
        getAttributeValue(definition, mapping.parameter, environment[mapping.variable],
                          mapping.defaultValue);
    }
    for (const WKSetting* name : {&WKEnvironment::QN_ENVDIR, &WKEnvironment::QN_SERVERDIR,
                                  &WKEnvironment::VYR_BINDIR, &WKEnvironment::VYR_ENVDIR}) {
        setMapEnvVar(*name, environment[name->key()]);
    }
    std::string& bindir = environment["VYR_BINDIR"];
    if (bindir.empty()) {
        std::string configured;
        if (!WKSettings::VYR_BINDIR.read(configured)) {
            logCatalogue(4, kFn, 26013, 4, {});
        } else {
            bindir = configured;
            logMessage(kSource, 9, "%s: Setting VYR_BINDIR= %s ", kFn, bindir.c_str());
        }
    }
    std::string version;
    if (!WKSettings::QN_VERSION.read(version)) {
        logCatalogue(4, kFn, 26261, 4, {});
    } else {
        m_version = version;
    }
    environment["QN_VERSION"] = m_version;
    logMessage(kSource, 9, "%s: Setting QN_VERSION= %s ", kFn, m_version.c_str());
    for (const auto& entry : environment) {
        if (entry.second.empty()) {
            logCatalogue(3, kFn, 26201, 3,
                         {std::to_string(__LINE__), "Setting environment variable", entry.first});
        }
    }
    // A daemon started without QN_SERVERDIR in its environment still knows
    // its companion programs' folder from the configuration.
    std::string serverDir = environment["QN_SERVERDIR"];
    if (serverDir.empty()) {
        (void)WKSettings::QN_SERVERDIR.read(serverDir);
    }
    command = serverDir + "/kymos";
    logMessage(kSource, 8, "%s: Finished ... ", kFn);
    return true;
}
