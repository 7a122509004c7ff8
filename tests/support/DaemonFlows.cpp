/*
 * Builds flow documents as XML text, sends them to a daemon as root, and reads the outcome back
 * from its answers, its logs and the files under its work folder. A test starts the daemon with
 * startKeepingLogs, then hands the id from publishAndTrigger to waitForInstanceState or
 * instanceFinished. Answers are searched as plain text, so the order of elements in them matters.
 * The history readers build on one another: historyByKey parses the files, historyOf picks one
 * key, and flowEnds, runRecords and startedRuns sum up its entries.
 */
#include "support/DaemonFlows.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "common/WKHistoryRecord.h"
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
    // Assigned rather than inserted, so a caller's {"QN_DEMO", "N"} replaces the "Y" above.
    for (const auto& entry : conf) {
        options.conf[entry.first] = entry.second;
    }
    return options;
}

std::string rootFlowDocument(const std::string& name, const std::vector<FlowJob>& jobs) {
    const std::string full = "root:" + name;
    std::string definitions;
    std::string items;
    // Each job yields a definition and an activity that must refer to it by the same full name:
    // flow "F" with job "a" gives "root:F:a" in both. Nothing is escaped, so names and values have
    // to be fit for XML already.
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

bool startKeepingLogs(DaemonRunner& daemon, std::string& earlierLogs) {
    const std::string log = daemon.dir().file("stderr.log");
    // Read before the start, which opens stderr.log anew and empties it. On the first start there
    // is no file and earlierLogs stays as it was.
    if (std::filesystem::exists(log)) {
        earlierLogs += readFile(log) + "---- next run\n";
    }
    return daemon.start() && daemon.waitForLog("The daemon is accepting client requests.", 120);
}

std::string callAsRoot(const DaemonRunner& daemon, const std::string& service,
                       const std::string& request, const std::string& inner) {
    return sendRequest(daemon.port(), service, "<" + request + ">" + inner + "</" + request + ">",
                       {}, "root")
        .body;
}

std::string submitAsRoot(const DaemonRunner& daemon, const std::string& document) {
    // CDATA lets the document travel as text with its tags unescaped; a "]]>" inside it would end
    // the section early.
    return callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                      "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>");
}

long publishAndTrigger(const DaemonRunner& daemon, const std::string& name,
                       const std::string& document) {
    const std::string submitted = submitAsRoot(daemon, document);
    // ADD_FAILURE marks the test failed but does not stop it, so the caller has to look for -1
    // before using the id.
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

bool startKeepingLogs(DaemonRunner& daemon, int& runs) {
    const std::string log = daemon.dir().file("stderr.log");
    if (std::filesystem::exists(log)) {
        // The count goes up before the name is built: with runs at 0 the first log kept is
        // "stderr.log.1", matching the loop from 1 to runs in logsOfEveryRun. The rename has to
        // come before the start, which would empty the file.
        std::filesystem::rename(log, log + "." + std::to_string(++runs));
    }
    return daemon.start() && daemon.waitForLog("The daemon is accepting client requests.", 120);
}

std::string logsOfEveryRun(const DaemonRunner& daemon, int runs) {
    std::string text;
    for (int run = 1; run <= runs; ++run) {
        text += "---- run " + std::to_string(run) + "\n" +
                readFile(daemon.dir().file("stderr.log." + std::to_string(run)));
    }
    return text + "---- last run\n" + daemon.log();
}

std::vector<long> instancesOf(const DaemonRunner& daemon, const std::string& flow) {
    const std::string answer = callAsRoot(daemon, "WKInstanceManager", "WK_GetPseudoInstances", "");
    // The closing and opening tags around the name make only a whole flow name match, and tie it
    // to the id directly before it.
    const std::string before = "</id><flowName>" + flow + "</flowName>";
    std::vector<long> ids;
    for (size_t at = answer.find(before); at != std::string::npos;
         at = answer.find(before, at + 1)) {
        const size_t open = answer.rfind("<id>", at);
        if (open != std::string::npos) {
            // Skips the four characters of "<id>"; atol stops at the next tag, so "<id>12</id>"
            // gives 12.
            ids.push_back(std::atol(answer.c_str() + open + 4));
        }
    }
    return ids;
}

std::string instanceInfo(const DaemonRunner& daemon, long id) {
    return callAsRoot(daemon, "WKInstanceManager", "WK_GetInstanceInfo",
                      "<id>" + std::to_string(id) + "</id>");
}

// Running out of time is not reported: the last answer comes back either way, and the caller has
// to check the state in it.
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
    // Both checks are needed: while a file of the instance is still among the active ones, it does
    // not count as finished, even if the other exists.
    return access((storage + "finished/" + std::to_string(id) + ".dat").c_str(), F_OK) == 0 &&
           access((storage + "active/" + std::to_string(id) + ".dat").c_str(), F_OK) != 0;
}

