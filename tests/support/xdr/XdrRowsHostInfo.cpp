// Rows of the batch host query's records: the host reply with its entries,
// networks, topologies and GPU data, the key and value lists and the small
// element coders beside them.
#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/groupWrappers.h"
#include "batchlib/xdr/hostEntry.h"
#include "batchlib/xdr/keyValues.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

void fillPairs(int* numkvs, keyVal** kvs, int count, const std::string& prefix) {
    *numkvs = count;
    *kvs = count > 0 ? zeroed<keyVal>(count) : nullptr;
    for (int i = 0; i < count; ++i) {
        (*kvs)[i].key = dupText(prefix + "key" + std::to_string(i));
        (*kvs)[i].value = dupText(i == 1 ? "" : prefix + "value" + std::to_string(i));
    }
}

void freePairs(int* numkvs, keyVal** kvs) {
    for (int i = 0; *kvs != nullptr && i < *numkvs; ++i) {
        free((*kvs)[i].key);
        free((*kvs)[i].value);
    }
    free(*kvs);
    *kvs = nullptr;
    *numkvs = 0;
}

int64_t* jobIds(int count, int base) {
    auto* ids = zeroed<int64_t>(count);
    for (int i = 0; i < count; ++i) {
        ids[i] = (int64_t{i} << 32) | (base + i);
    }
    return ids;
}

gpuData* buildGpu(int id, bool basic, bool ext, int pairs) {
    auto* gpu = zeroed<gpuData>(1);
    gpu->id = id;
    if (basic) {
        gpu->bdata = zeroed<gpuBasicData>(1);
        gpu->bdata->model = dupText("model-" + std::to_string(id));
        gpu->bdata->mtotal = 16384 + id;
        gpu->bdata->major_factor = 8;
        gpu->bdata->minor_factor = id;
        gpu->bdata->avail_mem = 1000 - id;
        gpu->bdata->rsv_mem = -1;
        gpu->bdata->socketid = dupText(std::to_string(id % 2));
        gpu->bdata->nvbits.ngpus = 40;
        gpu->bdata->nvbits.num_seg = 2;
        gpu->bdata->nvbits.mask = zeroed<int>(2);
        gpu->bdata->nvbits.mask[0] = 0x5 << id;
        gpu->bdata->nvbits.mask[1] = 0x80;
    }
    if (ext) {
        gpu->edata = zeroed<gpuExtData>(1);
        gpuExtData* e = gpu->edata;
        e->jexcl = 1;
        e->mode = 3;
        e->temp = 61;
        e->ecc = 0;
        e->pstate = 2;
        e->ut = 0.5f;
        e->mut = 0.25f;
        strcpy(e->status, letters(GPU_STATUS_LEN).c_str());
        strcpy(e->error, id == 0 ? letters(GPU_ERROR_LEN, 3).c_str() : "");
        e->numRUN = 2;
        e->runJobIDs = jobIds(2, 100);
        e->numSUSP = 0;
        e->numPEND = 1;
        e->pendJobIDs = jobIds(1, 300);
    }
    fillPairs(&gpu->numkvs, &gpu->kvs, pairs, "g" + std::to_string(id));
    return gpu;
}

void freeGpu(gpuData* gpu) {
    if (gpu == nullptr) {
        return;
    }
    if (gpu->bdata != nullptr) {
        free(gpu->bdata->model);
        free(gpu->bdata->socketid);
        free(gpu->bdata->nvbits.mask);
        free(gpu->bdata);
    }
    if (gpu->edata != nullptr) {
        free(gpu->edata->runJobIDs);
        free(gpu->edata->suspJobIDs);
        free(gpu->edata->pendJobIDs);
        free(gpu->edata);
    }
    freePairs(&gpu->numkvs, &gpu->kvs);
    free(gpu);
}

}  // namespace

