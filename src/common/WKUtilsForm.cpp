// Web-portal forms: a job or flow defined by a form of the portal is run by
// submitting the form through the portal's command-line client.
#include <cstdlib>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "common/WKCfgMgr.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKUtils";
const char* const kFn = "submitHNXTemplateForm";
const char* const kFieldPrefix = "__hnx__";
// The environment variable whose options every Java runtime takes as given
// before its command line's.
const char* const kToolOptions = "JAVA_TOOL_OPTIONS";

// The configured option texts hold several options separated by blanks; each
// becomes one argument.
void appendWords(std::vector<std::string>& arguments, const std::string& text) {
    std::list<std::string> words;
    WKUtils::split(words, text, " \t");
    for (const std::string& word : words) {
        if (!word.empty()) {
            arguments.push_back(word);
        }
    }
}

// A Java runtime says on its standard error which tool options it picked
// up, the token among them. That line is the runtime's, not the client's:
// the output is logged and its first line taken as the reason of a failure,
// and the token must show in neither.
void dropToolOptionsNotice(std::string& output) {
    const std::string notice = std::string("Picked up ") + kToolOptions + ":";
    for (size_t at = output.find(notice); at != std::string::npos; at = output.find(notice, at)) {
        if (at != 0 && output[at - 1] != '\n') {
            at += notice.size();
            continue;
        }
        size_t end = output.find('\n', at);
        output.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
}

}  // namespace

bool submitHNXTemplateForm(const std::string& jobName, const std::string& token, bool flowBased,
                           std::map<std::string, std::string>& parameters, std::string& output,
                           const std::string& instanceName) {
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    std::string javaHome;
    std::string javaLibDir;
    if (!cfg->getJavaEnv(javaHome, javaLibDir)) {
        logMessage(kSource, 3, "%s: The Java environment cannot be found.", kFn);
        return false;
    }
    std::string logOptions;
    cfg->getHNXClientLogConfig(logOptions);
    std::string portalOptions;
    cfg->getHNXJavaOptions(portalOptions);

    auto templateName = parameters.find("BasedTemplateName");
    if (templateName == parameters.end()) {
        logMessage(kSource, 3, "%s: Failed to get form application name from %s.", kFn,
                   jobName.c_str());
        return false;
    }

    // Names and field values come from the job's definition, that is from
    // whoever submitted the flow: they reach the client as arguments of their
    // own and never pass through a shell, so quotes, "$(...)" and the like are
    // only text to the client.
    const std::string program = javaHome + "/bin/java";
    const std::string jar = javaLibDir + "/hnxclient.jar";
    std::vector<std::string> arguments = {"-cp", javaLibDir};
    appendWords(arguments, logOptions);
    appendWords(arguments, portalOptions);
    arguments.push_back(std::string("-Dis_flow_based_form=") + (flowBased ? "true" : "false"));
    arguments.push_back("-Dapp_name=" + templateName->second);
    arguments.push_back("-Djob_name=" + jobName);
    if (!instanceName.empty()) {
        arguments.push_back("-Dinstance_name=" + instanceName);
    }
    arguments.push_back("-jar");
    arguments.push_back(jar);

    parameters.erase("__hnx__JOB_NAME");
    const size_t prefixLength = std::string(kFieldPrefix).size();
    for (const auto& entry : parameters) {
        if (entry.first.compare(0, prefixLength, kFieldPrefix) == 0) {
            arguments.push_back(entry.first.substr(prefixLength) + "=" + entry.second);
        }
    }
    if (flowBased) {
        arguments.push_back("FLOW_ID=" + parameters["FLOW_ID"]);
    }

    // The token stands for the submitting owner at the portal: it reaches the
    // client as the same Java property, but through the runtime's tool
    // options in the client's environment, which only its own account and
    // root may read, instead of among its arguments, which every account on
    // the host can read while it runs. Options a site has set there stay.
    std::string siteOptions;
    WKEnvironment::JAVA_TOOL_OPTIONS.read(siteOptions);
    if (!siteOptions.empty()) {
        siteOptions += " ";
    }
    // The log line shows the command as a reader would type it, with the
    // token's place but not the token.
    std::string shown =
        std::string(kToolOptions) + "=\"" + siteOptions + "-Dtovo_token=********\" " + program;
    for (const std::string& argument : arguments) {
        shown += " " + argument;
    }
    logMessage(kSource, 7, "%s: The submit command is: %s", kFn, shown.c_str());

    int result = getCommandOutputArgs(
        program, output, commandTimeoutSetting(WKSettings::QN_HNX_SUBMISSION_FORM_TIMEOUT), 0,
        false, false, arguments,
        {std::string(kToolOptions) + "=" + siteOptions + "-Dtovo_token=" + token});
    dropToolOptionsNotice(output);
    if (result != 0) {
        std::string url;
        WKSettings::QN_HNX_SERVER_URL.read(url);
        logMessage(kSource, 3, "%s: Failed to submit %s (%d, %s) to %s.", kFn, jobName.c_str(),
                   result, output.c_str(), url.c_str());
        return false;
    }
    return true;
}