std::string jobField(const std::string& info, const std::string& job, const std::string& field) {
    const size_t at = info.find("<name>" + job + "</name>");
    if (at == std::string::npos) {
        return "<missing>";
    }
    // Within the job's own fields, before the next item's name: a field the
    // job does not have is not read from the item after it.
    const size_t next = info.find("<name>", at + 1);
    // Without a next name the length is npos, which makes substr run to the end of the text.
    return elementText(info.substr(at, next == std::string::npos ? next : next - at), field);
}

std::string batchJobId(const std::string& info, const std::string& job) {
    const size_t name = info.find("<name>" + job + "</name>");
    // The id stands before the name, so the search runs backwards from it. A missing name is
    // passed on as npos, since rfind from npos would search the whole text and find another job's
    // id.
    const size_t open = name == std::string::npos ? name : info.rfind("<id>", name);
    if (open == std::string::npos) {
        return "<missing>";
    }
    // With "<id>" at 10 and "</id>" at 16, the id starts at 14 and is 16 - 10 - 4 = 2 characters
    // long.
    return info.substr(open + 4, info.find("</id>", open) - open - 4);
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
    // A field found beyond the next name belongs to a later job, so this one has none.
    if (found == std::string::npos || (next != std::string::npos && next < found)) {
        return -1;
    }
    return std::strtol(info.c_str() + found + open.size(), nullptr, 10);
}

std::string historyText(const DaemonRunner& daemon) {
    std::string text;
    const std::string dir = daemon.workDir() + "/history";
    if (std::filesystem::is_directory(dir)) {
        // The directory is read in no particular order, so the text suits searches for a record,
        // not checks of which came first; historyByKey keeps the order.
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            text += readFile(entry.path().string());
        }
    }
    for (size_t at = text.find("quotequote"); at != std::string::npos;
         at = text.find("quotequote", at)) {
        // 10 is the length of "quotequote".
        text.replace(at, 10, "\"");
    }
    return text;
}

std::map<std::string, std::vector<HistoryEntry>> historyByKey(const DaemonRunner& daemon) {
    // A static's initializer runs once in the process, so the names are set up before the first
    // record is read, however many calls follow.
    static const bool named = [] {
        WKHistoryRecord::initCategoryNames();
        return true;
    }();
    (void)named;
    std::map<std::string, std::vector<HistoryEntry>> found;
    const std::string dir = daemon.workDir() + "/history";
    // "history.log." and its number: the files in the order they were begun.
    std::vector<std::pair<long, std::string>> files;
    for (const std::string& name : entryNames(dir)) {
        const std::string prefix = "history.log.";
        if (name.rfind(prefix, 0) == 0) {
            files.emplace_back(std::atol(name.c_str() + prefix.size()), dir + "/" + name);
        }
    }
    // Pairs sort by their number first, so file 2 comes before file 10, which sorting by name
    // would reverse.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        for (const std::string& line : readLines(file.second)) {
            WKHistoryRecord::LineFields fields;
            // A line that scanLine refuses is left out without a failure.
            if (WKHistoryRecord::scanLine(line, fields) != 0) {
                continue;
            }
            const WKHistoryRecord record(fields);
            found[std::string(fields.key)].push_back(
                {static_cast<long>(record.getTime()), record.getAction(), record.getActionData()});
        }
    }
    return found;
}

// Reads all history files again on each call, so the result is a snapshot; a key without records
// gives an empty list.
std::vector<HistoryEntry> historyOf(const DaemonRunner& daemon, const std::string& key) {
    std::map<std::string, std::vector<HistoryEntry>> all = historyByKey(daemon);
    const auto found = all.find(key);
    return found == all.end() ? std::vector<HistoryEntry>{} : std::move(found->second);
}

namespace {

// The items of an action data text, by name ("JobId", "StartTime", ...).
std::map<std::string, std::string> itemsOf(const std::string& data) {
    std::map<std::string, std::string> items;
    size_t at = 0;
    // The last item sets at to size + 1, which ends the loop; an empty text takes one pass and
    // yields nothing.
    while (at <= data.size()) {
        size_t end = data.find('|', at);
        if (end == std::string::npos) {
            end = data.size();
        }
        const std::string item = data.substr(at, end - at);
        const size_t equals = item.find('=');
        if (equals != std::string::npos) {
            // Split at the first '=' only: "JobId=57|Note|Cmd=a=b" gives JobId "57" and Cmd "a=b",
            // and drops "Note". Of two items with one name, emplace keeps the first.
            items.emplace(item.substr(0, equals), item.substr(equals + 1));
        }
        at = end + 1;
    }
    return items;
}

}  // namespace

