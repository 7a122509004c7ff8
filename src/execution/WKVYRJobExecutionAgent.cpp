#include "execution/WKVYRJobExecutionAgent.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <list>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKStringTokenizer.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKEventDef.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKInstanceDirectory.h"
#include "instance/WKJobInstance.h"

namespace {

const char* const kSource = "WKVYRJobExecutionAgent";
const char* const kFn = "WKVYRJobExecutionAgent::_buildCommand";

// Characters by which a text becomes more than words on a command line.
const char kShellSyntax[] = ";&|`$<>()'\"\\\n\r";

// The characters of shell syntax a substitution added to a text: those of
// the substituted text beyond those the author wrote outside references.
bool broughtShellSyntax(const std::string& written, const std::string& substituted) {
    std::string literal;
    for (size_t i = 0; i < written.size(); ++i) {
        if (written.compare(i, 2, "#{") == 0) {
            size_t close = written.find('}', i + 2);
            if (close != std::string::npos) {
                i = close;
                continue;
            }
        }
        literal += written[i];
    }
    for (const char* c = kShellSyntax; *c != '\0'; ++c) {
        auto count = [c](const std::string& text) {
            return std::count(text.begin(), text.end(), *c);
        };
        if (count(substituted) > count(literal)) {
            return true;
        }
    }
    return false;
}

void stripQuotePair(std::string& text, char quoteChar) {
    if (text.size() >= 2 && text.front() == quoteChar && text.back() == quoteChar) {
        text = text.substr(1, text.size() - 2);
    }
}

void replaceFirst(std::string& text, const std::string& search, const std::string& replacement) {
    if (search.empty()) {
        return;
    }
    size_t at = text.find(search);
    if (at != std::string::npos) {
        text.replace(at, search.size(), replacement);
    }
}

// (C)&&(E): the job's own condition and its array's element dependency.
std::string joinConditions(const std::string& condition, const std::string& elements) {
    return "(" + condition + ")&&(" + elements + ")";
}

}  // namespace

WKVYRJobExecutionAgent::WKVYRJobExecutionAgent() : WKVYRExecutionAgent() {
    m_name = "vyr";
}

WKVYRJobExecutionAgent::WKVYRJobExecutionAgent(int numThreads, bool readCount)
    : WKVYRExecutionAgent(numThreads, readCount) {
    m_name = "vyr";
}

std::string WKVYRJobExecutionAgent::batchJobName(const Ref<WKJobInstance>& job) const {
    std::string batchName = job->getName();
    if (batchName.empty() || !job->hasIndexList()) {
        return batchName;
    }
    int64_t first = 0;
    int64_t last = 0;
    int64_t step = 1;
    const int read = WKJobInstance::readIndexRange(job->getIndexList(), first, last, step);
    if (read == 2) {
        step = 1;
    }
    char range[96];
    snprintf(range, sizeof range, "[%d-%d:%d]", static_cast<int>(first), static_cast<int>(last),
             static_cast<int>(step));
    return batchName + range;
}

bool WKVYRJobExecutionAgent::createJobCommandLine(const Ref<WKJobInstance>& job, std::string& text,
                                                  std::map<std::string, std::string>&) {
    Ref<WKJob> definition = job->getJob();
    text = definition != nullptr ? definition->getAttribute("JobCmdLine") : std::string();
    return !text.empty();
}

