// The fuzz target of the batch protocol's decoders. An input is byte 0, which
// picks a row of the coder table (support/xdr/XdrRows.h) by its place, byte 1,
// the sender's protocol version, byte 2, the low byte of the header's flag
// word, and the body. A body the decoder accepts must encode, decode from
// that encoding using every byte, and encode to the same bytes again; any
// other outcome than a clean refusal or such a round trip aborts, so that the
// sanitizers and ctest see it.
//
// The affinity allocation's row also feeds its body, as text, to the
// affinity text parser: a text it accepts must print to a text that parses
// and prints again to the same text.
//
// Built with libFuzzer (WK_LIBFUZZER) it is an ordinary libFuzzer target. In
// the normal build it replays seed folders or files (each seed named after
// the decoder its byte 0 must pick: "xdr_infoReq.1"), and with --mutate N
// also N deterministic mutations of the seeds (--seed S chooses the
// sequence). --write-seeds FOLDER writes the seeds anew from the rows'
// builders: every variant at version 34 and the first variant at each of the
// row's versions.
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

#include "batchlib/xdr/affinityData.h"
#include "support/xdr/XdrHarness.h"
#include "support/xdr/XdrRows.h"

using namespace wktest::xdr;

namespace {

// The text after a print and a parse; "" when the text does not parse.
std::string reprinted(const std::string& text) {
    affinityJobData* job = parseAffinityAllocField(text.c_str());
    if (job == nullptr) {
        return {};
    }
    char* printed = convertAffinityAlloc2Str(job);
    std::string out = printed != nullptr ? printed : "";
    free(printed);
    freeAffinityJobData(job);
    free(job);
    return out;
}

void feedAffinityText(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    std::string once = reprinted(text);
    if (once.empty()) {
        return;
    }
    std::string twice = reprinted(once);
    if (twice != once) {
        fprintf(stderr, "affinity text <%s> prints as <%s>, then as <%s>\n", text.c_str(),
                once.c_str(), twice.c_str());
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::vector<const Row*>& table = rows();
    const Row& row = *table[data[0] % table.size()];
    std::string why;
    if (exercise(row, data[1], data[2], data + 3, size - 3, &why) == Outcome::Unstable) {
        fprintf(stderr, "%s at version %d: %s\n", row.name, data[1], why.c_str());
        abort();
    }
    if (strcmp(row.name, "xdr_affinityAlloc4ResreqData") == 0) {
        feedAffinityText(data + 3, size - 3);
    }
    return 0;
}

#ifndef WK_LIBFUZZER

namespace {

struct Seed {
    std::string name;
    Bytes bytes;
};

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    return Bytes(text.begin(), text.end());
}

void addInputs(const std::string& path, std::vector<Seed>& seeds) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        exit(2);
    }
    if (!S_ISDIR(st.st_mode)) {
        seeds.push_back({path.substr(path.rfind('/') + 1), readFile(path)});
        return;
    }
    DIR* dir = opendir(path.c_str());
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        if (entry->d_name[0] != '.') {
            seeds.push_back({entry->d_name, readFile(path + "/" + entry->d_name)});
        }
    }
    if (dir != nullptr) {
        closedir(dir);
    }
}

// A seed names the decoder its byte 0 picks: a table whose rows moved would
// otherwise turn every seed into another record's.
bool seedMatches(const Seed& seed) {
    if (seed.bytes.size() < 3) {
        return true;
    }
    const std::vector<const Row*>& table = rows();
    const char* picked = table[seed.bytes[0] % table.size()]->name;
    std::string named = seed.name.substr(0, seed.name.rfind('.'));
    if (named != picked) {
        fprintf(stderr, "seed %s picks %s: the row table was reordered\n", seed.name.c_str(),
                picked);
        return false;
    }
    return true;
}

int writeSeeds(const std::string& folder) {
    const std::vector<const Row*>& table = rows();
    int written = 0;
    for (size_t index = 0; index < table.size(); ++index) {
        const Row& row = *table[index];
        int number = 0;
        auto write = [&](int variant, int version) {
            Record record(row);
            record.build(variant);
            Encoded encoded = encode(row, record.get(), version);
            if (!encoded.ok) {
                fprintf(stderr, "%s does not encode variant %d at version %d\n", row.name, variant,
                        version);
                exit(1);
            }
            Bytes input =
                fuzzInput(index, version, static_cast<uint8_t>(encoded.flags), encoded.bytes);
            std::string path = folder + "/" + row.name + "." + std::to_string(++number);
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(input.data()),
                      static_cast<std::streamsize>(input.size()));
            ++written;
        };
        for (int variant = 0; variant < row.variants; ++variant) {
            write(variant, 34);
        }
        for (int version : versionsOf(row)) {
            if (version != 34) {
                write(0, version);
            }
        }
    }
    printf("%d seeds written\n", written);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    long mutations = 0;
    uint64_t seed = 1;
    std::vector<Seed> seeds;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--mutate") == 0 && i + 1 < argc) {
            mutations = strtol(argv[++i], nullptr, 10);
        } else if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = strtoull(argv[++i], nullptr, 10);
        } else if (strcmp(argv[i], "--write-seeds") == 0 && i + 1 < argc) {
            return writeSeeds(argv[++i]);
        } else {
            addInputs(argv[i], seeds);
        }
    }
    if (seeds.empty()) {
        fprintf(stderr, "usage: %s [--mutate N] [--seed S] corpus... | --write-seeds FOLDER\n",
                argv[0]);
        return 2;
    }
    bool named = true;
    for (const Seed& input : seeds) {
        named = seedMatches(input) && named;
        LLVMFuzzerTestOneInput(input.bytes.data(), input.bytes.size());
    }
    if (!named) {
        return 1;
    }
    Mutator mutator(seed);
    for (long round = 0; round < mutations; ++round) {
        const Bytes& base = seeds[static_cast<size_t>(round) % seeds.size()].bytes;
        // The selector stays; now and then the version moves to a neighbour.
        Bytes input = mutator.mutate(base, 3);
        if (round % 3 == 0) {
            input = mutator.mutate(input, 3);
        }
        if (round % 11 == 0 && input.size() >= 3) {
            input[1] = static_cast<uint8_t>(input[1] + (mutator.next() % 2 == 0 ? 1 : -1));
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    printf("%zu seeds and %ld mutations read\n", seeds.size(), mutations);
    return 0;
}

#endif
