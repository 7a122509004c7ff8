#include "batchlib/submit/dataFileInfo.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/vyLog.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/md5.h"
#include "batchlib/submit/textUtils.h"

namespace {

constexpr size_t kCommandSize = 5120;
const char* const kDefaultContentCommand = "stat -L --format %n%i%s%Y%A";

void traceDas(int level, const char* format, const char* routine, const char* text = "") {
    if (logclassArray[LC2_DAS]) {
        vy_syslog(level, format, routine, text);
    }
}

void setDetail(char* detail, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void setDetail(char* detail, size_t size, const char* format, ...) {
    if (detail == nullptr || size == 0) {
        return;
    }
    va_list args;
    va_start(args, format);
    vsnprintf(detail, size, format, args);
    va_end(args);
}

// The output lines of a shell command, each without its newline; false when
// it cannot start. The pipe is close-on-exec, so later children never hold it.
bool commandLines(const std::string& command, std::vector<std::string>* lines,
                  int* status = nullptr) {
    FILE* out = popen(command.c_str(), "re");
    if (out == nullptr) {
        return false;
    }
    char buffer[8192];
    std::string line;
    while (fgets(buffer, sizeof buffer, out) != nullptr) {
        line += buffer;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            lines->push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) {
        lines->push_back(line);
    }
    int result = pclose(out);
    if (status != nullptr) {
        *status = result;
    }
    return true;
}

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    char buffer[kCommandSize + 1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 || static_cast<size_t>(n) >= kCommandSize ? std::string() : std::string(buffer);
}

bool endsWith(const std::string& text, char c) {
    return !text.empty() && text.back() == c;
}

const char* contentCommand() {
    const char* configured = vyqParams[VYQ_DATA_SIGNATURE_CMD].paramValue;
    return configured != nullptr && *configured != '\0' ? configured : kDefaultContentCommand;
}

// The first word of a line and the rest after it; a value in double quotes
// is one word without them.
bool nextField(const char** cursor, std::string* word) {
    const char* p = *cursor;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (*p == '\0') {
        return false;
    }
    const char* end = nullptr;
    if (*p == '"') {
        end = strchr(p + 1, '"');
        if (end == nullptr) {
            return false;
        }
        word->assign(p + 1, end);
        ++end;
    } else {
        end = p;
        while (*end != '\0' && *end != ' ' && *end != '\t') {
            ++end;
        }
        word->assign(p, end);
    }
    *cursor = end;
    return true;
}

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

stinfile* newStinfile(const dataSpecInfo* spec, const std::string& name, const std::string& hash,
                      int64_t size, int64_t modifyTime) {
    auto* file = static_cast<stinfile*>(calloc(1, sizeof(stinfile)));
    if (file == nullptr) {
        return nullptr;
    }
    file->name = strdup(name.c_str());
    file->host = strdup(spec->host != nullptr ? spec->host : "");
    file->hash = strdup(hash.c_str());
    file->size = size;
    file->modifyTime = modifyTime;
    if (file->name == nullptr || file->host == nullptr || file->hash == nullptr) {
        free(file->name);
        free(file->host);
        free(file->hash);
        free(file);
        return nullptr;
    }
    return file;
}

// The error of a path that does not stat, as the requirement names it.
int missingPathError(std::string path) {
    switch (errno) {
        case ENOENT: {
            bool removedSlash = endsWith(path, '/') && path.size() > 1;
            if (removedSlash) {
                path.pop_back();
            }
            struct stat st {};
            if (lstat(path.c_str(), &st) == 0) {
                return 769;
            }
            return removedSlash ? 771 : 707;
        }
        case ENOTDIR:
            return 721;
        case EACCES:
            return 703;
        default:
            return 52;
    }
}

bool isSymbolicLink(std::string path) {
    while (path.size() > 1 && endsWith(path, '/')) {
        path.pop_back();
    }
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

const char* const kListingStat =
    " -exec sh -c 'env LC_ALL=en_US.UTF-8 stat -L --format \"%n,%s,%n%i%s%Y,%Y,%F\" \"$@\" ' X "
    "'{}' + ";
const char* const kFileStat = " env LC_ALL=en_US.UTF-8 stat -L --format \"%n,%s,%n%i%s%Y,%Y,%F\" ";
const char* const kListingFilter =
    " | while read p1 p2 p3 p4 p5; do if [ -r \"$p1\" ] && ( ( [ -d \"$p1\" ] && [ -x \"$p1\" ] "
    ") || [ -f \"$p1\" ]); then p0=\"FILE_EXISTS\"; else p0=\"NO\"; fi; echo $p0 \"\\\"$p1\\\"\" "
    "$p2 \"\\\"$p3\\\"\" $p4 $p5; done";

int classify(dataSpecInfo* spec, const std::string& path, bool star, const struct stat& st,
             std::string* base) {
    if (star) {
        spec->fileType = 2;
        *base = "find " + path + " -maxdepth 1";
        return 0;
    }
    if (endsWith(path, '/')) {
        if (isSymbolicLink(path)) {
            return 714;
        }
        if (!S_ISDIR(st.st_mode)) {
            return 703;
        }
        spec->fileType = 1;
        *base = "find " + path;
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        if (!treatFolderAsFileList) {
            return 770;
        }
        if (spec->signature != nullptr) {
            return 719;
        }
        spec->fileType = 1;
        *base = "find " + path;
        return 0;
    }
    if (isSymbolicLink(path)) {
        return 714;
    }
    if (!S_ISREG(st.st_mode)) {
        return 717;
    }
    spec->fileType = 0;
    return 0;
}

int gatherLocal(dataSpecInfo* spec, char* detail, size_t size) {
    const char* requirement = spec->requirement != nullptr ? spec->requirement : "";
    std::string path = spec->path != nullptr ? spec->path : "";
    int tested = dataPathTest_(path.c_str());
    if (tested != 0) {
        setDetail(detail, size, "%s", requirement);
        return tested;
    }
    bool star = endsWith(path, '*');
    if (treatFolderAsFileList && spec->signature != nullptr && (star || endsWith(path, '/'))) {
        return 719;
    }
    if (star) {
        path.pop_back();
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        setDetail(detail, size, "%s", requirement);
        return missingPathError(path);
    }
    std::string base;
    int classified = classify(spec, path, star, st, &base);
    if (classified != 0) {
        setDetail(detail, size, "%s", requirement);
        return classified;
    }
    if (spec->fileType != 0 && !treatFolderAsFileList) {
        const char* depth = spec->fileType == 2 ? "-maxdepth 1" : "";
        const char* selection = spec->fileType == 2 ? "-type f" : "\\( -type f -o -type d \\)";
        const char* usage = spec->fileType == 2 ? "du -b -s -S" : "du -b -s";
        const char* p = path.c_str();
        std::string probe = formatted(
            "sh -c \"export LC_ALL=en_US.UTF-8; find -L %s %s \\( -type d ! -exec test -x {} -a "
            "-r {} \\; -exec echo 'Cannot access {}' \\; \\) -o \\( -type f -exec tail -c 1 {} "
            "\\; \\) -o \\( -type l -exec tail -c 1 {} \\; \\) \"",
            p, depth);
        std::string state = formatted(
            "sh -c \"export LC_ALL=en_US.UTF-8; if [ -r %s ] && [ -d %s ] && [ -x %s ]; then "
            "find -L %s %s %s -exec %s {} + | md5sum; %s %s; %s %s; else echo 'FAIL'; fi \"",
            p, p, p, p, depth, selection, contentCommand(), usage, p, "stat -L --format %Y", p);
        if (probe.empty() || state.empty()) {
            setDetail(detail, size, "%s", requirement);
            return 52;
        }
        int probed = checkSymbolicLinks(probe.c_str(), detail, size);
        return probed != 0 ? probed : readFolderState(spec, state.c_str(), detail, size);
    }
    std::string listing =
        "IFS=\",\"; cd /tmp;" +
        (spec->fileType == 0 ? std::string(kFileStat) + path : base + kListingStat) +
        kListingFilter;
    if (listing.size() >= kCommandSize) {
        setDetail(detail, size, "%s", requirement);
        return 52;
    }
    return readFileState(spec, listing.c_str(), detail, size);
}

}  // namespace

int localGetFileInfo(struct dataSpecInfo* spec, int* error, char* detail, size_t size) {
    traceDas(8, "%s: entering...", "localGetFileInfo");
    if (spec == nullptr || error == nullptr) {
        return -1;
    }
    int result = gatherLocal(spec, detail, size);
    if (result != 0) {
        *error = result;
        return -1;
    }
    spec->infoSource = 1;
    return 0;
}

int checkSymbolicLinks(const char* command, char* detail, size_t size) {
    traceDas(8, "%s: cmd = <%s>", "checkSymbolicLinks", command != nullptr ? command : "NULL");
    if (command == nullptr) {
        return 35;
    }
    std::vector<std::string> lines;
    if (!commandLines(std::string("(") + command + ")2>&1", &lines)) {
        return 693;
    }
    for (const std::string& line : lines) {
        if (line.compare(0, 5, "find:") == 0 || line.compare(0, 5, "tail:") == 0) {
            setDetail(detail, size, "%s", line.size() > 6 ? line.c_str() + 6 : "");
            return line[0] == 'f' ? 771 : 772;
        }
        int found = line.find("Permission denied") != std::string::npos      ? 771
                    : line.find("broken symbolic link") != std::string::npos ? 769
                    : line.find("Cannot access ") != std::string::npos       ? 772
                                                                             : 0;
        if (found != 0) {
            setDetail(detail, size, "%s", line.c_str());
            return found;
        }
    }
    return 0;
}

int readFolderState(struct dataSpecInfo* spec, const char* command, char* detail, size_t size) {
    static const char* const kRoutine = "readFolderState";
    traceDas(8, "%s: cmd = <%s>", kRoutine, command != nullptr ? command : "NULL");
    if (spec == nullptr || command == nullptr) {
        return 35;
    }
    std::vector<std::string> lines;
    if (!commandLines(std::string("(") + command + ")2>/dev/null", &lines)) {
        return 693;
    }
    if (lines.size() != 3) {
        if (logclass & LC_TRACE) {
            vy_syslog(7, "%s: linesRead=%d", kRoutine, static_cast<int>(lines.size()));
        }
        for (size_t i = 0; i < 3 && i < lines.size(); ++i) {
            for (const char* tool : {"find:", "du:", "ssh:", "sh:", "stat:"}) {
                if (lines[i].find(tool) != std::string::npos) {
                    setDetail(detail, size, "%s", lines[i].c_str());
                    return 694;
                }
            }
        }
        return 694;
    }
    std::string words[3];
    for (int i = 0; i < 3; ++i) {
        const char* cursor = lines[i].c_str();
        bool good =
            nextField(&cursor, &words[i]) && (i == 0 ? words[i].size() == 32 : allDigits(words[i]));
        if (!good) {
            setDetail(detail, size, "Bad output format:%s", lines[i].c_str());
            return 694;
        }
    }
    std::string name = spec->path != nullptr ? spec->path : "";
    if (spec->fileType == 1 && !endsWith(name, '/')) {
        name += '/';
    }
    stinfile* file = newStinfile(spec, name, words[0], strtoll(words[1].c_str(), nullptr, 10),
                                 strtoll(words[2].c_str(), nullptr, 10));
    if (file == nullptr || appendStinfile_(spec, file) != 0) {
        traceDas(7, "%s: calloc()", kRoutine);
        return 55;
    }
    return 0;
}

int readFileState(struct dataSpecInfo* spec, const char* command, char* detail, size_t size) {
    traceDas(8, "%s: entering...", "readFileState");
    if (spec == nullptr || command == nullptr) {
        return 35;
    }
    std::vector<std::string> lines;
    if (!commandLines(std::string("(") + command + ")2>/dev/null", &lines)) {
        return 693;
    }
    std::string path = spec->path != nullptr ? spec->path : "";
    bool added = false;
    for (const std::string& line : lines) {
        const char* cursor = line.c_str();
        std::string state, name, bytes, signature, modified, type;
        if (!nextField(&cursor, &state) || !nextField(&cursor, &name) ||
            !nextField(&cursor, &bytes) || !allDigits(bytes) || !nextField(&cursor, &signature) ||
            !nextField(&cursor, &modified) || !allDigits(modified) || !nextField(&cursor, &type)) {
            setDetail(detail, size, "Bad output format:%s", line.c_str());
            return 52;
        }
        if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "0123456789-./:_") != std::string::npos) {
            fprintf(stderr, "File <%s> contains incorrect character(s). Ignoring.\n", name.c_str());
            continue;
        }
        bool exists = state == "FILE_EXISTS";
        if (type == "symbolic") {
            std::string more;
            if (!nextField(&cursor, &more)) {
                setDetail(detail, size, "Bad output format:%s", line.c_str());
                return 52;
            }
            if (name == path && more == "link") {
                setDetail(detail, size, "%s", name.c_str());
                return 714;
            }
            fprintf(stderr, "File <%s> is a symbolic link. Ignoring.\n", name.c_str());
        } else if (type == "directory") {
            if (!exists && spec->fileType != 2) {
                setDetail(detail, size, "%s", name.c_str());
                return 703;
            }
        } else if (type.find("regular") != std::string::npos) {
            if (!exists) {
                setDetail(detail, size, "%s", name.c_str());
                return 703;
            }
            stinfile* file = newStinfile(spec, name, signature, strtoll(bytes.c_str(), nullptr, 10),
                                         strtoll(modified.c_str(), nullptr, 10));
            if (file == nullptr || appendStinfile_(spec, file) != 0) {
                return 55;
            }
            added = true;
        } else {
            setDetail(detail, size, "Unsupported file type:%s %s", name.c_str(), type.c_str());
            return 717;
        }
    }
    if (!added) {
        if (spec->path != nullptr) {
            std::string shown = path;
            if (shown.size() > 1 && endsWith(shown, '*')) {
                shown.pop_back();
            }
            fprintf(stderr, "Directory <%s> contains no files. Ignoring.\n", shown.c_str());
        } else {
            fprintf(stderr, "Directory contains no files. Ignoring.\n");
        }
    }
    return 0;
}

char* doSimpleLocalSignature(const char* path, const char* command) {
    traceDas(8, "%s: entering...", "doSimpleLocalSignature");
    if (path == nullptr || command == nullptr || dataPathTest_(path) != 0) {
        return nullptr;
    }
    std::string text = formatted("%s %s 2>/dev/null", command, path);
    std::vector<std::string> lines;
    int status = -1;
    if (text.empty() || !commandLines(text, &lines, &status) || lines.empty() || status != 0) {
        return nullptr;
    }
    return strndup(lines[0].c_str(), 1023);
}

void MD5Sigature(stinfile* file) {
    if (file == nullptr || file->hash == nullptr) {
        return;
    }
    MD5_CTX context;
    unsigned char digest[16];
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>(file->hash),
              static_cast<unsigned>(strlen(file->hash)));
    MD5Final(digest, &context);
    char text[33];
    bytesToHex(digest, sizeof digest, text);
    char* copy = strdup(text);
    if (copy != nullptr) {
        free(file->hash);
        file->hash = copy;
    }
}
