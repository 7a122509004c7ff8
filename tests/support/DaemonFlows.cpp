#include "support/DaemonFlows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace daemonflows {

DaemonRunner::Options rootDemoOptions(const std::map<std::string, std::string>& conf) {
    DaemonRunner::Options options;
    options.conf = {{"QN_ADMINS", "root"},
                    {"QN_DEMO", "Y"},
                    {"QN_LOG_MASK", "LOG_DEBUG"},
                    {"QN_DEFAULT_FLOW_WORKING_DIR", "/tmp"}};
    for (const auto& entry : conf) {
        options.conf[entry.first] = entry.second;
    }
    return options;
}

std::string rootFlowDocument(const std::string& name, const std::vector<FlowJob>& jobs) {
    const std::string full = "root:" + name;
    std::string definitions;
    std::string items;
    for (const FlowJob& job : jobs) {
        definitions += "<JobDef ExecutionType=\"" + job.executionType + "\" Name=\"" + full + ":" +
                       job.name + "\"><UserName Value=\"root\"/>";
        for (const auto& entry : job.attributes) {
            definitions += "<" + entry.first + " Value=\"" + entry.second + "\"/>";
        }
        definitions += job.innerXml + "</JobDef>";
        items += "<ActivityDef Name=\"" + job.name + "\" ImplementType=\"Job\" ImplementRefer=\"" +
                 full + ":" + job.name + "\"/>";
    }
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           definitions + "<TaskweaveDef Name=\"" + full + "\">" + items +
           "</TaskweaveDef></TaskweaveReq>";
}

std::string callAsRoot(const DaemonRunner& daemon, const std::string& service,
                       const std::string& request, const std::string& inner) {
    return sendRequest(daemon.port(), service, "<" + request + ">" + inner + "</" + request + ">",
                       {}, "root")
        .body;
}

long publishAndTrigger(const DaemonRunner& daemon, const std::string& name,
                       const std::string& document) {
    const std::string submitted =
        callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                   "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>");
    if (elementText(submitted, "return") != "0") {
        ADD_FAILURE() << "publishing " << name << ": " << submitted;
        return -1;
    }
    const std::string answer =
        callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                   "<flowName>root:" + name + "</flowName><variableList></variableList>");
    if (elementText(answer, "return") != "0") {
        ADD_FAILURE() << "triggering " << name << ": " << answer;
        return -1;
    }
    return std::stol(elementText(answer, "instanceId"));
}

std::string instanceInfo(const DaemonRunner& daemon, long id) {
    return callAsRoot(daemon, "WKInstanceManager", "WK_GetInstanceInfo",
                      "<id>" + std::to_string(id) + "</id>");
}

std::string waitForInstanceState(const DaemonRunner& daemon, long id, const std::string& state) {
    std::string answer;
    (void)eventually(
        [&] {
            answer = instanceInfo(daemon, id);
            return elementText(answer, "state") == state;
        },
        // Far beyond any flow the tests run: a batch system on two loaded
        // cores can take minutes for a few dozen jobs.
        600);
    return answer;
}

bool instanceFinished(const DaemonRunner& daemon, long id) {
    const std::string storage = daemon.workDir() + "/storage/flow_instance_storage/";
    return access((storage + "finished/" + std::to_string(id) + ".dat").c_str(), F_OK) == 0 &&
           access((storage + "active/" + std::to_string(id) + ".dat").c_str(), F_OK) != 0;
}

std::string jobField(const std::string& info, const std::string& job, const std::string& field) {
    const size_t at = info.find("<name>" + job + "</name>");
    return at == std::string::npos ? "<missing>" : elementText(info.substr(at), field);
}

long jobTime(const std::string& info, const std::string& job, const std::string& field) {
    const size_t at = info.find("<name>" + job + "</name>");
    if (at == std::string::npos) {
        return -1;
    }
    // Within the job's own fields: before the next job's name.
    const std::string open = "<" + field + "><time>";
    const size_t found = info.find(open, at);
    const size_t next = info.find("<name>", at + 1);
    if (found == std::string::npos || (next != std::string::npos && next < found)) {
        return -1;
    }
    return std::strtol(info.c_str() + found + open.size(), nullptr, 10);
}

std::string historyText(const DaemonRunner& daemon) {
    std::string text;
    const std::string dir = daemon.workDir() + "/history";
    if (std::filesystem::is_directory(dir)) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            text += readFile(entry.path().string());
        }
    }
    for (size_t at = text.find("quotequote"); at != std::string::npos;
         at = text.find("quotequote", at)) {
        text.replace(at, 10, "\"");
    }
    return text;
}

}  // namespace daemonflows
