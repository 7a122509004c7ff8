// The fuzz target of the live reconfiguration history reader. An input is
// the text of a history file; every record of it is read until the end.
// Built with libFuzzer (WK_LIBFUZZER) it is an ordinary libFuzzer target; in
// the normal build it replays the labelled seed lines ("label<tab>line") and,
// with --mutate N, N deterministic mutations of them (--seed S chooses the
// sequence). A read must give a whole record, or null with an end, a format
// error and its message, or no memory; any other outcome aborts, so that the
// sanitizers and ctest see it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/liveconf/confHistory.h"
#include "support/records/LineMutator.h"

namespace {

[[noreturn]] void fail(const char* why, const std::string& input) {
    fprintf(stderr, "%s for: %s\n", why, input.c_str());
    abort();
}

bool whole(const vqconfHistRec& rec) {
    if (rec.version == nullptr || rec.user == nullptr || rec.reserved == nullptr ||
        rec.request == nullptr || rec.request->objectName == nullptr ||
        rec.request->settings == nullptr || rec.request->text3 == nullptr ||
        rec.request->number != 0 || rec.numResult < 1 || rec.results == nullptr) {
        return false;
    }
    for (int i = 0; i < rec.numResult; ++i) {
        const liveConfResult& result = rec.results[i];
        if (result.identity == nullptr || result.keyValues == nullptr ||
            result.impactedFile == nullptr) {
            return false;
        }
    }
    return true;
}

void check(const std::string& input) {
    std::string text = input + "\n";
    FILE* file = fmemopen(text.data(), text.size(), "r");
    if (file == nullptr) {
        fail("cannot open the input", input);
    }
    int lineNum = 0;
    // Every call takes a line, so the calls end by the line count.
    for (int calls = 1; calls <= static_cast<int>(text.size()) + 1; ++calls) {
        char* msg = nullptr;
        vqconfHistRec* rec = vyq_getVqconfHistRec(file, &lineNum, &msg);
        const int outcome = vyqerrno;
        if (msg == nullptr || lineNum != calls || strnlen(msg, 4096) == 4096) {
            fail("no message buffer, a miscounted line or an unended message", input);
        }
        const bool empty = msg[0] == '\0';
        const bool offset = strncmp(msg, "Offset[", 7) == 0;
        free(msg);
        if (rec != nullptr) {
            bool ok = outcome == 0 && empty && whole(*rec);
            freeVqconfHistRec(rec);
            free(rec);
            if (!ok) {
                fail("a record read partly", input);
            }
            continue;
        }
        if (outcome == 47) {
            fclose(file);
            if (!empty) {
                fail("a message at the end of the file", input);
            }
            return;
        }
        if (!(outcome == 46 && offset) && outcome != 55) {
            fail("an unknown outcome", input);
        }
    }
    fail("the reader does not end", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    input.resize(strnlen(input.c_str(), input.size()));
    check(input);
    return 0;
}

#ifndef WK_LIBFUZZER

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
            std::ifstream in(argv[i]);
            if (!in) {
                fprintf(stderr, "cannot read %s\n", argv[i]);
                return 2;
            }
            std::string all;
            for (std::string line; std::getline(in, line);) {
                if (line.empty() || line[0] == '#') {
                    continue;
                }
                size_t tab = line.find('\t');
                seeds.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
                all += seeds.back() + "\n";
            }
            // The seeds together as one file as well: records after
            // refused lines and comments.
            seeds.push_back(all);
        }
    }
    if (seeds.empty()) {
        fprintf(stderr, "usage: %s [--mutate N] [--seed S] seed-lines...\n", argv[0]);
        return 2;
    }
    wktest::replayAndMutate(seeds, mutations, seed, check);
    printf("%zu seeds and %ld mutations read\n", seeds.size(), mutations);
    return 0;
}

#endif
