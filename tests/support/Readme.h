#pragma once

#include <map>
#include <string>
#include <vector>

// What the README tells a newcomer to type, run as typed: its commands, and
// a program run with its output kept.

struct ToolRun {
    int status = -1;  // exit status, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with its arguments (no shell), standard input from the text,
// in the given working directory (this one when empty).
ToolRun runTool(const std::vector<std::string>& command, const std::string& input = "",
                const std::string& cwd = "");

// The request tool's commands of one section of the README ("### TITLE"), in
// order: the words of each line that starts with build/release/wkrequest, a
// body in single quotes kept as one word.
std::vector<std::vector<std::string>> readmeCommands(const std::string& title);

// A README command as a test runs it: the tool of this build, the daemon's
// port instead of 1966, the instance id where the README says ID.
std::vector<std::string> asRun(std::vector<std::string> words, const std::string& port,
                               const std::string& id);

// The state of each job of an instance's answer, by the job's full name.
std::map<std::string, std::string> jobStates(const std::string& answer);
