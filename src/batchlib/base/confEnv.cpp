// The configuration environment of the batch client library: vyr.conf read once
// into the library's own table and, on every call, into the caller's table.
#include "batchlib/base/confEnv.h"

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "batchlib/base/confServicesSeam.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyErrno.h"

namespace {

std::map<std::string, std::string> g_genParams;
// Read without a lock by every later caller that only makes sure of the
// environment, possibly while the first call is still finishing.
std::atomic<bool> g_initialised{false};
std::string g_vyrConfPath;

// The rows without which the library cannot work; an environment variable
// may give them even when vyr.conf does not.
const char* const kRequiredRows[] = {"VYR_CONFDIR", "VYR_SERVERDIR"};

bool fileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Located once per process: VYR_ENVDIR first, then the directory, then /etc.
const std::string& findVyrConfPath(const char* dir) {
    if (!g_vyrConfPath.empty()) {
        return g_vyrConfPath;
    }
    const char* env = getenv("VYR_ENVDIR");
    if (env != nullptr && fileExists(std::string(env) + "/vyr.conf")) {
        g_vyrConfPath = std::string(env) + "/vyr.conf";
    } else if (dir != nullptr && fileExists(std::string(dir) + "/vyr.conf")) {
        g_vyrConfPath = std::string(dir) + "/vyr.conf";
    } else {
        g_vyrConfPath = "/etc/vyr.conf";
    }
    return g_vyrConfPath;
}

// One logical line, however long: a "#" outside double quotes ends it, a
// backslash before the newline joins the next physical line, every whitespace
// character becomes a blank and trailing blanks go. False at the end of input.
bool readLogicalLine(FILE* f, std::string& line) {
    line.clear();
    bool quoted = false;
    bool any = false;
    int c;
    while ((c = getc(f)) != EOF) {
        any = true;
        if (c == '\n') {
            break;
        }
        if (c == '"') {
            quoted = !quoted;
            line += '"';
        } else if (c == '#' && !quoted) {
            while ((c = getc(f)) != EOF && c != '\n') {
            }
            break;
        } else if (c == '\\') {
            int next = getc(f);
            if (next == EOF) {
                break;
            }
            if (isspace(next)) {
                line += ' ';
            } else {
                line += '\\';
                line += static_cast<char>(next);
            }
        } else {
            line += isspace(c) ? ' ' : static_cast<char>(c);
        }
    }
    size_t last = line.find_last_not_of(' ');
    line.erase(last == std::string::npos ? 0 : last + 1);
    return any;
}

// A key, "=" and one word, or a key, "=" and a double-quoted text (its words
// joined by single blanks); blanks around the "=" or anything after the value
// are an error (68), as is a line too long for the library's buffers (25).
int parseConfLine(const std::string& line, std::string& key, std::string& value) {
    if (line.size() > 4094) {
        return 25;
    }
    size_t start = line.find_first_not_of(' ');
    size_t wordEnd = line.find(' ', start);
    std::string word =
        line.substr(start, wordEnd == std::string::npos ? std::string::npos : wordEnd - start);
    size_t eq = word.find('=');
    if (eq == std::string::npos) {
        return 68;
    }
    key = word.substr(0, eq);
    size_t after = start + eq + 1;
    if (after >= line.size()) {
        value.clear();
        return 0;
    }
    if (line[after] == ' ') {
        return 68;
    }
    size_t rest;
    if (line[after] == '"') {
        size_t close = line.find('"', after + 1);
        if (close == std::string::npos) {
            return 68;
        }
        std::string inner = line.substr(after + 1, close - after - 1);
        value.clear();
        size_t p = 0;
        while ((p = inner.find_first_not_of(' ', p)) != std::string::npos) {
            size_t e = inner.find(' ', p);
            if (!value.empty()) {
                value += ' ';
            }
            value += inner.substr(p, e == std::string::npos ? std::string::npos : e - p);
            p = e;
        }
        rest = close + 1;
    } else {
        size_t e = line.find(' ', after);
        value = line.substr(after, e == std::string::npos ? std::string::npos : e - after);
        rest = e == std::string::npos ? line.size() : e;
    }
    if (line.find_first_not_of(' ', rest) != std::string::npos) {
        return 68;
    }
    return 0;
}

// Every row of that name takes a copy of the value; false when memory runs out.
bool setRow(paramRow* table, const std::string& key, const char* value) {
    for (paramRow* row = table; row != nullptr && row->paramName != nullptr; ++row) {
        if (key == row->paramName) {
            char* copy = strdup(value);
            if (copy == nullptr) {
                return false;
            }
            free(row->paramValue);
            row->paramValue = copy;
        }
    }
    return true;
}

// The caller's rows must come empty: a value there would be overwritten and
// freed, and it may not even be the library's to free.
bool rowsUnset(const paramRow* table) {
    for (const paramRow* row = table; row != nullptr && row->paramName != nullptr; ++row) {
        if (row->paramValue != nullptr) {
            return false;
        }
    }
    return true;
}

// Reads the file into the library's table (when wanted) and the caller's table.
// Bad lines are skipped; the first one's error is returned after all good lines.
int readConfFile(const std::string& path, bool intoGen, paramRow* table) {
    snprintf(confFullPath, 1024, "%s", path.c_str());
    FILE* f = fopen(path.c_str(), "re");
    if (f == nullptr) {
        vyerrno = 24;
        return -1;
    }
    int firstError = 0;
    std::string line;
    while (readLogicalLine(f, line)) {
        if (line.empty()) {
            continue;
        }
        std::string key;
        std::string value;
        int rc = parseConfLine(line, key, value);
        if (rc != 0) {
            if (firstError == 0) {
                firstError = rc;
            }
            continue;
        }
        if (intoGen) {
            g_genParams[key] = value;
        }
        if (!setRow(table, key, value.c_str())) {
            fclose(f);
            vyerrno = 23;
            return -1;
        }
    }
    fclose(f);
    if (firstError != 0) {
        vyerrno = firstError;
        return -1;
    }
    return 0;
}

// The pack keys of a submission are the site's to set: while the batch layer
// reads its table they come from vyr.conf only.
bool packKeyFromFileOnly(const char* name) {
    const char* disable = getenv("VYQ_INTERNAL_DISABLE_PACK_ENV");
    if (disable == nullptr || *disable == '\0') {
        return false;
    }
    return strcmp(name, "VYQ_PACK_MESUB") == 0 || strcmp(name, "VYQ_MAX_PACK_JOBS") == 0 ||
           strcmp(name, "VYQ_PACK_SKIP_ERROR") == 0;
}

// Environment variables of a row's name win over the files, even when empty.
int applyEnvOverrides(paramRow* table) {
    for (paramRow* row = table; row != nullptr && row->paramName != nullptr; ++row) {
        if (packKeyFromFileOnly(row->paramName)) {
            continue;
        }
        if (const char* env = getenv(row->paramName)) {
            char* copy = strdup(env);
            if (copy == nullptr) {
                vyerrno = 23;
                return -1;
            }
            free(row->paramValue);
            row->paramValue = copy;
        }
    }
    return 0;
}

void applyEnvOverridesToGen() {
    for (auto& entry : g_genParams) {
        if (const char* env = getenv(entry.first.c_str())) {
            entry.second = env;
        }
    }
    for (const char* name : kRequiredRows) {
        if (const char* env = getenv(name)) {
            g_genParams[name] = env;
        }
    }
}

}  // namespace

