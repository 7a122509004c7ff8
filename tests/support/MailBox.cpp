#include "support/MailBox.h"

#include <dirent.h>

#include <algorithm>
#include <sstream>

#include "support/TempDir.h"

namespace {
const std::string kStdin = "stdin:\n";
}  // namespace

std::vector<std::string> MailRun::inputLines() const {
    std::vector<std::string> lines;
    std::istringstream in(input);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> mailFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            if (std::string(entry->d_name).rfind("mail-", 0) == 0) {
                names.emplace_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<MailRun> readMailbox(const std::string& folder) {
    std::vector<MailRun> runs;
    for (const std::string& name : mailFiles(folder)) {
        std::string text = readFile(folder + "/" + name);
        size_t body = text.find(kStdin);
        MailRun run;
        run.mailServer = "<unset>";
        std::istringstream head(text.substr(0, body));
        std::string line;
        while (std::getline(head, line)) {
            if (line.rfind("argv[", 0) == 0) {
                run.argv.push_back(line.substr(line.find("]: ") + 3));
            } else if (line.rfind("uid: ", 0) == 0) {
                run.uid = line.substr(5);
            } else if (line.rfind("VYQ_MAILSERVER: ", 0) == 0) {
                run.mailServer = line.substr(16);
            }
        }
        if (body != std::string::npos) {
            run.input = text.substr(body + kStdin.size());
        }
        runs.push_back(run);
    }
    return runs;
}
