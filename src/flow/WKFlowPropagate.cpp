// Settings given once on a flow and holding for everything inside it:
// environment variables, working directory and output files. After one call
// on the root every job carries what it needs in its own attributes, so the
// execution agents never look the flow up.
#include "common/logMessage.h"
#include "flow/WKDefinitionHelpers.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKFlow.h"

namespace {

// The directory and the file name as one path. An absolute directory names
// that folder; a relative one stays relative to the job's working folder, so
// its leading "/"s (a directory of only "/" and a file name) are dropped.
std::string outputPath(const std::string& directory, const std::string& file) {
    // With no directory the file name is passed on as it is, any leading "/" included.
    if (directory.empty()) {
        return file;
    }
    std::string path = directory;
    if (path.back() != '/') {
        path += '/';
    }
    path += file;
    // A run of leading "/" shrinks to the one put back below: "//logs" and "a.txt" join to
    // "//logs/a.txt", start is 2 and the result is "/logs/a.txt". For "logs" start is 0 and the
    // result is "logs/a.txt".
    size_t start = path.find_first_not_of('/');
    // Nothing but "/" remains when such a directory meets an empty file name; that counts as no
    // path, not as the root folder.
    if (start == std::string::npos) {
        return std::string();
    }
    return (directory[0] == '/' ? "/" : "") + path.substr(start);
}

// The attribute names of one output stream, so that the same loop body serves both. The two tables
// below are filled by position, so a new or moved field must be changed in both.
struct OutputSettings {
    const char* fileKey;       // on the flow and, resolved, on the job
    const char* createKey;     // FlowCreateStdout
    const char* directoryKey;  // FlowStdoutDir
    const char* overrideKey;   // the job's own StdoutOverride
    const char* autoIndexKey;  // FlowStdoutAutoIndex
    const char* flowOverride;  // FlowOverrideStdout
    const char* useFrom;       // FlowUseStdoutFrom
};

const OutputSettings kStdout = {"FlowStdout",       "FlowCreateStdout",    "FlowStdoutDir",
                                "StdoutOverride",   "FlowStdoutAutoIndex", "FlowOverrideStdout",
                                "FlowUseStdoutFrom"};
const OutputSettings kStderr = {"FlowStderr",       "FlowCreateStderr",    "FlowStderrDir",
                                "StderrOverride",   "FlowStderrAutoIndex", "FlowOverrideStderr",
                                "FlowUseStderrFrom"};

}  // namespace

void WKFlow::propagateEnvVars() {
    WKDefinitionRevision::Change change;
    const std::string variables = getAttribute("ParentEnvVars") + getAttribute("FlowEnvVars");
    // The merged text is stored on the child before its own call, because that call reads
    // ParentEnvVars back as the first part of what it hands further down.
    forEachChildFlow(m_mSubFlowEvents, m_mFlowArrayEvents, [&variables](WKFlow& child) {
        if (!variables.empty()) {
            std::string merged;
            mergeEnvVars(variables, child.getAttribute("FlowEnvVars"), merged, true);
            child.setAttribute("ParentEnvVars", merged);
        }
        child.propagateEnvVars();
    });
    // Tested after the children are visited: a child may have variables of its own even when none
    // come from here.
    if (variables.empty()) {
        return;
    }
    const std::string& flowVariables = getAttribute("FlowEnvVars");
    forEachJob(m_mJobEvents, [&](WKJob& job) {
        std::string merged;
        mergeEnvVars(variables, job.getAttribute("JobEnvVars"), merged, true);
        job.setAttribute("ParentEnvVars", merged);
        if (!flowVariables.empty()) {
            job.setAttribute("FlowEnvVars", flowVariables);
        }
    });
    forEachJob(m_mJobArrayEvents, [&variables](WKJob& job) {
        std::string merged;
        mergeEnvVars(variables, job.getAttribute("JobEnvVars"), merged, true);
        job.setAttribute("ParentEnvVars", merged);
    });
}

