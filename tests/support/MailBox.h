#pragma once

// What the stand-in mail program (sim/mailrec) recorded in its mailbox folder,
// one file per run.

#include <string>
#include <vector>

struct MailRun {
    std::vector<std::string> argv;
    std::string uid;
    // "<unset>" when the variable was not in its environment.
    std::string mailServer;
    // Everything it read from standard input.
    std::string input;
    std::vector<std::string> inputLines() const;
};

// The names of the record files in the folder, in the order the runs started.
std::vector<std::string> mailFiles(const std::string& folder);
// The runs recorded in the folder, in the order they started.
std::vector<MailRun> readMailbox(const std::string& folder);
