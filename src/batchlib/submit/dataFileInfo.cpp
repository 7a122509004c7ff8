#include "batchlib/submit/dataFileInfo.h"

#include <mntent.h>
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
#include "batchlib/comm/nameService.h"
#include "batchlib/submit/textUtils.h"

namespace {

constexpr size_t kCommandSize = 5120;
const char* const kDefaultRemoteShell = "ssh -q -n -o PasswordAuthentication=no -o BatchMode=yes";
std::string g_mountTable = "/etc/mtab";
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

stinfile* newStinfile(const dataSpecInfo* data, const std::string& name, const std::string& hash,
                      int64_t size, int64_t modifyTime) {
    return newStinfile_(data->host != nullptr ? data->host : "", name.c_str(), hash.c_str(), size,
                        modifyTime);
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

int classify(dataSpecInfo* data, const std::string& path, bool star, const struct stat& st,
             std::string* base) {
    if (star) {
        data->fileType = 2;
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
        data->fileType = 1;
        *base = "find " + path;
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        if (!treatFolderAsFileList) {
            return 770;
        }
        if (data->signature != nullptr) {
            return 719;
        }
        data->fileType = 1;
        *base = "find " + path;
        return 0;
    }
    if (isSymbolicLink(path)) {
        return 714;
    }
    if (!S_ISREG(st.st_mode)) {
        return 717;
    }
    data->fileType = 0;
    return 0;
}

int gatherLocal(dataSpecInfo* data, char* detail, size_t size) {
    const char* requirement = data->requirement != nullptr ? data->requirement : "";
    std::string path = data->path != nullptr ? data->path : "";
    int tested = dataPathTest_(path.c_str());
    if (tested != 0) {
        setDetail(detail, size, "%s", requirement);
        return tested;
    }
    bool star = endsWith(path, '*');
    if (treatFolderAsFileList && data->signature != nullptr && (star || endsWith(path, '/'))) {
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
    int classified = classify(data, path, star, st, &base);
    if (classified != 0) {
        setDetail(detail, size, "%s", requirement);
        return classified;
    }
    if (data->fileType != 0 && !treatFolderAsFileList) {
        const char* depth = data->fileType == 2 ? "-maxdepth 1" : "";
        const char* selection = data->fileType == 2 ? "-type f" : "\\( -type f -o -type d \\)";
        const char* usage = data->fileType == 2 ? "du -b -s -S" : "du -b -s";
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
        return probed != 0 ? probed : readFolderState(data, state.c_str(), detail, size);
    }
    std::string listing =
        "IFS=\",\"; cd /tmp;" +
        (data->fileType == 0 ? std::string(kFileStat) + path : base + kListingStat) +
        kListingFilter;
    if (listing.size() >= kCommandSize) {
        setDetail(detail, size, "%s", requirement);
        return 52;
    }
    return readFileState(data, listing.c_str(), detail, size);
}

}  // namespace

int localGetFileInfo(struct dataSpecInfo* data, int* error, char* detail, size_t size) {
    traceDas(8, "%s: entering...", "localGetFileInfo");
    if (data == nullptr || error == nullptr) {
        return -1;
    }
    int result = gatherLocal(data, detail, size);
    if (result != 0) {
        *error = result;
        return -1;
    }
    data->infoSource = 1;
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

int readFolderState(struct dataSpecInfo* data, const char* command, char* detail, size_t size) {
    static const char* const kRoutine = "readFolderState";
    traceDas(8, "%s: cmd = <%s>", kRoutine, command != nullptr ? command : "NULL");
    if (data == nullptr || command == nullptr) {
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
    std::string name = data->path != nullptr ? data->path : "";
    if (data->fileType == 1 && !endsWith(name, '/')) {
        name += '/';
    }
    stinfile* file = newStinfile(data, name, words[0], strtoll(words[1].c_str(), nullptr, 10),
                                 strtoll(words[2].c_str(), nullptr, 10));
    if (file == nullptr || appendStinfile_(data, file) != 0) {
        traceDas(7, "%s: calloc()", kRoutine);
        return 55;
    }
    return 0;
}

int readFileState(struct dataSpecInfo* data, const char* command, char* detail, size_t size) {
    traceDas(8, "%s: entering...", "readFileState");
    if (data == nullptr || command == nullptr) {
        return 35;
    }
    std::vector<std::string> lines;
    if (!commandLines(std::string("(") + command + ")2>/dev/null", &lines)) {
        return 693;
    }
    std::string path = data->path != nullptr ? data->path : "";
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
            if (!exists && data->fileType != 2) {
                setDetail(detail, size, "%s", name.c_str());
                return 703;
            }
        } else if (type.find("regular") != std::string::npos) {
            if (!exists) {
                setDetail(detail, size, "%s", name.c_str());
                return 703;
            }
            stinfile* file = newStinfile(data, name, signature, strtoll(bytes.c_str(), nullptr, 10),
                                         strtoll(modified.c_str(), nullptr, 10));
            if (file == nullptr || appendStinfile_(data, file) != 0) {
                return 55;
            }
            added = true;
        } else {
            setDetail(detail, size, "Unsupported file type:%s %s", name.c_str(), type.c_str());
            return 717;
        }
    }
    if (!added) {
        if (data->path != nullptr) {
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

namespace {

const char* remoteShell() {
    const char* configured = vyqParams[VYR_DATA_SSH_CMD].paramValue;
    return configured != nullptr && *configured != '\0' ? configured : kDefaultRemoteShell;
}

std::string squeezeSlashes(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c != '/' || out.empty() || out.back() != '/') {
            out += c;
        }
    }
    return out;
}

bool replaceText(char** field, const std::string& value) {
    char* copy = strdup(value.c_str());
    if (copy == nullptr) {
        return false;
    }
    free(*field);
    *field = copy;
    return true;
}

// The local path of a remote path under a mount of the host's export, or "".
std::string mountedPath(const dataSpecInfo* data, const std::string& path) {
    FILE* table = setmntent(g_mountTable.c_str(), "re");
    if (table == nullptr) {
        return "";
    }
    std::string found;
    std::string wanted = squeezeSlashes(path);
    while (struct mntent* entry = getmntent(table)) {
        const char* colon = strchr(entry->mnt_fsname, ':');
        size_t hostLength = colon != nullptr ? static_cast<size_t>(colon - entry->mnt_fsname) : 0;
        if (hostLength < 1 || hostLength > 1023) {
            continue;
        }
        std::string host(entry->mnt_fsname, hostLength);
        if (!isSameHost_(host.c_str(), data->host)) {
            continue;
        }
        std::string exported = squeezeSlashes(colon + 1);
        if (wanted.compare(0, exported.size(), exported) != 0) {
            continue;
        }
        std::string local =
            squeezeSlashes(std::string(entry->mnt_dir) + "/" + wanted.substr(exported.size()));
        if (local.size() < 4096 && access(local.c_str(), R_OK) == 0) {
            found = local;
            break;
        }
    }
    endmntent(table);
    return found;
}

int gatherRemote(dataSpecInfo* data, char* detail, size_t size) {
    static const char* const kRoutine = "sshGetFileInfo";
    const char* requirement = data->requirement != nullptr ? data->requirement : "";
    std::string path = data->path != nullptr ? data->path : "";
    // The path goes into the remote commands: only the test's characters.
    int tested = dataPathTest_(path.c_str());
    // The host goes into the commands too: a host name's characters only.
    bool hostUsable = data->host != nullptr && *data->host != '\0' &&
                      strspn(data->host,
                             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                             "0123456789-._") == strlen(data->host);
    if (tested != 0 || !hostUsable) {
        setDetail(detail, size, "%s", requirement);
        return tested != 0 ? tested : 727;
    }
    if (treatFolderAsFileList && (endsWith(path, '*') || endsWith(path, '/'))) {
        setDetail(detail, size, "%s", requirement);
        return endsWith(path, '*') ? 716 : 715;
    }
    bool star = endsWith(path, '*');
    if (star) {
        path.pop_back();
    }
    bool folder = star || endsWith(path, '/');
    int checked = sshCheckFile(data->host, path.c_str(), folder ? 1 : 0);
    if (checked != 0) {
        setDetail(detail, size, "%s", requirement);
        if (folder) {
            return checked == -3 ? 721 : checked == -2 ? 769 : 771;
        }
        return checked == -4 ? 770 : checked == -2 ? 769 : 703;
    }
    const char* shell = remoteShell();
    const char* host = data->host;
    if (!folder) {
        data->fileType = 0;
        std::string listing = std::string(shell) + " " + host +
                              " 'echo FILE_EXISTS `env LC_ALL=en_US.UTF-8 stat -L "
                              "--format=\"%n %s %n%i%s%Y %Y %F\" " +
                              path + "`'";
        traceDas(7, "%s: command=<%s>", kRoutine, listing.c_str());
        return listing.size() < kCommandSize ? readFileState(data, listing.c_str(), detail, size)
                                             : 52;
    }
    data->fileType = star ? 2 : 1;
    const char* depth = star ? "-maxdepth 1" : "";
    const char* selection = star ? "-type f" : "\\( -type f -o -type d \\)";
    const char* usage = star ? "du -b -s -S" : "du -b -s";
    const char* p = path.c_str();
    std::string probe = formatted(
        "%s %s \"sh -c 'export LC_ALL=en_US.UTF-8; find -L %s %s \\( -type d ! -exec test -x "
        "{} -a -r {} \\; -exec echo \"Cannot access {}\" \\; \\) -o \\( -type f -exec tail -c 1 "
        "{} \\; \\) -o \\( -type l -exec tail -c 1 {} \\; \\) '\"",
        shell, host, p, depth);
    std::string state = formatted(
        "%s %s \"sh -c 'export LC_ALL=en_US.UTF-8; if [ -r %s ] && [ -d %s ] && [ -x %s ]; then "
        "find -L %s %s %s -exec %s {} + | md5sum; %s %s; %s %s; else echo 'FAIL'; fi '\"",
        shell, host, p, p, p, p, depth, selection, contentCommand(), usage, p,
        "stat -L --format %Y", p);
    if (probe.empty() || state.empty()) {
        setDetail(detail, size, "%s", requirement);
        return 52;
    }
    traceDas(7, "%s: command=<%s>", kRoutine, probe.c_str());
    int probed = checkSymbolicLinks(probe.c_str(), detail, size);
    if (probed != 0) {
        return probed;
    }
    traceDas(7, "%s: command=<%s>", kRoutine, state.c_str());
    return readFolderState(data, state.c_str(), detail, size);
}

}  // namespace

void setMountTableFile_(const char* path) {
    g_mountTable = path != nullptr ? path : "/etc/mtab";
}

int sshCheckFile(const char* host, const char* path, int folder) {
    traceDas(8, "%s: entering...", "sshCheckFile");
    if (host == nullptr || path == nullptr) {
        return -1;
    }
    std::string bare = path;
    if (bare.size() > 1 && endsWith(bare, '/')) {
        bare.pop_back();
    }
    std::string command =
        folder ? formatted(
                     "%s %s 'sh -c \"export LC_ALL=en_US.UTF-8; if [ -d %s ] && [ -r %s ] && "
                     "[ -x %s ]; then echo FILE_EXISTS ; else file %s ; fi \" ' 2>&1",
                     remoteShell(), host, path, path, path, bare.c_str())
               : formatted(
                     "%s %s 'sh -c \"export LC_ALL=en_US.UTF-8; if [ -f %s ] && [ -r %s ]; "
                     "then echo FILE_EXISTS ; else file %s ; fi \" ' 2>&1",
                     remoteShell(), host, path, path, path);
    traceDas(7, "%s: command=<%s>", "sshCheckFile", command.c_str());
    std::vector<std::string> lines;
    int status = -1;
    if (command.empty() || !commandLines(command, &lines, &status) || lines.empty() ||
        status != 0) {
        return -1;
    }
    const std::string& line = lines[0];
    bool noSuchFile = line.find("No such file or directory") != std::string::npos;
    bool directory = line.find("directory") != std::string::npos && !noSuchFile;
    if (line == "FILE_EXISTS" || (folder && directory)) {
        return 0;
    }
    if (line.find("broken symbolic link") != std::string::npos) {
        return -2;
    }
    if (folder) {
        return line.find("Not a directory") != std::string::npos || !noSuchFile ? -3 : -1;
    }
    return directory ? -4 : -1;
}

int sshGetFileInfo(struct dataSpecInfo* data, int* error, char* detail, size_t size) {
    traceDas(8, "%s: entering...", "sshGetFileInfo");
    if (data == nullptr || error == nullptr) {
        return -1;
    }
    int result = gatherRemote(data, detail, size);
    if (result != 0) {
        *error = result;
        return -1;
    }
    data->infoSource = 3;
    return 0;
}

int mtabGetFileInfo(struct dataSpecInfo* data, int* error, char* detail, size_t size) {
    traceDas(8, "%s: entering...", "mtabGetFileInfo");
    if (data == nullptr || error == nullptr || data->path == nullptr || data->host == nullptr) {
        return -1;
    }
    std::string path = data->path;
    bool star = endsWith(path, '*');
    if (star) {
        path.pop_back();
    }
    std::string local = mountedPath(data, path);
    if (!local.empty()) {
        char thisHost[1025] = "";
        if (gethostname(thisHost, sizeof thisHost - 1) != 0) {
            *error = 54;
            return -1;
        }
        if (star && !treatFolderAsFileList) {
            local += '*';
        }
        if (replaceText(&data->host, thisHost) && replaceText(&data->path, local) &&
            localGetFileInfo(data, error, detail, size) == 0) {
            data->infoSource = 2;
            return 0;
        }
    }
    return sshGetFileInfo(data, error, detail, size);
}

int makeSignature(const struct dataSpecInfo* data, stinfile* file) {
    const char* command = vyqParams[VYQ_DATA_SIGNATURE_CMD].paramValue;
    if (data == nullptr || file == nullptr || file->name == nullptr || command == nullptr) {
        return 694;
    }
    if (logclass & LC_TRACE) {
        vy_syslog(7, "%s: cmd=<%s>", "makeSignature", command);
    }
    char* signature = nullptr;
    if (data->infoSource == 3) {
        traceDas(8, "%s: entering...", "doSshSignature");
        std::string remote;
        if (file->host != nullptr && dataPathTest_(file->name) == 0 &&
            strspn(file->host,
                   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                   "0123456789-._") == strlen(file->host)) {
            remote = formatted("%s %s \"%s %s\" 2> /dev/null", remoteShell(), file->host, command,
                               file->name);
        }
        traceDas(7, "%s: command=<%s>", "doSshSignature", remote.c_str());
        std::vector<std::string> lines;
        int status = -1;
        if (!remote.empty() && commandLines(remote, &lines, &status) && !lines.empty() &&
            status == 0) {
            signature = strndup(lines[0].c_str(), 1023);
        } else {
            signature = strdup(
                formatted("%s:%s", file->host != nullptr ? file->host : "", file->name).c_str());
        }
    } else {
        if (data->infoSource == 2) {
            traceDas(8, "%s: entering...", "doMtabSignature");
        }
        signature = doSimpleLocalSignature(file->name, command);
    }
    if (signature == nullptr) {
        return 694;
    }
    free(file->hash);
    file->hash = signature;
    return 0;
}
