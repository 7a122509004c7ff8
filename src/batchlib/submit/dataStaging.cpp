#include "batchlib/submit/dataStaging.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/lineReader.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/vyList.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/nameService.h"

int treatFolderAsFileList = 0;

namespace {

char* copyOrNull(const char* text, bool& failed) {
    if (text == nullptr) {
        return nullptr;
    }
    char* copy = strdup(text);
    failed = failed || copy == nullptr;
    return copy;
}

void freeStinfile(stinfile* file) {
    if (file != nullptr) {
        free(file->host);
        free(file->name);
        free(file->hash);
        free(file);
    }
}

}  // namespace

stinfile* newStinfile_(const char* host, const char* name, const char* hash, int64_t size,
                       int64_t modifyTime) {
    auto* file = static_cast<stinfile*>(calloc(1, sizeof(stinfile)));
    if (file == nullptr) {
        return nullptr;
    }
    bool failed = false;
    file->host = copyOrNull(host, failed);
    file->name = copyOrNull(name, failed);
    file->hash = copyOrNull(hash, failed);
    file->size = size;
    file->modifyTime = modifyTime;
    if (failed) {
        freeStinfile(file);
        return nullptr;
    }
    return file;
}

struct dataSpecInfo* newDataSpecInfo_(const char* requirement, const char* path, const char* host) {
    auto* spec = static_cast<dataSpecInfo*>(calloc(1, sizeof(dataSpecInfo)));
    if (spec == nullptr) {
        return nullptr;
    }
    bool failed = false;
    spec->requirement = copyOrNull(requirement, failed);
    spec->path = copyOrNull(path, failed);
    spec->host = copyOrNull(host, failed);
    spec->stinfiles = failed ? nullptr : listCreate("stinfile");
    if (spec->stinfiles == nullptr) {
        freeDataSpecInfo(spec);
        return nullptr;
    }
    return spec;
}

void freeStinfileNode(struct stinfileNode* node) {
    if (node != nullptr) {
        freeStinfile(node->file);
        free(node);
    }
}

void freeDataSpecInfo(struct dataSpecInfo* spec) {
    if (spec == nullptr) {
        return;
    }
    free(spec->requirement);
    free(spec->path);
    free(spec->host);
    free(spec->signature);
    if (spec->stinfiles != nullptr) {
        listDestroy(spec->stinfiles, [](vyListEntry* entry) {
            freeStinfileNode(reinterpret_cast<stinfileNode*>(entry));
        });
    }
    free(spec);
}

int appendStinfile_(struct dataSpecInfo* spec, stinfile* file) {
    auto* node = static_cast<stinfileNode*>(calloc(1, sizeof(stinfileNode)));
    if (node == nullptr || spec == nullptr || spec->stinfiles == nullptr) {
        free(node);
        freeStinfile(file);
        return -1;
    }
    node->file = file;
    if (listInsertEntryAtBack(spec->stinfiles, reinterpret_cast<vyListEntry*>(node)) != 0) {
        freeStinfileNode(node);
        return -1;
    }
    return 0;
}

int dataPathTest_(const char* path) {
    if (path == nullptr || *path == '\0') {
        return 697;
    }
    std::string text(path);
    std::string tail = text.substr(0, text.find_last_not_of(" \t") + 1);
    auto endsWith = [&tail](const char* end) {
        size_t n = strlen(end);
        return tail.size() >= n && tail.compare(tail.size() - n, n, end) == 0;
    };
    if (text[0] != '/' || text.find("/./") != std::string::npos ||
        text.find("/../") != std::string::npos || endsWith("/.") || endsWith("/..")) {
        return 708;
    }
    if (text.size() > 8192) {
        return 697;
    }
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (!isalnum(static_cast<unsigned char>(c)) && strchr("%-./:_*", c) == nullptr) {
            return 711;
        }
        if (c == '*' && (i + 1 != text.size() || text[i - 1] != '/')) {
            return 710;
        }
        if (c == '%' && text[i + 1] != 'I') {
            return 712;
        }
    }
    return 0;
}

int dataTagNameOk_(const char* name) {
    if (name == nullptr || *name == '\0' || *name == '-' || strcmp(name, ".") == 0 ||
        strcmp(name, "..") == 0) {
        return 0;
    }
    size_t length = strlen(name);
    int ats = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = name[i];
        if (c == '@') {
            if (++ats > 1 || i == 0 || i + 1 == length) {
                return 0;
            }
        } else if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') {
            return 0;
        }
    }
    return 1;
}

