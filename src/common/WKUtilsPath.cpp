// The path helpers of WKUtils: temporary files, variable files, working
// directories and directory trees. None throws; each reports by its result.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKUtils";

// The line ends with the text of errno, so a caller must log before another call changes it. The
// message goes in as an argument, so a "%" in a path is not read as a format.
void logCatalogue(const char* operation, int level, int number, const std::string& a,
                  const std::string* b = nullptr) {
    WKI18NMsg msg(number, level);
    msg << a;
    if (b != nullptr) {
        msg << *b;
    }
    logMessage(kSource, level, "%s: %s: %m", operation, msg.getText().c_str());
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the temporary file goes, chosen as tempnam chooses: TMPDIR when it
// names a directory, else the given directory, else P_tmpdir, else /tmp.
std::string tempDirectory(const std::string& wanted) {
    std::string env;
    if (WKEnvironment::TMPDIR.read(env) && isDirectory(env)) {
        return env;
    }
    if (isDirectory(wanted)) {
        return wanted;
    }
    if (isDirectory(P_tmpdir)) {
        return P_tmpdir;
    }
    return "/tmp";
}

// A prefix is part of a file name: it keeps no "/" that would lead elsewhere.
std::string safePrefix(const char* prefix) {
    std::string out = prefix != nullptr ? prefix : "";
    if (out.size() > 5) {
        out.resize(5);
    }
    for (char& c : out) {
        if (c == '/') {
            c = '_';
        }
    }
    return out;
}

}  // namespace

// Returns an open descriptor that the caller must close, or -1 with path left as it was. A null
// directory stands for the tmp directory under QN_WORK_DIR; either is only a wish, since
// tempDirectory may choose another.
int openTempFile(const char* directory, const char* prefix, std::string& path) {
    std::string dir;
    if (directory != nullptr) {
        dir = directory;
    } else {
        std::string work;
        if (!WKSettings::QN_WORK_DIR.read(work)) {
            logCatalogue("generateTempFileName", 3, 26363, "QN_WORK_DIR");
            return -1;
        }
        dir = work + "/tmp/";
    }
    // The file is made here, with a name nobody can guess, so that nobody can
    // put a file or a link of their own under that name first.
    std::string pattern = tempDirectory(dir);
    if (pattern.empty() || pattern.back() != '/') {
        pattern += '/';
    }
    pattern += safePrefix(prefix) + "XXXXXX";
    // mkostemp writes the chosen letters over the six X in place, so it needs a writable copy that
    // ends with a 0; the real name is then read from this copy, not from pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // O_CLOEXEC keeps the descriptor from passing to programs the process starts with exec.
    int fd = mkostemp(name.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        logCatalogue("generateTempFileName", 3, 26259, pattern);
        return -1;
    }
    path = name.data();
    return fd;
}

// The file stays behind, empty, so its name remains taken after the close. The caller releases the
// returned text with free and removes the file; a null result means that no name could be given.
char* generateTempFileName(const char* directory, const char* prefix) {
    std::string path;
    int fd = openTempFile(directory, prefix, path);
    if (fd < 0) {
        return nullptr;
    }
    close(fd);
    return strdup(path.c_str());
}

// Name "a:b(1)" of kind 0 in "/d" gives "/d/flowvar.a@b_1_". A kind other than 0, 1 or 2 gets no
// prefix.
std::string WKUtils::getVariableFilePath(const std::string& name, const std::string& directory,
                                         int kind) {
    std::string file(name);
    replaceAll(file, ":", "@");
    // "/" joins the replaced characters: a variable name must not reach out
    // of the variable directory.
    for (char& c : file) {
        if (c == '\\' || c == '%' || c == '(' || c == ')' || c == '/') {
            c = '_';
        }
    }
    const char* prefix = "";
    if (kind == 0) {
        prefix = "flowvar.";
    } else if (kind == 1) {
        prefix = "globalvar.";
    } else if (kind == 2) {
        prefix = "parentflowvar.";
    }
    if (*prefix == '\0' && (file.empty() || file == "." || file == "..")) {
        // Without a prefix these would name the directory or its parent.
        file = "_" + file;
    }
    return directory + "/" + prefix + file;
}

