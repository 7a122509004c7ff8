// A job's GPU allocation: the allocation strings, the message the event
// records keep, reading both back, copies and frees of shared records, and
// the task environment.
#include "batchlib/xdr/gpuAlloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/comm/containers.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/gpuRecordOps.h"

namespace {

// Makes a heap record with one holder. The static facts in bdata exist only if a model, a major
// factor, a socket or link bits are given; a memory total or minor factor alone leaves bdata null.
// Tests use that null to try records whose static facts are unknown.
gpuData* gpu(int id, const char* model = nullptr, int mtotal = 0, int major = 0, int minor = 0,
             const char* socket = nullptr, unsigned nvMask = 0, int nvBits = 0) {
    auto* g = static_cast<gpuData*>(calloc(1, sizeof(gpuData)));
    g->id = id;
    g->ref = 1;
    if (model != nullptr || major != 0 || socket != nullptr || nvBits != 0) {
        g->bdata = static_cast<gpuBasicData*>(calloc(1, sizeof(gpuBasicData)));
        g->bdata->model = model != nullptr ? strdup(model) : nullptr;
        g->bdata->mtotal = mtotal;
        g->bdata->major_factor = major;
        g->bdata->minor_factor = minor;
        g->bdata->socketid = socket != nullptr ? strdup(socket) : nullptr;
        if (nvBits > 0) {
            // One int holds the whole mask, so nvBits must not exceed 32 here.
            g->bdata->nvbits.ngpus = nvBits;
            g->bdata->nvbits.num_seg = 1;
            g->bdata->nvbits.mask = static_cast<int*>(calloc(1, sizeof(int)));
            g->bdata->nvbits.mask[0] = static_cast<int>(nvMask);
        }
    }
    return g;
}

// A host of the job whose tasks hold the given records.
gpuJobHostData host(const char* name, int memrsv, std::vector<std::vector<gpuData*>> tasks) {
    // The host takes over the records: the pointers are stored as they are, and a record passed
    // for several tasks is shared between them, with its ref raised to match.
    gpuJobHostData h{};
    h.hostname = strdup(name);
    h.memrsv = memrsv;
    h.num_task = static_cast<int>(tasks.size());
    h.tdata = static_cast<gpuTaskData*>(calloc(tasks.size(), sizeof(gpuTaskData)));
    std::vector<gpuData*> distinct;
    for (size_t t = 0; t < tasks.size(); ++t) {
        h.tdata[t].taskid = static_cast<int>(t);
        h.tdata[t].ngpus = static_cast<int>(tasks[t].size());
        // The extra place keeps the size above zero, so a task without GPUs still asks for a real
        // array.
        h.tdata[t].gdata = static_cast<gpuData**>(calloc(tasks[t].size() + 1, sizeof(gpuData*)));
        for (size_t g = 0; g < tasks[t].size(); ++g) {
            h.tdata[t].gdata[g] = tasks[t][g];
            bool known = false;
            for (gpuData* d : distinct) {
                known = known || d == tasks[t][g];
            }
            if (known) {
                // gpu() already counted the first holder, so only later sightings add one: a
                // record held by two tasks ends at ref 2. A wrong count here would make the frees
                // release a record too early or not at all.
                ++tasks[t][g]->ref;
            } else {
                distinct.push_back(tasks[t][g]);
            }
        }
    }
    // Counts records, not task entries: {{shared, x}, {shared}} has three entries but gives 2.
    h.ngpus = static_cast<int>(distinct.size());
    return h;
}

// The host structs are copied shallowly, so their names and arrays belong to the job from here on,
// and freeing the job releases them. The hosts passed in must not be freed separately.
gpuJobData job(std::vector<gpuJobHostData> hosts) {
    gpuJobData j{};
    j.num_hosts = static_cast<int>(hosts.size());
    j.hData = static_cast<gpuJobHostData*>(calloc(hosts.size(), sizeof(gpuJobHostData)));
    for (size_t i = 0; i < hosts.size(); ++i) {
        j.hData[i] = hosts[i];
    }
    return j;
}

std::string slot(const gpuAllocStrings* set, int which) {
    // A std::string can't be built from a null pointer, so an unset slot gets a visible marker
    // instead.
    return set->str[which] != nullptr ? set->str[which] : "<none>";
}

// The strings of the job data in the given mode; "<failed>" when generation fails.
std::vector<std::string> strings(const gpuJobData& data, int mode, const char* cluster = nullptr) {
    gpuAllocStrings* set = nullptr;
    // On failure the set must still be null, so there is nothing to free on that path.
    if (generateGPUPersistAllocString(&set, &data, mode, cluster) != 0) {
        EXPECT_EQ(set, nullptr);
        return {"<failed>"};
    }
    std::vector<std::string> out;
    for (int i = 0; i < GPU_ALLOC_SLOTS; ++i) {
        out.push_back(slot(set, i));
    }
    freeGPUAllocStrings(&set);
    EXPECT_EQ(set, nullptr);
    return out;
}

// The position in the list is the slot number: 0 is the allocation, 1 the models and 4 the NVLink
// text, as the tests below use them. Slots after the last given text stay as the allocation left
// them. The texts are duplicated because the set frees its own strings.
gpuAllocStrings* setOf(std::vector<const char*> texts) {
    gpuAllocStrings* set = nullptr;
    EXPECT_EQ(allocGPUAllocStrings(&set, "test"), 0);
    for (size_t i = 0; i < texts.size(); ++i) {
        set->str[i] = texts[i] != nullptr ? strdup(texts[i]) : nullptr;
    }
    return set;
}

std::string nvlinkOf(const gpuData* g) {
    char* text = nullptr;
    // The encoder allocates the text and the caller frees it; it is copied first so that the
    // helper can return a plain string.
    encodeNvlinkStringForGPU(g->bdata, &text);
    std::string out = text != nullptr ? text : "<none>";
    free(text);
    return out;
}

}  // namespace