int isDataSpecFile(const char* path) {
    if (path == nullptr || *path == '\0' || strstr(path, "%I") != nullptr) {
        return 0;
    }
    char last = path[strlen(path) - 1];
    if (last == '/' || last == '*') {
        return 0;
    }
    // Only a regular file can be a specification: opening a named pipe or a
    // device would wait for a writer, or read what is not a file's.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 0;
    }
    FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        close(fd);
        return 0;
    }
    int result = 0;
    const char* line = getNextLine_(file, 0);
    if (line != nullptr) {
        line += strspn(line, " \t");
        result = strcmp(line, "#@dataspec") == 0 ? 1 : 0;
    }
    fclose(file);
    return result;
}

int splitDataHostPath_(const char* text, char** host, char** path) {
    *host = nullptr;
    *path = nullptr;
    if (text == nullptr) {
        return -1;
    }
    std::string word(text);
    std::string rest = word;
    size_t colon = word.find(':');
    bool hasHost = false;
    if (colon != std::string::npos) {
        std::string name = word.substr(0, colon);
        char official[1025];
        hasHost = name.empty() ||
                  ns_getHostNameByNameNoCache_(name.c_str(), official, sizeof official) != nullptr;
        if (hasHost) {
            *host = strdup(name.c_str());
            if (*host == nullptr) {
                return -1;
            }
            rest = word.substr(colon + 1);
        }
    }
    std::string squeezed;
    for (char c : rest) {
        if (c != '/' || squeezed.empty() || squeezed.back() != '/') {
            squeezed += c;
        }
    }
    *path = strdup(squeezed.c_str());
    if (*path == nullptr) {
        free(*host);
        *host = nullptr;
        return -1;
    }
    return 0;
}

namespace {

constexpr int kStorageLimit = 2147483646;

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

void traceStage(const char* format, const char* word) {
    if (logclass & LC_TRACE) {
        vy_syslog(7, format, "parseStageReq", word);
    }
}

// A storage value: one number for both bounds or MIN,MAX.
bool storageBounds(const std::string& value, int* minimum, int* maximum) {
    size_t comma = value.find(',');
    std::string low = trimmed(value.substr(0, comma));
    std::string high = comma == std::string::npos ? low : trimmed(value.substr(comma + 1));
    *minimum = intStrInRange_(low.c_str(), kStorageLimit, 0);
    *maximum = intStrInRange_(high.c_str(), kStorageLimit, 0);
    return *minimum > 0 && *minimum <= kStorageLimit && *maximum >= *minimum &&
           *maximum <= kStorageLimit;
}

}  // namespace

int parseStageReq(const char* text, int* storageMin, int* storageMax, char** inPath,
                  char** outPath) {
    if (text == nullptr || storageMin == nullptr || storageMax == nullptr) {
        return -1;
    }
    *storageMin = 0;
    *storageMax = 0;
    std::string work = trimmed(text);
    if (work.empty() || work.front() == ':' || work.back() == ':' ||
        work.find("::") != std::string::npos) {
        return -2;
    }
    bool seenStorage = false;
    bool seenIn = false;
    bool seenOut = false;
    std::string in;
    std::string out;
    size_t start = 0;
    while (start <= work.size()) {
        size_t colon = work.find(':', start);
        std::string item = work.substr(start, colon == std::string::npos ? colon : colon - start);
        start = colon == std::string::npos ? work.size() + 1 : colon + 1;
        size_t equals = item.find('=');
        if (equals == std::string::npos) {
            return -2;
        }
        std::string keyword = trimmed(item.substr(0, equals));
        std::string value = trimmed(item.substr(equals + 1));
        if (value.empty()) {
            return -2;
        }
        bool* seen = strcasecmp(keyword.c_str(), "storage") == 0 ? &seenStorage
                     : strcasecmp(keyword.c_str(), "in") == 0    ? &seenIn
                     : strcasecmp(keyword.c_str(), "out") == 0   ? &seenOut
                                                                 : nullptr;
        if (seen == nullptr) {
            traceStage("%s: unknown keyword %s", keyword.c_str());
            return -2;
        }
        if (*seen) {
            traceStage("%s: more than one %s keyword", keyword.c_str());
            return -2;
        }
        *seen = true;
        if (seen == &seenStorage) {
            if (!storageBounds(value, storageMin, storageMax)) {
                return -2;
            }
        } else {
            (seen == &seenIn ? in : out) = value;
        }
    }
    // The paths go to their slots only once the whole text is valid.
    if (seenIn && inPath != nullptr) {
        *inPath = strdup(in.c_str());
    }
    if (seenOut && outPath != nullptr) {
        *outPath = strdup(out.c_str());
    }
    return 0;
}