gpuHostData* buildGpuHostData(int slots, int nullSlot) {
    auto* data = zeroed<gpuHostData>(1);
    data->ngpus = slots;
    data->avail_shared_ngpus = 2;
    data->avail_excl_ngpus = 1;
    data->alloc_jsexcl_ngpus = 0;
    data->gdata = slots > 0 ? zeroed<gpuData*>(slots) : nullptr;
    for (int i = 0; i < slots; ++i) {
        if (i != nullSlot) {
            data->gdata[i] = buildGpu(i, i != 3, i % 2 == 0, i == 0 ? 2 : 0);
        }
    }
    fillPairs(&data->numkvs, &data->kvs, slots > 0 ? 1 : 0, "h");
    return data;
}

void freeBuiltGpuHostData(gpuHostData** data) {
    if (*data == nullptr) {
        return;
    }
    for (int i = 0; (*data)->gdata != nullptr && i < (*data)->ngpus; ++i) {
        freeGpu((*data)->gdata[i]);
    }
    free((*data)->gdata);
    freePairs(&(*data)->numkvs, &(*data)->kvs);
    free(*data);
    *data = nullptr;
}

void buildBatchHost(batchHostInfoEnt* host, int nIdx, int variant) {
    int words = hostBitSetWords_(nIdx);
    host->host = zeroed<char>(BHOST_NAME_SLOT);
    host->hostText = zeroed<char>(BHOST_TEXT_SLOT);
    strcpy(host->host,
           variant == 2 ? letters(64).c_str() : ("host" + std::to_string(variant)).c_str());
    strcpy(host->hostText, variant == 2 ? letters(512, 1).c_str() : "ok");
    host->nIdx = nIdx;
    host->bitSetA = zeroed<int>(words);
    host->bitSetB = zeroed<int>(words);
    for (int w = 0; w < words; ++w) {
        host->bitSetA[w] = 0x11 << w;
        host->bitSetB[w] = -1 - w;
    }
    float** arrays[] = {&host->indexC, &host->indexD, &host->indexE, &host->indexF};
    for (int a = 0; a < 4; ++a) {
        *arrays[a] = zeroed<float>(nIdx);
        for (int i = 0; i < nIdx; ++i) {
            (*arrays[a])[i] = static_cast<float>(a * 100 + i) + 0.5f;
        }
    }
    host->float1 = 1.5f;
    for (int i = 0; i < 6; ++i) {
        host->integers1to6[i] = 10 + i;
    }
    host->integer7 = 7;
    host->integer8 = 8;
    host->integer9 = 9;
    host->integer10 = 100;
    for (int i = 0; i < 5; ++i) {
        host->floats2to6[i] = 2.25f + static_cast<float>(i);
        host->integers14to18[i] = 140 + i;
    }
    host->floats7and8[0] = 7.75f;
    host->floats7and8[1] = -8.0f;
    for (int i = 0; i < 3; ++i) {
        host->integers11to13[i] = 110 + i;
    }
    if (variant == 0) {
        host->text2 = dupText("second text");
        host->text3 = dupText("third");
        host->numNetwork = 2;
        host->networkInfoArray = zeroed<networkInfoEnt>(2);
        for (int i = 0; i < 2; ++i) {
            host->networkInfoArray[i].name = dupText("net" + std::to_string(i));
            host->networkInfoArray[i].integers[0] = i;
            host->networkInfoArray[i].integers[1] = 1000 * i;
            host->networkInfoArray[i].integers[2] = -i;
        }
        host->topology = zeroed<xtreeNode>(1);
        hostTopologyInit(host->topology);
        buildHost(host->topology, 1, 1, 2, 1);
        host->gpuData = buildGpuHostData(4, 1);
    } else {
        // A host without GPUs still has its (empty) GPU data: a decoder makes
        // one for every host whose sender carries GPU data.
        host->gpuData = buildGpuHostData(0, -1);
    }
}

