// The fuzz target of the flow reader and of instance construction: a request
// document is read into a flow definition, saved through the flow cache, and
// an instance of it is built with all its work items and cleaned up again.
// Refusals (the reader's and the engine's exceptions) are expected answers;
// a crash, a hang or a sanitizer report is a finding.
//
// Built with libFuzzer (WK_LIBFUZZER) it is an ordinary libFuzzer target. In
// the normal build it replays the seed documents given (files, or folders of
// one document each) and, with --mutate N, N deterministic mutations of every
// seed (--seed S chooses the sequence; --seconds T stops after T seconds of
// CPU, for long runs).
#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKExecutionAgentBase.h"
#include "common/WKLogger.h"
#include "common/WKXMLTranscoder.h"
#include "flow/WKFlow.h"
#include "flow/WKXMLStringSource.h"
#include "instance/WKFlowInstance.h"
#include "security/WKAccessMask.h"
#include "security/WKAdminMgr.h"
#include "security/WKUser.h"
#include "support/TempDir.h"
#include "support/flow/TestAgents.h"
#include "support/instance/ConstructionTestSupport.h"

#include <xercesc/util/PlatformUtils.hpp>

namespace {

// The engine the reader and the construction need, made once per process:
// the construction tests' set-up (agents that read job definitions, parsing
// generators under every generator type, the access tables, a flow store in a
// temporary work directory).
class Engine final : public insttest::ConstructionTest {
  public:
    // Only what goes wrong is logged: a long run writes no debug trace.
    Engine() { WKLogger::setLogLevel(3); }
    void TestBody() override {}
    void run(const std::string& document) {
        Ref<WKFlow> flow;
        WKXMLStringSource source(&document);
        source.CreateFlow("temp", flow);
        if (flow == nullptr) {
            return;
        }
        flow->setOwner(WKUser("alice"));
        flow->save(false);
        ++m_read;
        // The checks a submission runs; what they refuse is built anyway, so
        // that construction meets the documents the checks would stop too.
        try {
            flow->verify();
        } catch (const WKException&) {
        }
        Ref<WKFlowInstance> instance = build(flow, ++m_id);
        instance->cleanup(true);
        ++m_built;
    }
    long read() const { return m_read; }
    long built() const { return m_built; }

  private:
    int m_id = 0;
    long m_read = 0;
    long m_built = 0;
};

Engine& engine() {
    // The XML library first, as the daemon initialises it at start-up.
    static Engine* made = (xercesc::XMLPlatformUtils::Initialize("en_US"), new Engine());
    return *made;
}

void check(const std::string& document) {
    try {
        engine().run(document);
    } catch (const WKException&) {
        // A refused document: the expected answer to bad input.
    } catch (const std::bad_alloc&) {
        // A document that asks for more than there is, refused as such.
    }
}

#ifndef WK_LIBFUZZER
void reportRefusal(const std::string& document) {
    try {
        engine().run(document);
    } catch (const WKException& e) {
        fprintf(stderr, "refused (%d): %s\n", e.getCode(), e.getText().c_str());
    }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}

#ifndef WK_LIBFUZZER

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void addInputs(const std::string& path, std::vector<std::string>& seeds) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        exit(2);
    }
    if (!S_ISDIR(st.st_mode)) {
        seeds.push_back(readAll(path));
        return;
    }
    DIR* dir = opendir(path.c_str());
    std::vector<std::string> names;
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        if (entry->d_name[0] != '.') {
            names.push_back(path + "/" + entry->d_name);
        }
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        seeds.push_back(readAll(name));
    }
}

// Texts a mutation puts in place of an attribute value, a number or a
// stretch of the document: limits of int and beyond, index lists at the top
// of int, variable references, markup and nothing.
const std::vector<std::string>& replacements() {
    static const std::vector<std::string> texts = {
        "",
        "0",
        "-1",
        "2147483647",
        "2147483648",
        "-2147483648",
        "99999999999999999999",
        "[2147483646-2147483647:1]",
        "[2147483647-2147483647]",
        "[1-2147483647:2147483646]",
        "[2147483640-2147483647:5]",
        "[1-5:0]",
        "[5-1]",
        "[1-3,2-4]",
        "[#{N}]",
        "#{missing}",
        "Done(",
        "Done()",
        "Exit(a:b:c)",
        ":",
        "::::",
        "<",
        "&amp;",
        "]]>",
        std::string(4096, 'x'),
        "<TaskweaveDef Name=\"x\"/>",
    };
    return texts;
}

// One deterministic mutation of the document.
std::string mutate(const std::string& seed, std::mt19937& random) {
    std::string text = seed;
    if (text.empty()) {
        return replacements()[random() % replacements().size()];
    }
    // Mostly edits that keep the document well-formed, so that the
    // engine behind the reader is reached: values replaced, stretches
    // repeated; now and then a cut or a stray byte for the reader itself.
    const int edits = 1 + static_cast<int>(random() % 2);
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const size_t at = random() % text.size();
        const unsigned kind = random() % 20;
        if (kind < 12) {
            // Replace the quoted value or element text that follows the position.
            const size_t open = text.find_first_of("\">", at);
            const char closing = open != std::string::npos && text[open] == '"' ? '"' : '<';
            const size_t close = open == std::string::npos ? open : text.find(closing, open + 1);
            if (close != std::string::npos) {
                text.replace(open + 1, close - open - 1,
                             replacements()[random() % replacements().size()]);
            }
        } else if (kind < 16) {
            // Repeat a stretch of whole elements: more items of the same kind.
            const size_t from = text.find('<', at);
            const size_t to = from == std::string::npos ? from : text.find('\n', from);
            if (to != std::string::npos && to - from < 100000) {
                text.insert(from, text.substr(from, to - from + 1));
            }
        } else if (kind < 18) {
            text.erase(at, 1 + random() % 16);
        } else {
            text[at] = static_cast<char>(random() % 256);
        }
    }
    return text;
}

double cpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> seeds;
    long mutations = 0;
    unsigned seed = 1;
    double seconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mutate" && i + 1 < argc) {
            mutations = std::atol(argv[++i]);
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = static_cast<unsigned>(std::atol(argv[++i]));
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            addInputs(arg, seeds);
        }
    }
    if (seeds.empty()) {
        fprintf(stderr, "no seeds given\n");
        return 2;
    }
    for (const std::string& document : seeds) {
        check(document);
        if (getenv("WK_FUZZ_VERBOSE") != nullptr) {
            reportRefusal(document);
        }
    }
    std::mt19937 random(seed);
    long done = 0;
    for (long n = 0; n < mutations; ++n) {
        if (seconds > 0 && cpuSeconds() > seconds) {
            break;
        }
        check(mutate(seeds[static_cast<size_t>(n) % seeds.size()], random));
        ++done;
    }
    printf(
        "%zu seeds replayed, %ld mutations; %ld documents read, %ld instances built; %.1f s of "
        "CPU\n",
        seeds.size(), done, engine().read(), engine().built(), cpuSeconds());
    return 0;
}

#endif