// Replaces the first %t by the time and the first %u by the user, in place. A null or zero time,
// or an empty user, leaves its mark standing. %t goes first, so a "%t" inside the user name is not
// expanded.
void resolveDir(const time_t* seconds, const std::string& user, std::string& directory) {
    if (directory.empty()) {
        return;
    }
    size_t at = directory.find("%t");
    if (at != std::string::npos && seconds != nullptr && *seconds != 0) {
        directory.replace(at, 2, std::to_string(static_cast<long>(*seconds)));
    }
    at = directory.find("%u");
    if (at != std::string::npos && !user.empty()) {
        directory.replace(at, 2, user);
    }
    logMessage(kSource, 10, "WKFlowManager::resolveDir: final directory=%s", directory.c_str());
}

// Returns -2 for a null or empty path, -1 when a directory cannot be made and 0 otherwise.
// Directories made before a failure stay.
int WKUtils::makeDirectories(const char* path) {
    if (path == nullptr || *path == '\0') {
        return -2;
    }
    std::string copy(path, strnlen(path, 4094));
    // The closing slash lets the loop treat the last part like the others: "/a/b" makes "/a", then
    // "/a/b". The search starts at 1 to pass over the root's slash.
    if (copy.back() != '/') {
        copy += '/';
    }
    for (size_t slash = copy.find('/', 1); slash != std::string::npos;
         slash = copy.find('/', slash + 1)) {
        std::string prefix = copy.substr(0, slash);
        if (access(prefix.c_str(), F_OK) != 0 && mkdir(prefix.c_str(), 0755) != 0) {
            return -1;
        }
    }
    return 0;
}

void setDirectory(const char* path, const char* operation) {
    if (path == nullptr || *path == '\0') {
        return;
    }
    struct stat st {};
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return;
        }
        // Something other than a directory is in the way: it is moved aside to ".bak", not
        // deleted. If that fails, it stays and no directory is made.
        std::string backup = std::string(path) + ".bak";
        if (WKFile::renameFile(path, backup, false) != 0) {
            logCatalogue(operation, 3, 26017, path, &backup);
            return;
        }
    }
    // Makes the last part of the path only; unlike makeDirectories, it does not create missing
    // parents.
    if (mkdir(path, 0755) != 0) {
        // Reported by whoever uses the directory.
    }
}

int verifyDirectory(const char* path) {
    if (path == nullptr) {
        return -1;
    }
    struct stat st {};
    if (stat(path, &st) != 0) {
        logCatalogue("verifyDirectory", 4, 26252, path);
        return -1;
    }
    // A path that exists but is no directory also gives -1, though without a log line.
    return S_ISDIR(st.st_mode) ? 0 : -1;
}

// Empties the directory depth first, because rmdir removes only empty ones. The first failure
// stops the whole run, and what was already removed stays removed. Each level keeps its directory
// open while it works on a child, so every exit must close it.
int deleteDirectory(const char* path) {
    static const char* const kFn = "deleteDirectory";
    if (path == nullptr) {
        return -1;
    }
    DIR* dir = opendir(path);
    if (dir == nullptr) {
        logCatalogue(kFn, 4, 26253, path);
        return -1;
    }
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        std::string child = std::string(path) + "/" + entry->d_name;
        struct stat st {};
        // lstat looks at a link itself, so a link to a directory is unlinked and the tree it
        // points to is left alone.
        if (lstat(child.c_str(), &st) != 0) {
            logCatalogue(kFn, 4, 26252, child);
            closedir(dir);
            return -1;
        }
        int rc = S_ISDIR(st.st_mode) ? deleteDirectory(child.c_str()) : unlink(child.c_str());
        if (rc != 0) {
            logCatalogue(kFn, 4, 26089, child);
            closedir(dir);
            return -1;
        }
    }
    closedir(dir);
    if (rmdir(path) != 0) {
        logCatalogue(kFn, 4, 26089, path);
        return -1;
    }
    return 0;
}