int initenv_(struct paramRow* table, const char* dir) {
    initLogWriteLock_();
    if (g_initialised.load()) {
        if (table == nullptr) {
            return 0;
        }
        if (!rowsUnset(table)) {
            vyerrno = 3;
            return -1;
        }
        if (readConfFile(findVyrConfPath(dir), false, table) < 0) {
            return -1;
        }
        return applyEnvOverrides(table);
    }
    if (!rowsUnset(table)) {
        vyerrno = 3;
        return -1;
    }
    if (readConfFile(findVyrConfPath(dir), true, table) < 0) {
        return -1;
    }
    applyEnvOverridesToGen();
    g_initialised.store(true);
    int tableResult = applyEnvOverrides(table);
    for (const char* name : kRequiredRows) {
        if (g_genParams.count(name) == 0) {
            vyerrno = 25;
            return -1;
        }
    }
    if (tableResult < 0) {
        return -1;
    }
    vyerrno = 0;
    return 0;
}

int uxtEnabled = 1;

const char* getTmpDir_(void) {
    thread_local std::string dir;
    struct stat st {};
    const char* configured = getGenParam_("VYR_TMPDIR");
    if (configured != nullptr && stat(configured, &st) == 0 && S_ISDIR(st.st_mode)) {
        dir = configured;
    } else {
        const char* env = getenv("TMPDIR");
        if (env != nullptr && stat(env, &st) == 0 && S_ISDIR(st.st_mode)) {
            dir = env;
        } else {
            dir = "/tmp";
        }
    }
    return dir.c_str();
}

const char* getGenParam_(const char* name) {
    auto it = g_genParams.find(name);
    return it == g_genParams.end() ? nullptr : it->second.c_str();
}

void resetConfEnv_(void) {
    g_genParams.clear();
    g_initialised.store(false);
    g_vyrConfPath.clear();
}
