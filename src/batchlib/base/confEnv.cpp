// The configuration environment of the batch client library: vyr.conf read once
// into the library's own table and, on every call, into the caller's table.
#include "batchlib/base/confEnv.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "batchlib/base/vyErrno.h"

namespace {

std::map<std::string, std::string> g_genParams;
bool g_initialised = false;
std::string g_vyrConfPath;

bool fileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Located once per process: VYR_ENVDIR first, then the directory, then /etc.
std::string findVyrConfPath(const char* dir) {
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

// Removes a "#" comment outside double quotes.
std::string stripComment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == '#' && !quoted) {
            return line.substr(0, i);
        }
    }
    return line;
}

// A key, "=" and one word, or a key, "=" and a double-quoted text (its words
// joined by single blanks); blanks around the "=" are an error (68).
int parseConfLine(const std::string& line, std::string& key, std::string& value) {
    if (line.size() > 4094) {
        return 25;
    }
    size_t start = line.find_first_not_of(" \t");
    size_t wordEnd = line.find_first_of(" \t", start);
    std::string word = line.substr(start, wordEnd == std::string::npos ? std::string::npos
                                                                        : wordEnd - start);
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
    if (line[after] == ' ' || line[after] == '\t') {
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
        while ((p = inner.find_first_not_of(" \t", p)) != std::string::npos) {
            size_t e = inner.find_first_of(" \t", p);
            if (!value.empty()) {
                value += ' ';
            }
            value += inner.substr(p, e == std::string::npos ? std::string::npos : e - p);
            p = e;
        }
        rest = close + 1;
    } else {
        size_t e = line.find_first_of(" \t", after);
        value = line.substr(after, e == std::string::npos ? std::string::npos : e - after);
        rest = e == std::string::npos ? line.size() : e;
    }
    if (line.find_first_not_of(" \t", rest) != std::string::npos) {
        return 68;
    }
    return 0;
}

void setRow(paramRow* table, const std::string& key, const std::string& value) {
    for (paramRow* row = table; row != nullptr && row->paramName != nullptr; ++row) {
        if (key == row->paramName) {
            free(row->paramValue);
            row->paramValue = strdup(value.c_str());
        }
    }
}

// Reads the file into the library's table (when wanted) and the caller's table.
// Bad lines are skipped; the first one's error is returned after all good lines.
int readConfFile(const std::string& path, bool intoGen, paramRow* table) {
    FILE* f = fopen(path.c_str(), "re");
    if (f == nullptr) {
        vyerrno = 24;
        return -1;
    }
    int firstError = 0;
    std::string pending;
    char buffer[8192];
    while (fgets(buffer, sizeof buffer, f) != nullptr) {
        std::string piece(buffer);
        while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) {
            piece.pop_back();
        }
        if (!piece.empty() && piece.back() == '\\') {
            piece.pop_back();
            pending += piece;
            continue;
        }
        std::string line = stripComment(pending + piece);
        pending.clear();
        if (line.find_first_not_of(" \t") == std::string::npos) {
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
        setRow(table, key, value);
    }
    fclose(f);
    if (firstError != 0) {
        vyerrno = firstError;
        return -1;
    }
    return 0;
}

// Environment variables of a row's name win over the files.
void applyEnvOverrides(paramRow* table) {
    for (paramRow* row = table; row != nullptr && row->paramName != nullptr; ++row) {
        if (const char* env = getenv(row->paramName)) {
            free(row->paramValue);
            row->paramValue = strdup(env);
        }
    }
}

}  // namespace

int initenv_(struct paramRow* table, const char* dir) {
    std::string path = findVyrConfPath(dir);
    if (g_initialised) {
        if (table == nullptr) {
            return 0;
        }
        if (readConfFile(path, false, table) < 0) {
            return -1;
        }
        applyEnvOverrides(table);
        return 0;
    }
    if (readConfFile(path, true, table) < 0) {
        return -1;
    }
    for (auto& entry : g_genParams) {
        if (const char* env = getenv(entry.first.c_str())) {
            entry.second = env;
        }
    }
    g_initialised = true;
    applyEnvOverrides(table);
    if (g_genParams.count("VYR_CONFDIR") == 0 || g_genParams.count("VYR_SERVERDIR") == 0) {
        vyerrno = 25;
        return -1;
    }
    return 0;
}

const char* getGenParam_(const char* name) {
    auto it = g_genParams.find(name);
    return it == g_genParams.end() ? nullptr : it->second.c_str();
}

void resetConfEnv_(void) {
    g_genParams.clear();
    g_initialised = false;
    g_vyrConfPath.clear();
}