void freeBuiltBatchHost(batchHostInfoEnt* host) {
    free(host->host);
    free(host->hostText);
    free(host->bitSetA);
    free(host->bitSetB);
    free(host->indexC);
    free(host->indexD);
    free(host->indexE);
    free(host->indexF);
    free(host->text2);
    free(host->text3);
    for (int i = 0; host->networkInfoArray != nullptr && i < host->numNetwork; ++i) {
        free(host->networkInfoArray[i].name);
    }
    free(host->networkInfoArray);
    freeHostTopology_(host->topology);
    freeBuiltGpuHostData(&host->gpuData);
    memset(host, 0, sizeof *host);
}

namespace {

// The key and value list as a record.
struct kvList {
    int numkvs;
    keyVal* kvs;
};

int kvsCoder(XDR* xdrs, void* record, VYRHeader* hdr) {
    auto* list = static_cast<kvList*>(record);
    return xdr_kvs(xdrs, &list->numkvs, &list->kvs, hdr);
}

void buildKvs(void* record, int variant) {
    auto* list = static_cast<kvList*>(record);
    fillPairs(&list->numkvs, &list->kvs, variant == 0 ? 3 : 0, "");
}

void buildGuarHost(void* record, int variant) {
    auto* host = static_cast<guarHost*>(record);
    host->name = dupText(variant == 0 ? "guaranteed-host" : "");
    for (int i = 0; i < 5; ++i) {
        host->integers[i] = variant == 0 ? i * 3 - 1 : (i % 2 == 0 ? 2147483647 : -2147483647 - 1);
    }
}

void buildJobIdPair(void* record, int variant) {
    *static_cast<int64_t*>(record) = variant == 0 ? (int64_t{12} << 32 | 4567) : 0;
}

unsigned jobIdPairEstimate(const void*) {
    return xdrsize_jobIdPair();
}

void buildReply(void* record, int variant) {
    auto* reply = static_cast<hostInfoReply*>(record);
    reply->replyInt = variant == 0 ? 7 : 0;
    reply->flags = variant == 0 ? 1 : 0;
    reply->nIdx = variant == 0 ? 33 : 0;
    reply->numHosts = variant == 1 ? 0 : 2;
    reply->hosts = reply->numHosts > 0 ? zeroed<batchHostInfoEnt>(reply->numHosts) : nullptr;
    for (int i = 0; i < reply->numHosts; ++i) {
        buildBatchHost(&reply->hosts[i], reply->nIdx, variant == 0 ? i : 2);
    }
}

void releaseBuiltReply(void* record) {
    auto* reply = static_cast<hostInfoReply*>(record);
    for (int i = 0; reply->hosts != nullptr && i < reply->numHosts; ++i) {
        freeBuiltBatchHost(&reply->hosts[i]);
    }
    free(reply->hosts);
    reply->hosts = nullptr;
    reply->numHosts = 0;
}

void releaseDecodedReply(void* record) {
    XDR freeing{};
    freeing.x_op = XDR_FREE;
    xdr_hostInfoReply(&freeing, static_cast<hostInfoReply*>(record), nullptr);
}

// The group reply with its text: the reply block lives in the record.
struct textReplyRecord {
    groupInfoTextReply wrapper;
    groupInfoReply block;
};

void prepareTextReply(void* record) {
    auto* rec = static_cast<textReplyRecord*>(record);
    rec->wrapper.reply = &rec->block;
}

int textReplyCoder(XDR* xdrs, void* record, VYRHeader* hdr) {
    auto* rec = static_cast<textReplyRecord*>(record);
    rec->wrapper.reply = &rec->block;
    return xdr_groupInfoReplyText(xdrs, &rec->wrapper, hdr);
}

void buildTextReply(void* record, int variant) {
    auto* rec = static_cast<textReplyRecord*>(record);
    prepareTextReply(record);
    buildGroupReply(&rec->block, variant == 0 ? 2 : 0);
    rec->wrapper.text = variant == 0 ? dupText("rack1 rack2") : nullptr;
}

unsigned textReplyEstimate(const void* record) {
    return xdrsize_groupInfoReplyText(&static_cast<const textReplyRecord*>(record)->wrapper);
}

void buildHostsAndGroups(void* record, int variant) {
    auto* rec = static_cast<hostInfoAndGroupReply*>(record);
    rec->hosts = zeroed<hostInfoReply>(1);
    rec->groups = zeroed<groupInfoReply>(1);
    buildReply(rec->hosts, variant);
    buildGroupReply(rec->groups, variant == 0 ? 2 : 0);
}

void releaseBuiltHostsAndGroups(void* record) {
    auto* rec = static_cast<hostInfoAndGroupReply*>(record);
    if (rec->hosts != nullptr) {
        releaseBuiltReply(rec->hosts);
    }
    freeGroupInfoReply_(rec->groups);
    free(rec->hosts);
    free(rec->groups);
    rec->hosts = nullptr;
    rec->groups = nullptr;
}

void releaseDecodedHostsAndGroups(void* record) {
    auto* rec = static_cast<hostInfoAndGroupReply*>(record);
    if (rec->hosts != nullptr && rec->groups != nullptr) {
        XDR freeing{};
        freeing.x_op = XDR_FREE;
        xdr_hostInfoAndGroupReply(&freeing, rec, nullptr);
    }
    free(rec->hosts);
    free(rec->groups);
    rec->hosts = nullptr;
    rec->groups = nullptr;
}

}  // namespace