std::string WKVYRJobExecutionAgent::convertUnicodeEscapes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u' &&
            isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            isxdigit(static_cast<unsigned char>(text[i + 3])) &&
            isxdigit(static_cast<unsigned char>(text[i + 4])) &&
            isxdigit(static_cast<unsigned char>(text[i + 5]))) {
            out += "U+" + text.substr(i + 2, 4);
            i += 5;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string WKVYRJobExecutionAgent::rewriteDependencyOption(int64_t flowInstanceId,
                                                            const std::string& text) {
    std::string result = text;
    const size_t w = text.find("-w ");
    Ref<WKFlowInstance> root;
    if (w != std::string::npos) {
        root = WKInstanceDirectory::get().getInstance(static_cast<long>(flowInstanceId));
    }
    const size_t open = w != std::string::npos ? text.find('"', w + 3) : std::string::npos;
    if (root != nullptr && open != std::string::npos) {
        size_t close = text.find('"', open + 1);
        if (close == std::string::npos) {
            close = text.size();
        }
        const std::string condition = text.substr(open + 1, close - open - 1);
        std::list<std::string> terms;
        std::list<std::string> ands;
        WKUtils::splitAtChar(condition, '&', ands);
        for (const std::string& piece : ands) {
            WKUtils::splitAtChar(piece, '|', terms);
        }
        for (const std::string& term : terms) {
            const size_t lp = term.find('(');
            const size_t rp = term.rfind(')');
            if (lp == std::string::npos || rp == std::string::npos || rp < lp) {
                continue;
            }
            const std::string argument = term.substr(lp + 1, rp - lp - 1);
            std::string reference = argument.substr(0, argument.find(','));
            Ref<WKFlowInstance> scope = root;
            const size_t lastColon = reference.rfind(':');
            const std::string parent =
                lastColon == std::string::npos ? std::string() : reference.substr(0, lastColon);
            std::string newReference;
            try {
                if (!parent.empty()) {
                    Ref<WKFlowInstance> subFlow = scope->findSubFlowByNameRecursive(parent);
                    WKFlowArrayInstanceInfo* array =
                        subFlow == nullptr ? scope->findFlowArrayInfoByName(parent) : nullptr;
                    if (subFlow != nullptr) {
                        scope = subFlow;
                        newReference = reference;
                    } else if (array != nullptr && array->m_flowArrayInstance != nullptr &&
                               array->m_flowArrayInstance->hasElements() &&
                               array->m_flowArrayInstance->getFirstIndex() > 0) {
                        Ref<WKFlowArrayInstance> elements = array->m_flowArrayInstance;
                        Ref<WKFlowInstance> first = elements->getElement(elements->getFirstIndex());
                        if (first != nullptr) {
                            scope = first;
                            newReference = first->getName() + reference.substr(lastColon);
                        }
                    }
                }
                if (newReference.find('(') != std::string::npos) {
                    replaceFirst(result, argument, "\"" + argument + "\"");
                }
                if (!newReference.empty() && result.find(reference) != std::string::npos) {
                    replaceFirst(result, reference, newReference);
                    reference = newReference;
                }
                if (scope->findJob(reference) != nullptr) {
                    replaceFirst(result, reference, reference + "%*");
                }
            } catch (const WKException& e) {
                // An instance without its controller has no jobs to look at.
                e.log();
            }
        }
    }
    // The condition's outer double quotes become single quotes; those put
    // around arguments above touch no blank and stay.
    const size_t first = result.find('"');
    const size_t last = result.rfind('"');
    std::string converted = result;
    for (size_t i = 0; i < result.size(); ++i) {
        if (result[i] != '"') {
            continue;
        }
        if (i == first || i == last || (i > 0 && result[i - 1] == ' ') ||
            (i + 1 < result.size() && result[i + 1] == ' ')) {
            converted[i] = '\'';
        }
    }
    return converted;
}

bool WKVYRJobExecutionAgent::_buildCommand(const std::string& user, std::string& command,
                                           const Ref<WKJobInstance>& job,
                                           std::map<std::string, std::string>& environment) {
    Ref<WKJob> definition = job->getJob();
    auto attr = [&](const char* name) {
        return definition != nullptr ? definition->getAttribute(name) : std::string();
    };
    // The attribute with its variables substituted; empty when absent.
    auto subst = [&](const char* name, const char* context) {
        const std::string value = attr(name);
        if (value.empty()) {
            return std::string();
        }
        std::string out;
        (void)substituteVariables(job, value, out, context);
        return out;
    };
    auto cannotRun = [&](const std::string& data) {
        logJobHistory(job, user, "Exception", data);
        raiseCannotRun(job);
        return false;
    };

    // 1. The job's own command: its "JobCmdLine" here, the command an agent
    // of another kind of batch job makes for it (with the variables it needs).
    std::string written;
    (void)createJobCommandLine(job, written, environment);
    std::string jobCommand;
    (void)substituteVariables(job, written, jobCommand, " in command line.");
    if (jobCommand.empty()) {
        return cannotRun("CannotRun - no command line specified");
    }

    // 2. The submit command.
    const std::string submitName =
        attr("SubmissionCmd").empty() ? std::string("vqsub") : attr("SubmissionCmd");
    std::string text = m_bindir.empty() ? submitName : "\"" + m_bindir + "//" + submitName + "\"";
    logMessage(kSource, 9, "%s: vqsubCommand so far <%s>", kFn, text.c_str());

    // 3. The batch job carries the job instance's scoped name.
    const std::string name = job->getName();
    const std::string prefix =
        name.substr(0, name.rfind(':') == std::string::npos ? 0 : name.rfind(':'));
    const bool isArray = job->hasIndexList();
    const std::string elementDependency = isArray ? job->getElementDependency() : std::string();
    if (!name.empty()) {
        logMessage(kSource, 8, "strJobname: %s, jobInstancePrefix: %s", name.c_str(),
                   prefix.c_str());
        text += " -J " + quote(batchJobName(job));
    }

    // 4. Options from attributes, in their fixed order.
    auto quoted = [&](const char* option, const char* attribute, const char* context) {
        const std::string value = subst(attribute, context);
        if (!value.empty()) {
            text += option + quote(value);
        }
    };
    quoted(" -R ", "ResReqStr", " in resource requirement.");
    {
        std::list<std::string> items;
        if (!attr("FileTransfer").empty()) {
            WKUtils::splitAtChar(attr("FileTransfer"), ';', items);
        }
        for (const std::string& item : items) {
            std::string value;
            (void)substituteVariables(job, item, value, " in file transfer.");
            const size_t arrow = value.find(" > ");
            if (value.size() < 3 || arrow == 0 ||
                (arrow != std::string::npos && value.size() - arrow < 4)) {
                continue;
            }
            text += " -f " + quote(value);
        }
    }
    quoted(" -app ", "APPSelect", " in application profile select.");
    quoted(" -sla ", "SLASelect", " in service level agreement select.");
    quoted(" -q ", "QueueSelect", " in queue select.");

    const double version = WKCfgMgr::getCfgMgr()->getVYRVersion();
    const time_t started = job->getStartTime().getTime();
    const std::string owner = job->getOwner();
    std::string workingDir;
    if (version >= 7.0) {
        static const char* const kContext = " in working directory.";
        bool suppressed = false;
        bool fallback = false;
        if (!attr("WorkingDirectory").empty()) {
            workingDir = subst("WorkingDirectory", kContext);
        } else if (!attr("FlowWorkingDir").empty()) {
            workingDir = subst("FlowWorkingDir", kContext);
        } else {
            suppressed =
                substituteVariables(job, "#{QN_FLOW_WORKING_DIR}", workingDir, kContext) < 0;
            fallback = true;
        }
        if (!workingDir.empty()) {
            resolveDir(&started, owner, workingDir);
            if (fallback && !suppressed) {
                workingDir = defaultFolderOf(job, workingDir);
            }
            (void)createSubDir(job, workingDir);
        }
        if (!suppressed) {
            std::string dir = workingDir;
            WKUtils::trimWhitespace(dir);
            stripQuotePair(dir, '"');
            stripQuotePair(dir, '\'');
            if (!dir.empty()) {
                text += " -cwd " + doubleQuote(dir);
            }
        }
    }
    quoted(" -i ", "Stdin", " in input file.");

    // The flow's output path: its directory resolved, and made (under the
    // working directory, or by the script under the user's home).
    auto flowPath = [&](const char* attribute, const char* context) {
        std::string path = subst(attribute, context);
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            return path;
        }
        std::string dir = path.substr(0, slash);
        resolveDir(&started, owner, dir);
        path = dir + path.substr(slash);
        if (!dir.empty() && dir[0] == '/') {
            // An absolute folder is made where it says, by the job's user.
            text = makeFolderLine(quote(dir)) + text;
        } else if (!workingDir.empty() && workingDir != "#{QN_FLOW_WORKING_DIR}") {
            (void)createSubDir(job, workingDir + (workingDir.back() == '/' ? "" : "/") + dir);
        } else {
            text = makeFolderLine("$HOME/" + quote(dir)) + text;
        }
        return path;
    };
    const bool mailWhenFinish = attr("MailWhenFinish") == "Yes";
    auto fileOption = [&](const char* option, const char* overrideAttr, const char* flowCreate,
                          const char* flowFile, const char* create, const char* file,
                          const char* context, bool toNull) {
        if (attr(overrideAttr) == "No") {
            if (attr(flowCreate) != "Yes") {
                return;
            }
            if (!attr(flowFile).empty()) {
                const std::string path = flowPath(flowFile, context);
                if (!path.empty()) {
                    text += option + quote(path);
                }
            } else if (toNull && !mailWhenFinish) {
                text += option + quote("/dev/null");
            }
            return;
        }
        const std::string creates = attr(create);
        if (creates != "Yes" && !creates.empty()) {
            return;
        }
        if (!attr(file).empty()) {
            const std::string path = subst(file, context);
            if (!path.empty()) {
                text += option + quote(path);
            }
        } else if (toNull && !mailWhenFinish) {
            text += option + quote("/dev/null");
        }
    };
    fileOption(" -o ", "StdoutOverride", "FlowCreateStdout", "FlowStdout", "CreateStdout", "Stdout",
               " in output file.", true);
    fileOption(" -e ", "StderrOverride", "FlowCreateStderr", "FlowStderr", "CreateStderr", "Stderr",
               " in error file.", false);

    if (!attr("HostDependent").empty()) {
        const std::string host = job->getExecHost();
        if (host.empty()) {
            WKI18NMsg msg(26230, 3);
            msg << name << attr("HostDependent");
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
            return cannotRun("CannotRun - defined to run on the same host as|" +
                             attr("HostDependent") + ", which has no execution host.");
        }
        text += " -m " + quote(host);
        logMessage(kSource, 9, "_submitToVYR: using host dependent host %s", host.c_str());
    } else {
        logMessage(kSource, 9, "_submitToVYR: HostDependent attribute not defined");
        quoted(" -m ", "HostSelect", " in host select.");
    }
    quoted(" -n ", "MinMaxCPU", " in number of processors for parallel jobs.");
    if (!attr("BeginTime").empty()) {
        text += " -b " + attr("BeginTime");
    }
    if (!attr("FinishDeadline").empty()) {
        text += " -t " + attr("FinishDeadline");
    }
    quoted(" -u ", "MailDestination", " in mail destination.");
    quoted(" -E ", "UserPreExecCmd", " in user pre-execution command.");
    quoted(" -c ", "CPUTimeLimit", " in CPU time limit.");
    quoted(" -W ", "RunTimeLimit", " in run time limit.");
    // Limits go in unquoted: a variable may give a number, never syntax.
    struct Limit {
        const char* option;
        const char* attribute;
        const char* context;
    };
    const Limit limits[] = {{" -F ", "FileSizeLimit", " in file size limit."},
                            {" -M ", "PeakMemLimit", " in peak memory limit."},
                            {" -D ", "DataSizeLimit", " in data size limit."},
                            {" -S ", "StackSizeLimit", " in stack size limit."},
                            {" -C ", "CoreSizeLimit", " in core size limit."}};
    for (const Limit& limit : limits) {
        const std::string value = subst(limit.attribute, limit.context);
        if (value.empty()) {
            continue;
        }
        if (broughtShellSyntax(attr(limit.attribute), value)) {
            return cannotRun(std::string("CannotRun - variables bring shell syntax into ") +
                             limit.attribute);
        }
        text += limit.option + value;
    }
    if (!attr("LoginShell").empty()) {
        text += " -L " + quote(attr("LoginShell"));
    }
    quoted(" -P ", "ProjectName", " in project name.");
    quoted(" -G ", "UserGroup", " in user group.");
    quoted(" -sp ", "JobPriority", " in priority select.");
    const std::pair<const char*, const char*> flags[] = {{"Hold", " -H"},
                                                         {"ExclusiveExec", " -x"},
                                                         {"Rerunable", " -r"},
                                                         {"MailWhenStart", " -B"},
                                                         {"MailWhenFinish", " -N"}};
    for (const auto& flag : flags) {
        if (attr(flag.first) == "Yes") {
            text += flag.second;
        }
    }

    // 5. Other options, pre-submit dependencies, the element dependency.
    const int64_t flowId = WKEventDef::getInstanceId(name);
    bool ownCondition = false;
    if (!attr("OtherOption").empty()) {
        const std::string written = job->getOtherOption();
        std::string options;
        (void)substituteVariables(job, written, options, " in other options.");
        if (broughtShellSyntax(written, options)) {
            return cannotRun("CannotRun - variables bring shell syntax into OtherOption");
        }
        options = rewriteDependencyOption(flowId, options);
        const size_t w = options.find("-w ");
        if (w != std::string::npos) {
            ownCondition = true;
            const size_t open = options.find_first_not_of(' ', w + 3);
            const size_t close = open == std::string::npos ? std::string::npos
                                                           : options.find(options[open], open + 1);
            if (!elementDependency.empty() && close != std::string::npos) {
                const std::string condition = options.substr(open + 1, close - open - 1);
                options = options.substr(0, open + 1) +
                          joinConditions(condition, elementDependency) + options.substr(close);
            }
        }
        text += " " + options;
    }
    if (!attr("PreSubmitJob").empty()) {
        ownCondition = true;
        std::list<std::string> items;
        WKUtils::splitAtChar(job->getPreSubmitJob(), ',', items);
        std::string condition;
        for (const std::string& item : items) {
            const size_t lb = item.find('[');
            const size_t rb = item.rfind(']');
            if (lb == std::string::npos || rb == std::string::npos || rb < lb) {
                continue;
            }
            std::string type = item.substr(0, lb);
            WKUtils::trimWhitespace(type);
            const std::string reference =
                prefix + ":" + item.substr(lb + 1, rb - lb - 1) + (type == "Job Array" ? "%*" : "");
            condition += "done(\"" + reference + "\")&&";
        }
        if (condition.size() >= 2) {
            condition.resize(condition.size() - 2);
        }
        std::string substituted;
        (void)substituteVariables(job, condition, substituted, " in pre-submit option.");
        if (!elementDependency.empty()) {
            substituted = joinConditions(substituted, elementDependency);
        }
        text += " -w " + quote(substituted);
    }
    if (!ownCondition && !elementDependency.empty()) {
        text += " -w " + quote(elementDependency);
    }

    // 6. The flow instance the batch job belongs to.
    if (version >= 9.0) {
        text += " -fid " + std::to_string(flowId);
    }

    // 7. The command.
    if (m_uncodeCmdUplus) {
        jobCommand = convertUnicodeEscapes(jobCommand);
    }
    bool doubleQuoted = false;
    (void)WKSettings::QN_ENABLE_DOUBLE_QUOTE.read(doubleQuoted);
    if (doubleQuoted && jobCommand.find('\'') != std::string::npos) {
        text += " \"" + jobCommand + "\"";
    } else {
        text += " " + quote(jobCommand);
    }
    logMessage(kSource, 8, "VqsubCommand %s", text.c_str());
    command = text;
    return true;
}
