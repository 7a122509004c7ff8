// Rows of the guaranteed resource pool records, the power policy records and
// the service-level control extension.
#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/guarPools.h"
#include "batchlib/xdr/jobGroupLists.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

// A pool of every field; the service class tests build their own with it.
void buildPool(guaranteedResourcePoolEnt* pool, int variant, const std::string& name) {
    pool->name = dupText(name);
    pool->text2 = dupText(variant == 0 ? "package" : "");
    pool->n1 = variant == 0 ? 12 : -1;
    pool->text3 = dupText(variant == 0 ? "slots" : "");
    for (int i = 0; i < 6; ++i) {
        pool->n2to7[i] = variant == 0 ? i + 2 : -i;
    }
    pool->numConsumers = variant == 0 ? 2 : 0;
    pool->consumers = variant == 0 ? zeroed<guarConsumer>(2) : nullptr;
    for (int i = 0; i < pool->numConsumers; ++i) {
        pool->consumers[i] = {dupText(i == 0 ? "sla1" : "sla2"), {i, i + 1, i + 2, i + 3, i + 4}};
    }
    pool->text4 = dupText(variant == 0 ? "4" : "");
    pool->text5 = dupText(variant == 0 ? "5" : letters(100));
    pool->numNames = variant == 0 ? 2 : 0;
    pool->names = variant == 0 ? dupTexts({"hg1", ""}) : nullptr;
    pool->n8 = 8;
    pool->n9 = 9;
    pool->numSecondNames = 1;
    pool->secondNames = dupTexts({variant == 0 ? "second" : ""});
    pool->numHosts = variant == 0 ? 2 : 0;
    pool->hosts = variant == 0 ? zeroed<guarHost>(2) : nullptr;
    for (int i = 0; i < pool->numHosts; ++i) {
        pool->hosts[i].name = dupText("host" + std::to_string(i));
        pool->hosts[i].integers[0] = i;
    }
    pool->numNamed = variant == 0 ? 2 : 0;
    pool->namedNames = variant == 0 ? dupTexts({"res1", "res2"}) : nullptr;
    pool->namedNumbers = variant == 0 ? zeroed<int>(2) : nullptr;
    if (variant == 0) {
        pool->namedNumbers[1] = 40;
    }
    pool->n10 = 10;
    pool->extension.admins = dupText(variant == 0 ? "admin1 admin2" : "");
}

namespace {

void buildPoolRow(void* record, int variant) {
    buildPool(static_cast<guaranteedResourcePoolEnt*>(record), variant, "pool1");
}

void releasePool(void* record) {
    releaseGuaranteedPoolEnt_(static_cast<guaranteedResourcePoolEnt*>(record));
}

void buildPoolList(void* record, int variant) {
    auto* list = static_cast<guaranteedPoolList*>(record);
    list->numPools = variant == 0 ? 2 : 0;
    list->pools = variant == 0 ? zeroed<guaranteedResourcePoolEnt>(2) : nullptr;
    for (int i = 0; i < list->numPools; ++i) {
        buildPool(&list->pools[i], i, "pool" + std::to_string(i));
    }
}

void releasePoolList(void* record) {
    auto* list = static_cast<guaranteedPoolList*>(record);
    for (int i = 0; list->pools != nullptr && i < list->numPools; ++i) {
        releaseGuaranteedPoolEnt_(&list->pools[i]);
    }
    free(list->pools);
    list->pools = nullptr;
    list->numPools = 0;
}

void buildPoolReq(void* record, int variant) {
    auto* req = static_cast<guaranteedResourcePoolInfoReq*>(record);
    req->numPools = variant == 0 ? 2 : 0;
    req->pools = variant == 0 ? dupTexts({"pool1", "pool2"}) : nullptr;
    req->text = dupText(variant == 0 ? "text" : "");
}

void fillNode(powerPolicyNode* node, int variant) {
    node->name = dupText(variant == 0 ? "policy1" : "");
    node->numNames = variant == 0 ? 2 : 0;
    node->names = variant == 0 ? dupTexts({"hostA", "hostB"}) : nullptr;
    node->text = dupText(variant == 0 ? "0:00-6:00" : "");
    for (int i = 0; i < 5; ++i) {
        node->integers[i] = variant == 0 ? i * 7 : -1;
    }
}

void buildNodeList(void* record, int variant) {
    auto* list = static_cast<powerPolicyNodeList*>(record);
    list->numNodes = variant == 0 ? 2 : 0;
    list->nodes = variant == 0 ? zeroed<powerPolicyNode>(2) : nullptr;
    for (int i = 0; i < list->numNodes; ++i) {
        fillNode(&list->nodes[i], i);
    }
}

void buildPowerReply(void* record, int variant) {
    auto* reply = static_cast<powerPolicyReply*>(record);
    reply->number = 4;
    reply->numLists = variant == 0 ? 1 : 0;
    if (variant == 0) {
        reply->list = zeroed<powerPolicyNodeList>(1);
        buildNodeList(reply->list, 0);
    }
}

void buildControlExt(void* record, int variant) {
    auto* ext = static_cast<slaControlExt*>(record);
    ext->integers[0] = variant == 0 ? 3 : -1;
    ext->integers[1] = 4;
    ext->text = dupText(variant == 0 ? "control" : "");
}

void releaseControlExt(void* record) {
    auto* ext = static_cast<slaControlExt*>(record);
    free(ext->text);
    ext->text = nullptr;
}

}  // namespace

