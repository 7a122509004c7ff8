#pragma once

#include <string>

class WKEemJobInfo;

// What the execution-monitor module shares: the status files in which a
// job's last record is kept, and the folders they lie in.
class WKEemCommon {
  public:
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
