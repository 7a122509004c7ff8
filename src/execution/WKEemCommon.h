#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class WKEemJobInfo;

// What the execution-monitor module shares: the status files in which a
// job's last record is kept, and the folders they lie in; and what the
// monitor programs need besides: killing a job's process group, taking a
// job user's identity and splitting their request texts.
class WKEemCommon {
  public:
    // Sends the signals, named as kill(1) names them ("TERM", "KILL"), to
    // the process group pid, pausing the seconds between two of them, from
    // a shell of its own that the caller does not wait for: 0 when it was
    // started, -1 for a pid below 1, no signal, a negative pause or a
    // failed fork. Names other than letters and digits are refused: they
    // reach a shell.
    static int killJob(pid_t pid, const std::vector<std::string>& signalNames, int pause);
    // Takes the user's identity (mode 1 the effective ids, any other the
    // real ones, the user's supplementary groups too): false when that
    // failed. A process that is not root keeps its own identity.
    static bool setEemUid(const std::string& user, int mode);
    // Writes the status file name in the folder, which must exist: a
    // missing folder is logged and ends the process (exit status 255).
    static void createJobfile(const WKEemJobInfo& info, const std::string& directory,
                              const std::string& name);
    // Makes the folder when nothing is at the path: 0, or -1 with errno
    // (ENOTDIR when something else is there).
    static int makeDir(const std::string& path, int mode);
    // The pieces of the text between the separators (the whole text for an
    // empty separator), empty ones dropped unless keepEmpty, as new
    // NUL-terminated copies in a new array ended by a null entry: the number
    // of pieces plus 1. freeSplit releases the array and its pieces.
    static int splitString(const std::string& text, char*** pieces, const std::string& separator,
                           bool keepEmpty);
    static void freeSplit(char** pieces);
    // Writes the record to a temporary name beside the path, then renames
    // it, so that a reader never sees half a record: true when written.
    static bool updateJobfile(const WKEemJobInfo& info, const std::string& path);
    // Reads a status file: the archive form, or the older seven plain
    // lines (name, container pid, job pid, state, wait status, CPU and
    // user time). False when missing or in neither form.
    static bool readJobfile(WKEemJobInfo& info, const std::string& path);
    // Makes the folder and its missing parents: 0, or -1 with errno
    // (ENOTDIR when something else is in the way).
    static int makeDirs(const std::string& path, int mode);
};
