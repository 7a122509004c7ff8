#pragma once

// A submit command line as the agents build it, split into words by /bin/sh
// and read back by the batch library's option parser: what the submit
// command would make of it.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "batchlib/submit/submitOptions.h"
#include "support/TempDir.h"

namespace submitline {

using Fields = std::map<std::string, std::string>;

// The words of the line after its program name, as the shell splits them.
inline std::vector<std::string> shellWords(const std::string& line) {
    TempDir dir;
    const std::string script =
        dir.write("split.sh", "set -- " + line + "\nshift\nprintf '%s\\0' \"$@\"\n");
    std::string out;
    FILE* pipe = popen(("/bin/sh '" + script + "'").c_str(), "r");
    char buffer[512];
    size_t n;
    while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    std::vector<std::string> words;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\0', at);
        words.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The entry of the submit command's specification that my_getopt takes for
// the option word (without "-"): the first whose name equals it or, taking
// an argument, begins it. Empty when none.
inline std::string matchedEntry(const std::string& word, bool* takesArgument) {
    const std::string spec = VQSUB_OPTION_SPEC;
    for (size_t at = 0; at < spec.size();) {
        size_t end = spec.find_first_of("|:", at);
        const std::string name = spec.substr(at, end - at);
        const bool argument = spec[end] == ':';
        if (word == name || (argument && word.compare(0, name.size(), name) == 0)) {
            *takesArgument = argument;
            return name;
        }
        at = end + 1;
    }
    return "";
}

// Each option glued to its argument ("-q" "night" as "-qnight") where the
// glued word still names the same option ("-o" "o.txt" stays apart: it
// would read as -oo).
inline std::vector<std::string> glued(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    size_t i = 0;
    for (; i < words.size() && words[i].size() > 1 && words[i][0] == '-'; ++i) {
        const std::string name = words[i].substr(1);
        bool argument = false;
        bool gluedArgument = false;
        if (matchedEntry(name, &argument) == name && argument && i + 1 < words.size() &&
            matchedEntry(name + words[i + 1], &gluedArgument) == name) {
            out.push_back(words[i] + words[i + 1]);
            ++i;
        } else {
            out.push_back(words[i]);
            if (argument && i + 1 < words.size()) {
                out.push_back(words[++i]);
            }
        }
    }
    out.insert(out.end(), words.begin() + static_cast<long>(i), words.end());
    return out;
}

// One parse of the words: its result, message, the words left for the job
// command and the fields the options set.
struct Parsed {
    int rc = 0;
    std::string message;
    std::vector<std::string> rest;
    Fields fields;
};

inline Parsed parse(const std::vector<std::string>& words) {
    std::list<std::string> storage;
    std::vector<char*> argv;
    storage.push_back("vqsub");
    argv.push_back(&storage.back()[0]);
    for (const std::string& w : words) {
        storage.push_back(w);
        argv.push_back(&storage.back()[0]);
    }
    argv.push_back(nullptr);
    jobSubReq req = {};
    for (int& l : req.rLimits) {
        l = -1;
    }
    char errBuf[512] = "";
    optind = 1;
    Parsed p;
    p.rc = parseSubmitOptions(static_cast<int>(argv.size()) - 1, argv.data(), VQSUB_OPTION_SPEC,
                              &req, SUB_ALL_MASKS, errBuf, sizeof errBuf);
    p.message = errBuf;
    for (int i = optind; i < static_cast<int>(argv.size()) - 1; ++i) {
        p.rest.push_back(argv[i]);
    }
    auto str = [&](const char* name, const char* v) {
        if (v != nullptr) {
            p.fields[name] = v;
        }
    };
    auto bit = [&](const char* name, unsigned int word, unsigned int b) {
        if ((word & b) != 0) {
            p.fields[name] = "set";
        }
    };
    str("J", req.jobName);
    str("q", req.queue);
    str("R", req.resReq);
    str("w", req.dependCond);
    str("i", req.inFile);
    str("o", req.outFile);
    str("e", req.errFile);
    str("P", req.projectName);
    str("cwd", req.cwd);
    str("fid", req.flow_id);
    str("k", req.chkpntDir);
    str("app", req.app);
    str("u", req.mailUser);
    str("G", req.userGroup);
    str("sla", req.sla);
    str("g", req.jobGroup);
    str("E", req.preExecCmd);
    str("Ep", req.postExecCmd);
    str("L", req.loginShell);
    str("Lp", req.licenseProject);
    for (int i = 0; i < req.numAskedHosts; ++i) {
        p.fields["m"] += (i > 0 ? " " : "") + std::string(req.askedHosts[i]);
    }
    for (int i = 0; i < req.nxf; ++i) {
        p.fields["f"] += (i > 0 ? ";" : "") + std::string(req.xf[i].subFn) + " " +
                         std::to_string(req.xf[i].options) + " " + req.xf[i].execFn;
    }
    const char* limitNames[] = {"c", "F", "D", "S", "C", "M", "", "", "v", "W", "p", "T"};
    for (int i = 0; i < VYQ_SUB_RLIMITS; ++i) {
        if (req.rLimits[i] != -1) {
            p.fields[limitNames[i]] = std::to_string(req.rLimits[i]);
        }
    }
    if (req.beginTime != 0) {
        p.fields["b"] = "set";
    }
    if (req.termTime != 0) {
        p.fields["t"] = "set";
    }
    if (req.numProcessors != 0) {
        p.fields["n"] =
            std::to_string(req.numProcessors) + "," + std::to_string(req.maxNumProcessors);
    }
    bit("N", req.options, VYQ_SUB_NOTIFY_END);
    bit("B", req.options, VYQ_SUB_NOTIFY_BEGIN);
    bit("x", req.options, VYQ_SUB_EXCLUSIVE);
    bit("r", req.options, VYQ_SUB_RERUNNABLE);
    bit("H", req.options2, VYQ_SUB_HOLD);
    free(req.resReq);
    freeValuePairs(&req.submitExt);
    freeSubmitXfArray();
    return p;
}

}  // namespace submitline