const Row& kvsRow() {
    static const Row row{"xdr_kvs", sizeof(kvList), kvsCoder, buildKvs, 2,
                         nullptr,   nullptr,        nullptr,  nullptr,  {}};
    return row;
}

const Row& guarHostRow() {
    static const Row row{"xdr_guarHost",
                         sizeof(guarHost),
                         coderOf<guarHost, xdr_guarHost>,
                         buildGuarHost,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& jobIdPairRow() {
    static const Row row{"xdr_jobIdPair",
                         sizeof(int64_t),
                         coderOf<int64_t, xdr_jobIdPair>,
                         buildJobIdPair,
                         2,
                         jobIdPairEstimate,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

// Below version 11 the encoder still sends fields an older decoder skips
// within the entry's frame, and below 5 the flags word it does not read:
// those versions are checked by decode alone.
const Row& hostInfoReplyRow() {
    static const Row row{"xdr_hostInfoReply",
                         sizeof(hostInfoReply),
                         coderOf<hostInfoReply, xdr_hostInfoReply>,
                         buildReply,
                         3,
                         nullptr,
                         nullptr,
                         releaseDecodedReply,
                         releaseBuiltReply,
                         {11, 13, 26, 27, 28, 29, 30, 33},
                         false,
                         11};
    return row;
}

const Row& groupInfoReplyTextRow() {
    static const Row row{"xdr_groupInfoReplyText",
                         sizeof(textReplyRecord),
                         textReplyCoder,
                         buildTextReply,
                         2,
                         textReplyEstimate,
                         prepareTextReply,
                         nullptr,
                         nullptr,
                         {21, 22, 27}};
    return row;
}

// As the host reply's row: below version 11 checked by decode alone.
const Row& hostInfoAndGroupReplyRow() {
    static const Row row{"xdr_hostInfoAndGroupReply",
                         sizeof(hostInfoAndGroupReply),
                         coderOf<hostInfoAndGroupReply, xdr_hostInfoAndGroupReply>,
                         buildHostsAndGroups,
                         3,
                         nullptr,
                         nullptr,
                         releaseDecodedHostsAndGroups,
                         releaseBuiltHostsAndGroups,
                         {11, 13, 22, 27, 28, 30},
                         false,
                         11};
    return row;
}

}  // namespace wktest::xdr