// The nearest setting wins: a job with its own WorkingDirectory is left alone, and a child flow
// takes this directory only if it has none. With "/data" here, a child without a directory passes
// "/data" on to its jobs, while one set to "/b" passes "/b". An empty directory is never written.
void WKFlow::propagateWorkingDir() {
    WKDefinitionRevision::Change change;
    const std::string& directory = getAttribute("FlowWorkingDir");
    auto toJob = [&directory](WKJob& job) {
        if (job.getAttribute("WorkingDirectory").empty() && !directory.empty()) {
            job.setAttribute("FlowWorkingDir", directory);
        }
    };
    forEachJob(m_mJobEvents, toJob);
    forEachJob(m_mJobArrayEvents, toJob);
    forEachChildFlow(m_mSubFlowEvents, m_mFlowArrayEvents, [&directory](WKFlow& child) {
        if (child.getAttribute("FlowWorkingDir").empty() && !directory.empty()) {
            child.setAttribute("FlowWorkingDir", directory);
        }
        // Must follow the assignment above, or the levels below would not see the inherited
        // directory.
        child.propagateWorkingDir();
    });
}

void WKFlow::propagateOutputFileAttributes() {
    WKDefinitionRevision::Change change;
    static const char* const kFn = "WKFlow::propagateOutputFileAttributes";
    logMessage(__FILE__, LOG_DEBUG2, "%s: entered", kFn);
    logMessage(__FILE__, LOG_DEBUG3,
               "%s: StdoutCreate=%s - StderrCreate=%s - StdoutFile=%s - StderrFile=%s - "
               "StdoutDir=%s - StderrDir=%s - overrideStdout=%s - overrideStderr=%s ",
               kFn, getAttribute("FlowCreateStdout").c_str(),
               getAttribute("FlowCreateStderr").c_str(), getAttribute("FlowStdout").c_str(),
               getAttribute("FlowStderr").c_str(), getAttribute("FlowStdoutDir").c_str(),
               getAttribute("FlowStderrDir").c_str(), getAttribute("FlowOverrideStdout").c_str(),
               getAttribute("FlowOverrideStderr").c_str());
    // Stdout and stderr are settled independently. The joined path goes to the jobs only; the flow
    // keeps directory and file name apart, so a repeated call does not put the directory in front
    // twice.
    for (const OutputSettings* stream : {&kStdout, &kStderr}) {
        const std::string path =
            outputPath(getAttribute(stream->directoryKey), getAttribute(stream->fileKey));
        const std::string& create = getAttribute(stream->createKey);
        const bool autoIndex = getAttribute(stream->autoIndexKey) == "Yes";
        auto toJob = [&](WKJob& job, bool array) {
            // Only the exact value "No" lets the flow's file replace the job's own; any other
            // value, an empty one included, leaves the job as it is.
            if (job.getAttribute(stream->overrideKey) == "No") {
                // With directory "/logs", file "a.txt" and auto index "Yes", a job gets
                // "/logs/a.txt" and a job array "/logs/a.txt[%I]".
                job.setAttribute(stream->fileKey, array && autoIndex ? path + "[%I]" : path);
                job.setAttribute(stream->createKey, create);
            }
        };
        forEachJob(m_mJobEvents, [&toJob](WKJob& job) { toJob(job, false); });
        forEachJob(m_mJobArrayEvents, [&toJob](WKJob& job) { toJob(job, true); });
    }
    forEachChildFlow(m_mSubFlowEvents, m_mFlowArrayEvents, [this](WKFlow& child) {
        for (const OutputSettings* stream : {&kStdout, &kStderr}) {
            const std::string& useFrom = child.getAttribute(stream->useFrom);
            // Such a child keeps its own settings for this stream; the other stream may still be
            // inherited, and the child is still descended into.
            if (useFrom == "InsertedFlow" || useFrom == "Override" ||
                child.getAttribute(stream->flowOverride) == "Yes") {
                continue;
            }
            for (const char* key :
                 {stream->fileKey, stream->createKey, stream->directoryKey, stream->autoIndexKey}) {
                // Values are copied unresolved and replace the child's, empty ones too. The
                // child's own call below joins them into a path, so the copy has to come first.
                child.setAttribute(key, getAttribute(key));
            }
        }
        child.propagateOutputFileAttributes();
    });
    logMessage(__FILE__, LOG_DEBUG2, "%s: finished", kFn);
}
