// ENV_VARS of application profiles.
#include "batchlib/conf/envVars.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"

namespace {

// The variables the batch system sets for every job: a profile may not
// change them. The whole name must match.
const char* const kReserved[] = {"VYQ_JOBID",
                                 "VYQ_HOSTS",
                                 "VYQ_QUEUE",
                                 "VYQ_JOBNAME",
                                 "VYQ_TRAPSIGS",
                                 "VYQ_JOBFILENAME",
                                 "VYQ_RESTART",
                                 "VYQ_EXIT_PRE_ABORT",
                                 "VYQ_EXIT_REQUEUE",
                                 "VY_JOBPID",
                                 "VYQ_INTERACTIVE",
                                 "VYQ_ACCT_MAP",
                                 "VYQ_JOB_STARTER",
                                 "VYQ_EVENT_ATTRIB",
                                 "VYR_VERSION",
                                 "VYQ_SUB_",
                                 "VYQ_JOBGROUP",
                                 "VYQ_INTERACTIVE_SSH",
                                 "VYQ_XJOB_SSH",
                                 "VYQ_INTERACTIVE_TTY",
                                 "HOME",
                                 "PWD",
                                 "USER"};

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

void emptyValue(const char* profile) {
    vy_syslog(LOG_WARNING,
              "%s: The value for ENV_VARS is empty in the application profile <%s>. Parameter "
              "ENV_VARS ignored.",
              "checkEnvVars", profile);
    vyqerrno = 98;
}

}  // namespace

int checkEnvPair(const char* pair, const char* profile) {
    static const char fn[] = "checkEnvPair";
    if (pair == nullptr || isBlank(pair)) {
        return 0;
    }
    const char* prof = profile != nullptr ? profile : "";
    std::string text = pair;
    auto refuse = [&](const char* format) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        vy_syslog(LOG_ERR, format, fn, pair, prof);
#pragma GCC diagnostic pop
        vyqerrno = 98;
        return -1;
    };
    static const char kNoSpace[] =
        "%s: The defined environment variable <%s> in the <%s> must have no space around =. The "
        "value should be inside '' and the value should not contain a comma (,), single quotes "
        "(') or double quotes (\"). Parameter ENV_VARS ignored.";
    size_t last = text.find_last_not_of(" \t");
    if (text[last] != '\'') {
        return refuse(kNoSpace);
    }
    size_t eq = text.find('=');
    if (eq == std::string::npos) {
        return refuse(
            "%s: The defined environment variable <%s> in the <%s> did not contain =. Parameter "
            "ENV_VARS ignored.");
    }
    if (text.find('\'') < eq) {
        return refuse(kNoSpace);
    }
    size_t first = text.find_first_not_of(" \t");
    if (first == eq) {
        return refuse(
            "%s: The defined environment variable <%s> in the <%s> did not contain a name. "
            "Parameter ENV_VARS ignored.");
    }
    std::string value = text.substr(eq + 1);
    size_t quotes = 0;
    for (char c : value) {
        quotes += c == '\'';
    }
    if (value.empty() || value[0] == ' ' || value[0] == '\t' || quotes < 2) {
        return refuse(kNoSpace);
    }
    // Only the quote right after "=" and the closing one may be there.
    for (size_t i = 1; i < value.size(); ++i) {
        if (value[i] == '\'' && eq + 1 + i != last) {
            return refuse(
                "%s: The defined environment variable <%s> in the <%s> contains too many '. "
                "Parameter ENV_VARS ignored.");
        }
    }
    if (text[eq - 1] == ' ' || text[eq - 1] == '\t') {
        return refuse(kNoSpace);
    }
    std::string name = text.substr(first, eq - first);
    for (const char* reserved : kReserved) {
        if (strcasecmp(name.c_str(), reserved) == 0) {
            return -2;
        }
    }
    return 0;
}

int checkEnvVars(char* envVars, const char* profile, char** out) {
    static const char fn[] = "checkEnvVars";
    if (out != nullptr) {
        *out = nullptr;
    }
    const char* prof = profile != nullptr ? profile : "";
    if (logclass & LC_TRACE) {
        vy_syslog(LOG_DEBUG, "%s: the ENV_VARS is %s, and %d \n", fn,
                  envVars != nullptr ? envVars : "",
                  envVars != nullptr ? static_cast<int>(strlen(envVars)) : 0);
    }
    if (envVars == nullptr || envVars[0] == '\0') {
        return 0;
    }
    std::string text = envVars;
    size_t length = text.size();
    if (length < 2 || text[0] != '"' || text[length - 1] != '"') {
        vy_syslog(LOG_ERR,
                  "%s: The value for ENV_VARS <%s> in the application profile <%s> is not "
                  "defined inside \"\". Parameter ENV_VARS ignored.",
                  fn, envVars, prof);
        vyqerrno = 98;
        return -1;
    }
    std::string inside = text.substr(1, length - 2);
    if (inside.find('"') != std::string::npos) {
        vy_syslog(LOG_ERR,
                  "%s: The value for ENV_VARS  <%s> in the application profile <%s> contains too "
                  "many \". Parameter ENV_VARS ignored.",
                  fn, envVars, prof);
        vyqerrno = 98;
        return -1;
    }
    if (isBlank(inside)) {
        strcpy(envVars, "\"\"");
        emptyValue(prof);
        return 0;
    }
    std::string kept;
    size_t start = 0;
    while (start <= inside.size()) {
        size_t comma = inside.find(',', start);
        std::string piece =
            inside.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? inside.size() + 1 : comma + 1;
        if (piece.empty()) {
            continue;
        }
        int check = checkEnvPair(piece.c_str(), prof);
        if (check == -1) {
            return -1;
        }
        if (check == -2) {
            vy_syslog(LOG_WARNING,
                      "%s: The value for ENV_VARS <%s> in the application profile <%s> is not "
                      "valid. Ignoring VYR internal/local specific environment variable %s",
                      fn, envVars, prof, piece.c_str());
            vyqerrno = 98;
            continue;
        }
        std::string pair = trimmed(piece);
        if (!pair.empty()) {
            kept += (kept.empty() ? "" : ",") + pair;
        }
    }
    if (kept.empty()) {
        emptyValue(prof);
        return 0;
    }
    if (out != nullptr) {
        *out = strdup(("\"" + kept + "\"").c_str());
    }
    return 0;
}