std::vector<std::string> flowEnds(const DaemonRunner& daemon, const std::string& key) {
    std::vector<std::string> ends;
    for (const HistoryEntry& entry : historyOf(daemon, key)) {
        if (entry.action == "Finished flow") {
            // Keeps the first item only: "State=X|Status=0" gives "State=X". Without a '|' the
            // whole text is kept.
            ends.push_back(entry.data.substr(0, entry.data.find('|')));
        }
    }
    return ends;
}

RunRecords runRecords(const std::vector<HistoryEntry>& records, const std::string& jobId) {
    RunRecords run;
    for (const HistoryEntry& entry : records) {
        std::map<std::string, std::string> items = itemsOf(entry.data);
        // operator[] makes a missing item an empty text, so a record without a JobId matches only
        // an empty jobId.
        if (items["JobId"] != jobId) {
            continue;
        }
        if (entry.action == "Started job") {
            ++run.started;
        } else if (entry.action == "Execute job") {
            ++run.executed;
        } else if (entry.action == "Finished job") {
            // Should several records finish the same batch job, the count shows it, while the
            // times and the end are those of the last.
            ++run.finished;
            run.startTime = std::atol(items["StartTime"].c_str());
            run.finishTime = std::atol(items["FinishTime"].c_str());
            run.end = "State=" + items["State"] + "|Status=" + items["Status"];
        } else {
            // Other actions must not reach lastWritten below, even when they name this batch job.
            continue;
        }
        run.lastWritten = std::max(run.lastWritten, entry.time);
    }
    return run;
}

std::vector<std::string> startedRuns(const std::vector<HistoryEntry>& records) {
    std::vector<std::string> runs;
    for (const HistoryEntry& entry : records) {
        if (entry.action == "Started job") {
            runs.push_back(itemsOf(entry.data)["JobId"]);
        }
    }
    return runs;
}

FileMark markOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // Two marks of a missing file are equal, so equal marks alone do not prove that the file
        // exists.
        return {};
    }
    return {st.st_ino, static_cast<long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

std::string activeInstanceFile(const DaemonRunner& daemon, long id) {
    return daemon.workDir() + "/storage/flow_instance_storage/active/" + std::to_string(id) +
           ".dat";
}

bool allFinished(const DaemonRunner& daemon, const std::vector<long>& ids) {
    // True for an empty list, so a caller should make sure it has ids first.
    return std::all_of(ids.begin(), ids.end(),
                       [&daemon](long id) { return instanceFinished(daemon, id); });
}

size_t countLines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// The name is used as given: for jobActivity("root:F", "a") to find this definition, it has to be
// "root:F:a".
std::string rootVyrJob(const std::string& name, const std::string& command) {
    return "<JobDef ExecutionType=\"vyr\" Name=\"" + name +
           "\"><UserName Value=\"root\"/><JobCmdLine Value=\"" + command + "\"/></JobDef>";
}

std::string jobActivity(const std::string& flow, const std::string& item,
                        const std::string& events) {
    return "<ActivityDef Name=\"" + item + "\" ImplementType=\"Job\" ImplementRefer=\"" + flow +
           ":" + item + "\">" + events + "</ActivityDef>";
}

std::string commandsWith(const TempDir& files, const std::map<std::string, std::string>& before) {
    namespace fs = std::filesystem;
    const std::string bin = files.file("bin");
    fs::create_directories(bin);
    for (const auto& entry : fs::directory_iterator(DaemonRunner::simDir())) {
        const std::string name = entry.path().filename().string();
        // A command named in before gets no link, which leaves its place free for the script
        // written below.
        if (before.count(name) == 0) {
            fs::create_symlink(entry.path(), bin + "/" + name);
        }
    }
    for (const auto& command : before) {
        // exec puts the real program in the shell's place, so its exit status reaches the caller,
        // and "$@" passes the arguments on unchanged. Lines that exit by themselves keep the
        // program from running.
        const std::string path =
            files.write("bin/" + command.first, "#!/bin/sh\n" + command.second + "\nexec '" +
                                                    DaemonRunner::simDir() + "/" + command.first +
                                                    "' \"$@\"\n");
        chmod(path.c_str(), 0755);
    }
    return bin;
}

}  // namespace daemonflows
