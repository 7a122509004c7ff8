// GPU records: reference counting, copies, the host entry's free routine,
// the NVLink bit string and the host and job GPU tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/hashTable.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/support/ResolverHook.h"
#include "batchlib/xdr/gpuRecordOps.h"
#include "support/TempDir.h"

namespace {

// Heap-allocates one key/value pair; the struct and its two strings are separate allocations,
// which is the shape the release routines under test take apart. It serves as a one-element list,
// so callers set numkvs to 1 beside it.
keyVal* pairs(const char* key, const char* value) {
    auto* kv = static_cast<keyVal*>(calloc(1, sizeof(keyVal)));
    kv->key = strdup(key);
    kv->value = strdup(value);
    return kv;
}

// A GPU with every part, held once.
gpuData* fullGpu(int id) {
    auto* gpu = static_cast<gpuData*>(calloc(1, sizeof(gpuData)));
    gpu->id = id;
    gpu->ref = 1;
    gpu->bdata = static_cast<gpuBasicData*>(calloc(1, sizeof(gpuBasicData)));
    gpu->bdata->model = strdup("V100");
    gpu->bdata->mtotal = 16160;
    gpu->bdata->major_factor = 7;
    gpu->bdata->socketid = strdup("0");
    gpu->bdata->nvbits.ngpus = 4;
    gpu->bdata->nvbits.num_seg = 1;
    gpu->bdata->nvbits.mask = static_cast<int*>(calloc(1, sizeof(int)));
    // 6 is binary 0110; read from bit 0 up over ngpus = 4 positions it gives the text "0110" that
    // the copy test expects.
    gpu->bdata->nvbits.mask[0] = 6;
    gpu->edata = static_cast<gpuExtData*>(calloc(1, sizeof(gpuExtData)));
    gpu->edata->temp = 40;
    strcpy(gpu->edata->status, "ok");
    gpu->edata->numRUN = 2;
    gpu->edata->runJobIDs = static_cast<int64_t*>(calloc(2, sizeof(int64_t)));
    // A job id packs the array index in the upper 32 bits and the job number in the lower 32, so
    // this is index 3 of job 12.
    gpu->edata->runJobIDs[1] = (int64_t{3} << 32) | 12;
    gpu->numkvs = 1;
    gpu->kvs = pairs("k", "v");
    return gpu;
}

// Each slot gets its own GPU at ref 1, with id equal to the slot. freeHostInfoExt empties the host
// but does not free the struct, so tests call free on it afterwards.
gpuHostData* hostWith(int count) {
    auto* host = static_cast<gpuHostData*>(calloc(1, sizeof(gpuHostData)));
    host->ngpus = count;
    host->avail_shared_ngpus = count;
    host->gdata = static_cast<gpuData**>(calloc(static_cast<size_t>(count), sizeof(gpuData*)));
    for (int i = 0; i < count; ++i) {
        host->gdata[i] = fullGpu(i);
    }
    host->numkvs = 1;
    host->kvs = pairs("host", "x");
    return host;
}

std::string nvlinkText(const gpuBasicData& b) {
    char* text = nullptr;
    encodeNvlinkStringForGPU(&b, &text);
    std::string out = text != nullptr ? text : "<none>";
    free(text);
    return out;
}

}  // namespace

// The record struct outlives its last release: reaching zero frees and nulls bdata, edata and kvs
// but leaves the struct to its holder, which is why gpu can still be read before free(gpu).
TEST(GpuRecords, AReleaseAtRefTwoOnlyLowersIt) {
    gpuData* gpu = fullGpu(3);
    gpu->ref = 2;
    releaseGPUData(gpu);
    EXPECT_EQ(gpu->ref, 1);
    ASSERT_NE(gpu->bdata, nullptr);
    EXPECT_STREQ(gpu->bdata->model, "V100");
    ASSERT_NE(gpu->edata, nullptr);
    EXPECT_EQ(gpu->numkvs, 1);
    releaseGPUData(gpu);
    EXPECT_EQ(gpu->ref, 0);
    EXPECT_EQ(gpu->bdata, nullptr);
    EXPECT_EQ(gpu->edata, nullptr);
    EXPECT_EQ(gpu->kvs, nullptr);
    EXPECT_EQ(gpu->numkvs, 0);
    free(gpu);
    releaseGPUData(nullptr);
}