const Row& guaranteedResourcePoolEntRow() {
    static const Row row{"xdr_guaranteedResourcePoolEnt",
                         sizeof(guaranteedResourcePoolEnt),
                         coderOf<guaranteedResourcePoolEnt, xdr_guaranteedResourcePoolEnt>,
                         buildPoolRow,
                         2,
                         estimateOf<guaranteedResourcePoolEnt, xdrsize_guaranteedResourcePoolEnt>,
                         nullptr,
                         releasePool,
                         nullptr,
                         {24, 25, 33}};
    return row;
}

const Row& guaranteedPoolListRow() {
    static const Row row{"xdr_guaranteedPoolList",
                         sizeof(guaranteedPoolList),
                         coderOf<guaranteedPoolList, xdr_guaranteedPoolList>,
                         buildPoolList,
                         2,
                         estimateOf<guaranteedPoolList, xdrsize_guaranteedPoolList>,
                         nullptr,
                         releasePoolList,
                         nullptr,
                         {24, 25, 33}};
    return row;
}

const Row& guaranteedResourcePoolInfoReqRow() {
    static const Row row{
        "xdr_guaranteedResourcePoolInfoReq",
        sizeof(guaranteedResourcePoolInfoReq),
        coderOf<guaranteedResourcePoolInfoReq, xdr_guaranteedResourcePoolInfoReq>,
        buildPoolReq,
        2,
        estimateOf<guaranteedResourcePoolInfoReq, xdrsize_guaranteedResourcePoolInfoReq>,
        nullptr,
        nullptr,
        nullptr,
        {25, 26}};
    return row;
}

const Row& powerPolicyNodeListRow() {
    static const Row row{"xdr_powerPolicyNodeList",
                         sizeof(powerPolicyNodeList),
                         coderOf<powerPolicyNodeList, xdr_powerPolicyNodeList>,
                         buildNodeList,
                         2,
                         estimateOf<powerPolicyNodeList, xdrsize_powerPolicyNodeList>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& powerPolicyReplyRow() {
    static const Row row{"xdr_powerPolicyReply",
                         sizeof(powerPolicyReply),
                         coderOf<powerPolicyReply, xdr_powerPolicyReply>,
                         buildPowerReply,
                         2,
                         estimateOf<powerPolicyReply, xdrsize_powerPolicyReply>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& slaControlExtRow() {
    static const Row row{"xdr_slaControlExt",
                         sizeof(slaControlExt),
                         coderOf<slaControlExt, xdr_slaControlExt>,
                         buildControlExt,
                         2,
                         nullptr,
                         nullptr,
                         releaseControlExt,
                         nullptr,
                         {17, 18, 29, 30}};
    return row;
}

}  // namespace wktest::xdr