TEST(GpuAlloc, TheAllocationTextOfOneHost) {
    gpuJobData data = job({host("h1", 0, {{gpu(0)}})});
    // The form is host{reserved memory[task:gpu,gpu]}, so this reads as host h1, 0 reserved, task
    // 0 holding GPU 0.
    EXPECT_EQ(strings(data, 1)[0], "h1{0[0:0]}");
    // A cluster name adds "@c1" to the host and a colon after the memory. The host below already
    // carries "@c9", so it keeps its own cluster and gets no colon.
    EXPECT_EQ(strings(data, 1, "c1")[0], "h1@c1{0:[0:0]}");
    freeGpuJobData(&data);

    gpuJobData named = job({host("h1@c9", 512, {{gpu(0), gpu(1)}})});
    EXPECT_EQ(strings(named, 1, "c1")[0], "h1@c9{512[0:0,1]}");
    freeGpuJobData(&named);
}

TEST(GpuAlloc, EveryStringOfTwoHosts) {
    // Link masks are written lowest bit first: 0x6 over four bits gives "0110", and 0x5 gives
    // "1010".
    gpuData* shared = gpu(0, "V100", 16160, 7, 0, "s0", 0x6, 4);
    gpuJobData data =
        job({host("hA", 0, {{shared, gpu(1, "V100", 16160, 7, 0, "s0", 0x5, 4)}, {shared}}),
             host("hB", 64, {{gpu(2, "V100", 16160, 8, 6, nullptr)}})});
    std::vector<std::string> got = strings(data, 2);
    // The shared GPU is listed for each task that holds it, and once under
    // each attribute.
    EXPECT_EQ(got[GPU_ALLOC_SLOT], "hA{0[0:0,1][1:0]}hB{64[0:2]}");
    // The key is model-total, and inside the braces comes the host's index with its GPU ids: host
    // 0 has 0 and 1, host 1 has 2. Both hosts share one key because model and total agree.
    EXPECT_EQ(got[GPU_MODELS_SLOT], "V100-16160{0[0,1]1[2]}");
    EXPECT_EQ(got[GPU_FACTORS_SLOT], "7.0{0[0,1]}8.6{1[2]}");
    // The GPU of hB has neither a socket nor link bits, so host 1 doesn't appear in this string or
    // the next.
    EXPECT_EQ(got[GPU_SOCKETS_SLOT], "s0{0[0,1]}");
    EXPECT_EQ(got[GPU_NVLINK_SLOT], "0[0#0110,1#1010]");

    // Mode 2 needs the static facts of every GPU; mode 1 does not.
    gpuJobData bare = job({host("h1", 0, {{gpu(0)}})});
    EXPECT_EQ(strings(bare, 2)[0], "<failed>");
    EXPECT_EQ(strings(bare, 1)[0], "h1{0[0:0]}");
    freeGpuJobData(&bare);

    // Message, decode, parse: the same allocation comes back.
    gpuAllocStrings* set = nullptr;
    // The call leaves two results to free: the message, and the set of strings it was made from.
    char* message = convertGPUAlloc2Msg(&set, &data, "77", nullptr);
    ASSERT_NE(message, nullptr);
    // rfind with position 0 can match only at the start, so this checks a prefix without scanning
    // the rest.
    EXPECT_EQ(
        std::string(message).rfind("GPU_ALLOC=\"hA{0[0:0,1][1:0]}hB{64[0:2]}\"GPU_MODELS=\"", 0),
        0u);
    freeGPUAllocStrings(&set);
    gpuAllocStrings* back = nullptr;
    ASSERT_EQ(decodeGPULogMessage(&back, message), 0);
    free(message);
    gpuJobData parsed{};
    ASSERT_EQ(parseGPUPersistAllocString(back, &parsed, nullptr), 0);
    freeGPUAllocStrings(&back);
    ASSERT_EQ(parsed.num_hosts, 2);
    gpuJobHostData& a = parsed.hData[0];
    EXPECT_STREQ(a.hostname, "hA");
    EXPECT_EQ(a.ngpus, 2);
    ASSERT_EQ(a.num_task, 2);
    EXPECT_EQ(a.tdata[1].taskid, 1);
    // One record for the GPU both tasks hold.
    EXPECT_EQ(a.tdata[0].gdata[0], a.tdata[1].gdata[0]);
    // Parsing rebuilds the sharing: GPU 0 appears under tasks 0 and 1 but gets one record with two
    // holders, while GPU 1 has one.
    EXPECT_EQ(a.tdata[0].gdata[0]->ref, 2);
    EXPECT_EQ(a.tdata[0].gdata[1]->ref, 1);
    const gpuBasicData* b0 = a.tdata[0].gdata[0]->bdata;
    ASSERT_NE(b0, nullptr);
    EXPECT_STREQ(b0->model, "V100");
    EXPECT_EQ(b0->mtotal, 16160);
    EXPECT_EQ(b0->major_factor, 7);
    EXPECT_STREQ(b0->socketid, "s0");
    EXPECT_EQ(nvlinkOf(a.tdata[0].gdata[0]), "0110");
    EXPECT_EQ(nvlinkOf(a.tdata[0].gdata[1]), "1010");
    EXPECT_EQ(parsed.hData[1].memrsv, 64);
    EXPECT_EQ(parsed.hData[1].tdata[0].gdata[0]->bdata->minor_factor, 6);
    // No socket entry named this GPU, so the field stays null and doesn't become an empty text.
    EXPECT_EQ(parsed.hData[1].tdata[0].gdata[0]->bdata->socketid, nullptr);
    freeGpuJobData(&parsed);
    EXPECT_EQ(parsed.hData, nullptr);
    freeGpuJobData(&data);
}