TEST(GpuRecords, ACopyIsDeepAndUnshared) {
    gpuData* src = fullGpu(5);
    src->ref = 3;
    gpuData dst{};
    ASSERT_EQ(copyGPUData(&dst, src), 0);
    EXPECT_EQ(dst.id, 5);
    // The count describes the holders of one record, so the source's 3 is not carried over and the
    // copy starts at 0.
    EXPECT_EQ(dst.ref, 0);
    ASSERT_NE(dst.bdata, nullptr);
    EXPECT_NE(dst.bdata->model, src->bdata->model);
    EXPECT_STREQ(dst.bdata->model, "V100");
    EXPECT_EQ(nvlinkText(*dst.bdata), "0110");
    EXPECT_EQ(dst.edata->runJobIDs[1], src->edata->runJobIDs[1]);
    EXPECT_STREQ(dst.edata->status, "ok");
    EXPECT_STREQ(dst.kvs[0].value, "v");
    // A second copy into the same record drops what it held first, even
    // at a count above one (the sanitizer sees a leak otherwise).
    dst.ref = 2;
    gpuData bare{};
    bare.id = 9;
    bare.numkvs = 1;
    bare.kvs = pairs("only", "pairs");
    ASSERT_EQ(copyGPUData(&dst, &bare), 0);
    EXPECT_EQ(dst.id, 9);
    EXPECT_EQ(dst.bdata, nullptr);
    EXPECT_EQ(dst.edata, nullptr);
    EXPECT_STREQ(dst.kvs[0].key, "only");
    releaseGPUData(&dst);
    releaseGPUData(&bare);
    // Back from 3 to 1, so that one release reaches zero; at 3 it would stop at 2 and the parts
    // would leak.
    src->ref = 1;
    releaseGPUData(src);
    free(src);
    EXPECT_EQ(copyGPUData(nullptr, &bare), -1);
}

// A host entry and a copy share GPU records: whichever is freed first frees
// none of them, the second frees them all (the sanitizers see a leak or a
// second free).
TEST(GpuRecords, SharedRecordsGoWithTheirLastHolderInEitherOrder) {
    for (bool originalFirst : {true, false}) {
        gpuHostData* host = hostWith(2);
        gpuHostData copy{};
        ASSERT_EQ(copyGPUHostData(&copy, host), 0);
        ASSERT_EQ(copy.ngpus, 2);
        EXPECT_EQ(copy.gdata[0], host->gdata[0]);
        // The host copy has its own pointer array but no records of its own: both arrays point to
        // the same GPUs, and each record's count goes from 1 to 2.
        EXPECT_EQ(host->gdata[1]->ref, 2);
        EXPECT_STREQ(copy.kvs[0].key, "host");
        gpuData* shared0 = host->gdata[0];
        gpuHostData* first = originalFirst ? host : &copy;
        gpuHostData* second = originalFirst ? &copy : host;
        EXPECT_EQ(freeHostInfoExt(first), 0);
        EXPECT_EQ(first->ngpus, 0);
        EXPECT_EQ(first->gdata, nullptr);
        EXPECT_EQ(first->avail_shared_ngpus, 0);
        // Still whole for the other holder.
        EXPECT_EQ(shared0->ref, 1);
        EXPECT_STREQ(shared0->bdata->model, "V100");
        EXPECT_EQ(freeHostInfoExt(second), 0);
        free(host);
    }
    EXPECT_EQ(freeHostInfoExt(nullptr), 0);
    gpuHostData empty{};
    gpuHostData target{};
    EXPECT_EQ(copyGPUHostData(&target, &empty), -1);
}

// Decoded GPU records start at ref 0: a copy of such a host still outlives
// the host.
TEST(GpuRecords, ACopyOfADecodedHostOutlivesIt) {
    gpuHostData* host = hostWith(1);
    host->gdata[0]->ref = 0;
    gpuHostData copy{};
    ASSERT_EQ(copyGPUHostData(&copy, host), 0);
    // Two, not one: the copy counts the original host as a holder even though its record stood at
    // 0. With 1, freeing the host would drop it to 0 and take the record from the copy.
    EXPECT_EQ(copy.gdata[0]->ref, 2);
    freeHostInfoExt(host);
    free(host);
    EXPECT_STREQ(copy.gdata[0]->bdata->model, "V100");
    freeHostInfoExt(&copy);
}

TEST(GpuRecords, ARecordInTwoSlotsOfOneHostIsFreedOnce) {
    gpuHostData* host = hostWith(1);
    host->ngpus = 2;
    host->gdata = static_cast<gpuData**>(realloc(host->gdata, 2 * sizeof(gpuData*)));
    host->gdata[1] = host->gdata[0];
    // One count per slot that points to the record. Freeing the host gives up both slots, so the
    // first takes 2 to 1 and the second frees the record.
    host->gdata[0]->ref = 2;
    EXPECT_EQ(freeHostInfoExt(host), 0);
    free(host);
}

