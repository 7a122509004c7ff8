#include "support/Readme.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "support/RequestClient.h"
#include "support/TempDir.h"

ToolRun runTool(const std::vector<std::string>& command, const std::string& input,
                const std::string& cwd) {
    TempDir dir;
    const std::string in = dir.write("in", input);
    const std::string out = dir.file("out");
    const std::string err = dir.file("err");
    pid_t pid = fork();
    if (pid == 0) {
        int fdIn = open(in.c_str(), O_RDONLY);
        int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fdIn < 0 || fdOut < 0 || fdErr < 0 || (!cwd.empty() && chdir(cwd.c_str()) != 0)) {
            _exit(120);
        }
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
        std::vector<std::string> args = command;
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ToolRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

std::vector<std::vector<std::string>> readmeCommands(const std::string& title) {
    std::ifstream readme(std::string(WK_SOURCE_DIR) + "/README.md");
    std::vector<std::vector<std::string>> commands;
    std::string line;
    bool inSection = false;
    bool inCode = false;
    while (std::getline(readme, line)) {
        if (line.rfind("```", 0) == 0) {
            inCode = !inCode;
            continue;
        }
        // Comments in the shell blocks start with "#" too.
        if (!inCode && line.rfind("#", 0) == 0) {
            inSection = line == "### " + title;
            continue;
        }
        if (!inSection || line.rfind("build/release/wkrequest ", 0) != 0) {
            continue;
        }
        std::vector<std::string> words;
        std::string word;
        bool quoted = false;
        bool inWord = false;
        for (char c : line) {
            if (c == '\'') {
                quoted = !quoted;
                inWord = true;
            } else if (c == ' ' && !quoted) {
                if (inWord) {
                    words.push_back(word);
                }
                word.clear();
                inWord = false;
            } else {
                word += c;
                inWord = true;
            }
        }
        if (inWord) {
            words.push_back(word);
        }
        commands.push_back(words);
    }
    return commands;
}

std::vector<std::string> asRun(std::vector<std::string> words, const std::string& port,
                               const std::string& id) {
    words[0] = WKREQUEST_BIN;
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i - 1] == "-p") {
            words[i] = port;
        }
        words[i] = std::regex_replace(words[i], std::regex("<id>ID</id>"), "<id>" + id + "</id>");
    }
    return words;
}

std::map<std::string, std::string> jobStates(const std::string& answer) {
    std::map<std::string, std::string> states;
    const std::string jobs = elementText(answer, "jobInstances");
    static const std::regex item(
        R"(<item><id>-?\d+</id><name>([^<]+)</name>.*?<state>(\d+)</state>)");
    for (std::sregex_iterator it(jobs.begin(), jobs.end(), item), end; it != end; ++it) {
        states[(*it)[1]] = (*it)[2];
    }
    return states;
}
