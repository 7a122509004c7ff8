// The fuzz target of the event-log line readers. Built with libFuzzer
// (WK_LIBFUZZER) it is an ordinary libFuzzer target; in the normal build it is
// a program that replays a seed corpus (directories of one input per file, or
// files of one line per input, labelled "label<tab>line" or not) and, with
// --mutate N, N deterministic mutations of every seed (--seed S chooses the
// sequence). Any input whose outcome is not a known one aborts, so that the
// sanitizers and ctest see it.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"
#include "support/records/LineMutator.h"

namespace {

bool known(int outcome) {
    // Random bytes may also name no type at all.
    return wktest::acceptedOutcome(outcome) || outcome == 45;
}

void check(const std::string& input) {
    int outcome = wktest::exerciseLine(input);
    if (!known(outcome)) {
        fprintf(stderr, "unexpected outcome %d (%s) for: %s\n", outcome, vyqEventErrMsg,
                input.c_str());
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A line is a text: it ends at its first NUL.
    std::string input(reinterpret_cast<const char*>(data), size);
    input.resize(strnlen(input.c_str(), input.size()));
    check(input);
    return 0;
}

#ifndef WK_LIBFUZZER

namespace {

void addLines(const std::string& path, std::vector<std::string>& seeds) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t tab = line.find('\t');
        seeds.push_back((tab == std::string::npos ? line : line.substr(tab + 1)) + "\n");
    }
}

void addInputs(const std::string& path, std::vector<std::string>& seeds) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        exit(2);
    }
    if (!S_ISDIR(st.st_mode)) {
        addLines(path, seeds);
        return;
    }
    DIR* dir = opendir(path.c_str());
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream in(path + "/" + entry->d_name, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        seeds.push_back(content.str());
    }
    if (dir != nullptr) {
        closedir(dir);
    }
}

}  // namespace

int main(int argc, char** argv) {
    long mutations = 0;
    uint64_t seed = 1;
    std::vector<std::string> seeds;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--mutate") == 0 && i + 1 < argc) {
            mutations = strtol(argv[++i], nullptr, 10);
        } else if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = strtoull(argv[++i], nullptr, 10);
        } else {
            addInputs(argv[i], seeds);
        }
    }
    if (seeds.empty()) {
        fprintf(stderr, "usage: %s [--mutate N] [--seed S] corpus...\n", argv[0]);
        return 2;
    }
    wktest::replayAndMutate(seeds, mutations, seed, [](const std::string& input) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    });
    printf("%zu seeds and %ld mutations read\n", seeds.size(), mutations);
    return 0;
}

#endif