TEST(GpuAlloc, ParsingTheStrings) {
    // The model key is cut at the "-" before its memory total: a model keeps
    // its own dashes, a total may be negative, a key without one has none.
    const struct {
        const char* key;
        const char* model;
        int mtotal;
    } models[] = {{"a-b-16{0[0]}", "a-b", 16},
                  {"V100-16160{0[0]}", "V100", 16160},
                  {"V100--1{0[0]}", "V100", -1},
                  {"A-B--1{0[0]}", "A-B", -1},
                  {"T4{0[0]}", "T4", 0}};
    gpuAllocStrings* set = nullptr;
    gpuJobData data{};
    for (const auto& m : models) {
        SCOPED_TRACE(m.key);
        set = setOf({"h1{0[0:0]}", m.key});
        data = gpuJobData{};
        ASSERT_EQ(parseGPUPersistAllocString(set, &data, nullptr), 0);
        // Where two dashes meet, the first separates and the second is the sign: "A-B--1" gives
        // "A-B" and -1. In "a-b-16" the last dash separates, which leaves "a-b" and 16.
        EXPECT_STREQ(data.hData[0].tdata[0].gdata[0]->bdata->model, m.model);
        EXPECT_EQ(data.hData[0].tdata[0].gdata[0]->bdata->mtotal, m.mtotal);
        freeGpuJobData(&data);
        freeGPUAllocStrings(&set);
    }

    // NVLink bits: 0#10 sets bit 0 only, 1#01 bit 1 only.
    set = setOf({"h1{0[0:0,1]}", nullptr, nullptr, nullptr, "0[0#10,1#01]"});
    ASSERT_EQ(parseGPUPersistAllocString(set, &data, nullptr), 0);
    const gpuBasicData* b0 = data.hData[0].tdata[0].gdata[0]->bdata;
    // The number of characters gives ngpus, and two bits fit in a single mask segment.
    EXPECT_EQ(b0->nvbits.ngpus, 2);
    EXPECT_EQ(b0->nvbits.num_seg, 1);
    EXPECT_EQ(b0->nvbits.mask[0], 1);
    EXPECT_EQ(data.hData[0].tdata[0].gdata[1]->bdata->nvbits.mask[0], 2);
    freeGpuJobData(&data);
    freeGPUAllocStrings(&set);

    // A host filter builds that host alone; one that matches none leaves an
    // empty entry, and an attribute naming a GPU then fails the parse.
    set = setOf({"h1{0[0:0]}h2{0[0:3]}", "m-1{1[3]}"});
    // The attribute says host 1, which is h2's place in the full allocation text, although the
    // filtered data holds h2 as its only entry, at index 0. The parser has to keep counting the
    // hosts it passes over, or the model would miss its GPU.
    ASSERT_EQ(parseGPUPersistAllocString(set, &data, "h2"), 0);
    ASSERT_EQ(data.num_hosts, 1);
    EXPECT_STREQ(data.hData[0].hostname, "h2");
    EXPECT_STREQ(data.hData[0].tdata[0].gdata[0]->bdata->model, "m");
    freeGpuJobData(&data);
    EXPECT_EQ(parseGPUPersistAllocString(set, &data, "h9"), -1);
    EXPECT_EQ(data.num_hosts, 0);
    freeGPUAllocStrings(&set);

    // Refused: an attribute of a GPU the host does not hold, a host without
    // a name, an id that is no number or does not fit, a long link text.
    std::string longBits = "h1{0[0:0]}";
    // These strings must outlive the loop, because the vectors below keep only pointers into them.
    std::string nvlink = "0[0#" + std::string(70000, '1') + "]";
    for (std::vector<const char*> bad :
         {std::vector<const char*>{"h1{0[0:0]}", "m-1{0[5]}"}, std::vector<const char*>{"{0[0:0]}"},
          std::vector<const char*>{"h1{0[0:x]}"}, std::vector<const char*>{"h1{0[0:99999999999]}"},
          std::vector<const char*>{longBits.c_str(), nullptr, nullptr, nullptr, nvlink.c_str()}}) {
        set = setOf(bad);
        EXPECT_EQ(parseGPUPersistAllocString(set, &data, nullptr), -1) << bad[0];
        // A refused parse leaves no hosts behind, so the loop needs no free of data and can use it
        // for the next case.
        EXPECT_EQ(data.hData, nullptr);
        freeGPUAllocStrings(&set);
    }
}