TEST(GpuRecords, NvlinkBitsOverTwoWords) {
    // Word 0 sets bits 0 to 3. Word 1 sets its bits 0, 7 and 31, which are positions 32, 39 and
    // 63; with 40 GPUs the text ends at 39, so the top bit must not show. The mask is on the
    // stack, so b is never passed to a release routine.
    int mask[2] = {0x0000000F, static_cast<int>(0x80000081u)};
    gpuBasicData b{};
    b.nvbits = {40, 2, mask};
    std::string text = nvlinkText(b);
    ASSERT_EQ(text.size(), 40u);
    EXPECT_EQ(text.substr(0, 8), "11110000");
    EXPECT_EQ(text.substr(8, 24), std::string(24, '0'));
    EXPECT_EQ(text.substr(32), "10000001");
    // A bit count beyond the words' bits is read only as far as the mask goes.
    b.nvbits = {100, 1, mask};
    EXPECT_EQ(nvlinkText(b).size(), 32u);
    b.nvbits = {0, 2, mask};
    EXPECT_EQ(nvlinkText(b), "<none>");
    b.nvbits = {4, 0, mask};
    EXPECT_EQ(nvlinkText(b), "<none>");
}

TEST(GpuRecords, HostTableByOfficialName) {
    ResolverHook dns;
    dns.add("gpu1", "192.0.2.21", "gpu1.example.com");
    dns.add("gpu1.example.com", "192.0.2.21", "gpu1.example.com");
    TempDir conf;
    NameServiceSetup setup{};
    setup.confDir = conf.path().c_str();
    ASSERT_EQ(initNameService_(&setup), 0);

    // The lookups below compare addresses with these locals, so the table keeps the caller's
    // pointers and the records have to outlive it. The name is the key and sits first in the
    // struct.
    struct hostRecord {
        char* name;
        int slots;
    } first{const_cast<char*>("gpu1.example.com"), 4}, second{const_cast<char*>("gpu1"), 8},
        other{const_cast<char*>("plain"), 2};
    hTable table;
    h_initTab(&table, 11);
    EXPECT_EQ(add2GPUHDataTab(&first, &table), 0);
    // The alias names the same host: refused, the first entry stays.
    EXPECT_EQ(add2GPUHDataTab(&second, &table), -1);
    EXPECT_EQ(add2GPUHDataTab(&other, &table), 0);
    EXPECT_EQ(getGPUHDataFromTab("gpu1", &table), &first);
    EXPECT_EQ(getGPUHDataFromTab("gpu1.example.com", &table), &first);
    EXPECT_EQ(getGPUHDataFromTab("plain", &table), &other);
    EXPECT_EQ(getGPUHDataFromTab("nosuch", &table), nullptr);
    hostRecord unnamed{nullptr, 0};
    EXPECT_EQ(add2GPUHDataTab(&unnamed, &table), -1);
    EXPECT_EQ(add2GPUHDataTab(&first, nullptr), -1);
    h_freeTabWith_(&table, nullptr);  // the cells go with the table
}

TEST(GpuRecords, JobTable) {
    hTable table;
    h_initTab(&table, 11);
    // Index 4 of job 77. It is keyed as "77[4]", apart from the plain job 77, so both can be in
    // the table.
    int64_t element = (int64_t{4} << 32) | 77;
    EXPECT_EQ(add2GPUJobTab(77, &table), 0);
    // Adding an id again reports success but makes no second entry, hence the count of 2 after
    // three adds.
    EXPECT_EQ(add2GPUJobTab(77, &table), 0);
    EXPECT_EQ(add2GPUJobTab(element, &table), 0);
    EXPECT_EQ(table.numEnts, 2);
    EXPECT_NE(h_getEnt_(&table, "77[4]"), nullptr);
    EXPECT_EQ(add2GPUJobTab(0, &table), -1);
    EXPECT_EQ(add2GPUJobTab(-5, &table), -1);
    EXPECT_EQ(add2GPUJobTab(1, nullptr), -1);
    EXPECT_EQ(removeFromGPUJobTab(77, &table), 0);
    EXPECT_EQ(removeFromGPUJobTab(78, &table), 0);
    EXPECT_EQ(table.numEnts, 1);
    EXPECT_EQ(removeFromGPUJobTab(0, &table), -1);
    h_freeTabWith_(&table, nullptr);
}