TEST(GpuAlloc, SegmentsSplitInPlace) {
    // A writable array is needed because the splitter cuts the text in place. The prefixes and
    // contents point into it, so it must live as long as they are read.
    char text[] = "a{b}c{d}";
    char** prefixes = nullptr;
    char** contents = nullptr;
    int count = 0;
    // Mode 1 splits name{content} segments, so this text yields "a" with "b" and "c" with "d".
    ASSERT_EQ(parseGPUAllocSegment(text, &prefixes, &contents, &count, 1), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(prefixes[0], "a");
    EXPECT_STREQ(contents[1], "d");
    char items[] = "0:1,2";
    // Mode 3 splits a comma list whose items may carry a "prefix:". "0:1,2" gives "0" with "1",
    // then a null prefix with "2". The two arrays from the first call are passed in again.
    ASSERT_EQ(parseGPUAllocSegment(items, &prefixes, &contents, &count, 3), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(prefixes[0], "0");
    EXPECT_EQ(prefixes[1], nullptr);
    EXPECT_STREQ(contents[1], "2");
    char none[] = "";
    EXPECT_EQ(parseGPUAllocSegment(none, &prefixes, &contents, &count, 2), 0);
    EXPECT_EQ(count, 0);
    // 4 is not an accepted mode; the call fails without needing valid input.
    EXPECT_EQ(parseGPUAllocSegment(items, &prefixes, &contents, &count, 4), -1);
    // Only the arrays are freed, once for all the calls; their elements belong to the local texts.
    free(prefixes);
    free(contents);
}

TEST(GpuAlloc, TheMessage) {
    gpuAllocStrings* set = nullptr;
    // Refused in turn: a value without its closing quote, a value without quotes, an unknown key,
    // an empty message and a null one. The set stays null, so no free is needed between the calls.
    EXPECT_EQ(decodeGPULogMessage(&set, "GPU_ALLOC=\"h1{0[0:0]}"), -1);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(decodeGPULogMessage(&set, "GPU_ALLOC="), -1);
    EXPECT_EQ(decodeGPULogMessage(&set, "GPU_WHAT=\"x\""), -1);
    EXPECT_EQ(decodeGPULogMessage(&set, ""), -1);
    EXPECT_EQ(decodeGPULogMessage(&set, nullptr), -1);
    // Text without any "=" has no pair to read and counts as success with an empty set, unlike the
    // empty message above.
    ASSERT_EQ(decodeGPULogMessage(&set, "no equals sign"), 0);
    for (char* text : set->str) {
        EXPECT_EQ(text, nullptr);
    }
    freeGPUAllocStrings(&set);
    // Keys may come in any order, and the last of a repeated key wins, here "b" over "a".
    ASSERT_EQ(decodeGPULogMessage(&set, "GPU_NVLINK=\"0[0#1]\"GPU_ALLOC=\"a\"GPU_ALLOC=\"b\""), 0);
    EXPECT_EQ(slot(set, GPU_ALLOC_SLOT), "b");
    EXPECT_EQ(slot(set, GPU_NVLINK_SLOT), "0[0#1]");
    char* message = encodeGPULogMessage(set);
    // Writing follows slot order and not the order read, so the allocation comes first again, and
    // unset slots are left out.
    EXPECT_STREQ(message, "GPU_ALLOC=\"b\"GPU_NVLINK=\"0[0#1]\"");
    free(message);
    freeGPUAllocStrings(&set);
    EXPECT_EQ(encodeGPULogMessage(nullptr), nullptr);
}

TEST(GpuAlloc, TheEventRecordsPairCarriesTheAllocation) {
    gpuJobData data = job({host("h1", 0, {{gpu(0, "T4", 15000, 7, 5, "1")}})});
    int count = 0;
    GPURusage* lists = nullptr;
    ASSERT_EQ(fillGPUAllocForPersistence("h1", &count, &lists, &data, "88"), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(lists[0].hostname, "h1");
    ASSERT_EQ(lists[0].numkvs, 1);
    EXPECT_STREQ(lists[0].kvs[0].key, "JOB_GPU_ALLOC");
    // A null count address returns 0 and job data without hosts returns -1. The list made before
    // must come through both calls unchanged, as the pair count shows.
    EXPECT_EQ(fillGPUAllocForPersistence("h1", nullptr, &lists, &data, "88"), 0);
    gpuJobData empty{};
    EXPECT_EQ(fillGPUAllocForPersistence("h1", &count, &lists, &empty, "88"), -1);
    EXPECT_EQ(lists[0].numkvs, 1);

    // The job data is on the heap because the parser takes the address of the pointer. The host
    // "old" is there to show that a successful parse replaces the former allocation.
    gpuJobData* jobGpus = static_cast<gpuJobData*>(calloc(1, sizeof(gpuJobData)));
    *jobGpus = job({host("old", 0, {{gpu(9)}})});
    ASSERT_EQ(parsePersistenceLogToGPUAlloc(&lists[0], 88, &jobGpus), 0);
    ASSERT_EQ(jobGpus->num_hosts, 1);
    EXPECT_STREQ(jobGpus->hData[0].hostname, "h1");
    EXPECT_STREQ(jobGpus->hData[0].tdata[0].gdata[0]->bdata->model, "T4");

    // Without the pair: -2 and the job's data untouched; no list: 0.
    GPURusage other{const_cast<char*>("h1"), 0, nullptr};
    EXPECT_EQ(parsePersistenceLogToGPUAlloc(&other, 88, &jobGpus), -2);
    EXPECT_STREQ(jobGpus->hData[0].hostname, "h1");
    EXPECT_EQ(parsePersistenceLogToGPUAlloc(nullptr, 88, &jobGpus), 0);
    // A message that does not parse leaves the job's data too.
    EXPECT_EQ(fillJobGpuAllocFromEventMsg("GPU_ALLOC=\"{0[0:0]}\"", 88, &jobGpus), -1);
    EXPECT_STREQ(jobGpus->hData[0].hostname, "h1");

    // freeGpuJobData releases what the struct holds but not the struct, which needs its own free.
    freeGpuJobData(jobGpus);
    free(jobGpus);
    freeNamedPairLists(&count, &lists);
    freeGpuJobData(&data);
}

// Names that hold the strings' own characters, a task that holds no GPU and
// a host whose tasks hold none: read back from the event records' message,
// each is what was written, and written again gives the same strings.
TEST(GpuAlloc, EveryNameReadsBackAsWritten) {
    // Each delimiter of the strings appears in some name, along with the quote and the backslash.
    // A trailing backslash is the hard case: written bare, it would escape the delimiter after it.
    // The dashed names check that the model is still cut at the right dash.
    const std::vector<std::string> names = {
        "plain", "a{b",  "a}b",  "a[b",    "a]b",           "a:b", "a,b",
        "a#b",   "a\"b", "a\\b", "tail\\", "\\{}[]:,#\"\\", "a-b", "Tesla-K80-PCIe-12GB"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string other = name + "2";
        // The name serves as host, model and socket at once, so one pass tries it in each string
        // that carries names. Task 0 holds no GPU, and the second host has no tasks.
        gpuJobData data = job(
            {host(name.c_str(), 512, {{}, {gpu(0, name.c_str(), 16, 7, 5, name.c_str(), 0x2, 2)}}),
             host(other.c_str(), 64, {})});
        gpuAllocStrings* written = nullptr;
        char* message = convertGPUAlloc2Msg(&written, &data, "7", nullptr);
        ASSERT_NE(message, nullptr);
        if (name == "plain") {
            // A name without those characters is written as it always was.
            EXPECT_EQ(slot(written, GPU_ALLOC_SLOT), "plain{512[0:][1:0]}plain2{64}");
            EXPECT_EQ(slot(written, GPU_MODELS_SLOT), "plain-16{0[0]}");
            EXPECT_EQ(slot(written, GPU_SOCKETS_SLOT), "plain{0[0]}");
        }
        // Starting from a null pointer makes the call allocate the struct, so the test frees both
        // the contents and the struct.
        gpuJobData* read = nullptr;
        ASSERT_EQ(fillJobGpuAllocFromEventMsg(message, 7, &read), 0) << message;
        ASSERT_EQ(read->num_hosts, 2);
        const gpuJobHostData& first = read->hData[0];
        EXPECT_STREQ(first.hostname, name.c_str());
        EXPECT_EQ(first.memrsv, 512);
        ASSERT_EQ(first.num_task, 2);
        EXPECT_EQ(first.tdata[0].taskid, 0);
        EXPECT_EQ(first.tdata[0].ngpus, 0);
        EXPECT_EQ(first.tdata[1].taskid, 1);
        ASSERT_EQ(first.tdata[1].ngpus, 1);
        const gpuBasicData* b = first.tdata[1].gdata[0]->bdata;
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->model, name.c_str());
        EXPECT_EQ(b->mtotal, 16);
        EXPECT_EQ(b->major_factor, 7);
        EXPECT_EQ(b->minor_factor, 5);
        EXPECT_STREQ(b->socketid, name.c_str());
        ASSERT_EQ(b->nvbits.ngpus, 2);
        // The mask 0x2 over two bits travels as "01" and must come back as 2.
        EXPECT_EQ(b->nvbits.mask[0], 2);
        EXPECT_STREQ(read->hData[1].hostname, other.c_str());
        EXPECT_EQ(read->hData[1].memrsv, 64);
        EXPECT_EQ(read->hData[1].num_task, 0);
        // Mode 2 covers all the slots, so this compares whatever the field checks above don't
        // name.
        EXPECT_EQ(strings(*read, 2), strings(data, 2));
        freeGpuJobData(read);
        free(read);
        free(message);
        freeGPUAllocStrings(&written);
        freeGpuJobData(&data);
    }

    // Older text with a backslash before any other character reads as before.
    gpuAllocStrings* set = setOf({"a\\b{0[0:0]}"});
    gpuJobData data{};
    // A backslash escapes only the strings' own characters; before "b" it is an ordinary part of
    // the name. The host filter is compared with the name as read, so it has a single backslash
    // too.
    ASSERT_EQ(parseGPUPersistAllocString(set, &data, "a\\b"), 0);
    EXPECT_STREQ(data.hData[0].hostname, "a\\b");
    freeGpuJobData(&data);
    freeGPUAllocStrings(&set);
}

// Copies share no record with their source; a record two tasks hold goes
// with its last holder; the sanitizers see any leak or second free.
TEST(GpuAlloc, CopiesAndFreesInEitherOrder) {
    // If the copy shared a record with its source, the second free would reach memory the first
    // had released, whichever side went first.
    for (bool sourceFirst : {true, false}) {
        gpuData* shared = gpu(0, "V100", 16160, 7, 0, "s0");
        gpuJobData src = job({host("hA", 0, {{shared}, {shared, gpu(1, "V100", 1, 7, 0)}})});
        gpuJobData dst{};
        ASSERT_EQ(copyGPUJobData(&dst, &src), 0);
        ASSERT_EQ(dst.num_hosts, 1);
        EXPECT_NE(dst.hData[0].tdata[0].gdata[0], shared);
        EXPECT_STREQ(dst.hData[0].tdata[1].gdata[0]->bdata->model, "V100");
        // The copy keeps the sharing within the host: three task entries, but two records.
        EXPECT_EQ(dst.hData[0].ngpus, 2);
        freeGpuJobData(sourceFirst ? &src : &dst);
        freeGpuJobData(sourceFirst ? &dst : &src);
    }
    gpuJobData none{};
    gpuJobData target{};
    // A source without hosts is refused, and below, so is a host without a name.
    EXPECT_EQ(copyGPUJobData(&target, &none), -1);
    gpuJobHostData unnamed{};
    gpuJobHostData to{};
    EXPECT_EQ(copyGPUJobHostData(&to, &unnamed), -1);
}

TEST(GpuAlloc, MergeCountsEachGpuOfAHost) {
    // As from the wire: every record its own, at ref 0.
    gpuData* first = gpu(0);
    gpuData* second = gpu(0);
    gpuData* other = gpu(1);
    // This must come before job(), because host() adds to ref for repeated records. The three are
    // distinct pointers, so they are still 0 when the merge starts.
    first->ref = second->ref = other->ref = 0;
    gpuJobData data = job({host("h1", 0, {{first, other}, {second}})});
    ASSERT_EQ(mergeGpuData4Job(&data), 0);
    EXPECT_EQ(first->ref, 1);
    // Both first and second have id 0, but they are separate records with one holder each, so
    // neither reaches 2.
    EXPECT_EQ(second->ref, 1);
    EXPECT_EQ(other->ref, 1);
    freeGpuJobData(&data);
    EXPECT_EQ(mergeGpuData4Job(nullptr), -1);
}

TEST(GpuAlloc, TheTaskEnvironment) {
    // Values inherited from the environment or an earlier test would upset the null checks below.
    unsetenv("CUDA_VISIBLE_DEVICES0");
    unsetenv("CUDA_VISIBLE_DEVICES1");
    // A list without the outer brackets is accepted but sets nothing; the variables need the form
    // "[[task:ids] [task:ids]]".
    EXPECT_EQ(setGPUEnvFromAlloc("[0:0,1]"), 0);
    EXPECT_EQ(getenv("CUDA_VISIBLE_DEVICES0"), nullptr);
    // The task number becomes the end of the variable's name and the ids its value, so "1:2,3"
    // sets CUDA_VISIBLE_DEVICES1 to "2,3".
    EXPECT_EQ(setGPUEnvFromAlloc("[[0:0,1] [1:2,3]]"), 0);
    EXPECT_STREQ(getenv("CUDA_VISIBLE_DEVICES0"), "0,1");
    EXPECT_STREQ(getenv("CUDA_VISIBLE_DEVICES1"), "2,3");
    EXPECT_EQ(setGPUEnvFromAlloc("no list"), -1);
    EXPECT_EQ(setGPUEnvFromAlloc(nullptr), -1);
    // A task number or list wider than 63 characters is passed over.
    std::string wide = "[[" + std::string(64, '7') + ":1]]";
    EXPECT_EQ(setGPUEnvFromAlloc(wide.c_str()), 0);
    EXPECT_EQ(getenv(("CUDA_VISIBLE_DEVICES" + std::string(64, '7')).c_str()), nullptr);

    keyValue pairs[] = {{const_cast<char*>("OTHER"), const_cast<char*>("x")},
                        {const_cast<char*>("NGPUS_NEW_TASK_LIST"), const_cast<char*>("[[1:5]]")}};
    EXPECT_EQ(setGPUEnv4Tasks(pairs, 2), 0);
    // The earlier value "2,3" is overwritten, not kept.
    EXPECT_STREQ(getenv("CUDA_VISIBLE_DEVICES1"), "5");
    // With a count of 1 only the unrelated pair is seen, and a missing list is a failure.
    EXPECT_EQ(setGPUEnv4Tasks(pairs, 1), -1);
    EXPECT_EQ(setGPUEnv4Tasks(nullptr, 0), -1);
    // The environment belongs to the whole process, so the variables are removed for the tests
    // that run after this one.
    unsetenv("CUDA_VISIBLE_DEVICES0");
    unsetenv("CUDA_VISIBLE_DEVICES1");
}

TEST(GpuAlloc, CommaLists) {
    // 0 means found and 1 means not found. Blanks around an item or before the word don't count,
    // and the word ends at its first blank, so "b extra" is looked up as "b". An empty word is
    // never matched by the empty item in "a,,b".
    EXPECT_EQ(notInCommaList("a, b ,c", " b"), 0);
    EXPECT_EQ(notInCommaList("a,b", "c"), 1);
    EXPECT_EQ(notInCommaList("a,b", "b extra"), 0);
    EXPECT_EQ(notInCommaList("a,,b", ""), 1);
}
