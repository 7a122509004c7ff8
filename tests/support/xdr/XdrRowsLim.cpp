// Rows of the load daemon's records.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

#include "batchlib/comm/hostRecords.h"
#include "batchlib/comm/limRecords.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

char** names(std::initializer_list<std::string> texts) {
    auto** out = static_cast<char**>(calloc(texts.size() + 1, sizeof(char*)));
    size_t i = 0;
    for (const std::string& text : texts) {
        out[i++] = dupText(text);
    }
    return out;
}

void setSlot(char* slot, const std::string& text) {
    strcpy(slot, text.c_str());
}

textPair* pairs(int count) {
    auto* out = static_cast<textPair*>(
        calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(textPair)));
    for (int i = 0; i < count; ++i) {
        out[i].first = dupText("key" + std::to_string(i));
        out[i].second = dupText(i == 1 ? "" : "value " + std::to_string(i));
    }
    return out;
}

void buildMasterInfo(void* record, int variant) {
    auto* info = static_cast<masterInfo*>(record);
    setSlot(info->hostName, variant == 0 ? "master.example" : letters(64));
    memcpy(info->addr, variant == 0 ? "\x0a\x00\x00\x01" : "\xff\xff\xff\xff", 4);
    memcpy(info->portno, "\x1b\x58", 2);
}

void buildDecisionReq(void* record, int variant) {
    auto* req = static_cast<decisionReq*>(record);
    req->ofWhat = 1;
    req->options = variant == 0 ? 0x40000 : -1;
    setSlot(req->hostType, variant == 0 ? " " : letters(40));
    req->numHosts = variant == 0 ? 2 : 0;
    req->resReq = dupText(variant == 0 ? "select[mem>100]" : letters(600));
    req->numPrefs = 2;
    req->preferredHosts = names({"hostA", variant == 0 ? "hostB" : letters(64)});
}

unsigned decisionEstimate(const void* record) {
    return static_cast<unsigned>(xdrsize_decisionReq(static_cast<const decisionReq*>(record)));
}

void buildLoadReply(void* record, int variant) {
    auto* reply = static_cast<loadReply*>(record);
    int indices = variant == 0 ? 3 : 40;
    reply->nIndex = indices;
    reply->indicies = static_cast<char**>(calloc(static_cast<size_t>(indices) + 1, sizeof(char*)));
    for (int i = 0; i < indices; ++i) {
        reply->indicies[i] = dupText(i == 0 ? "r15s" : "idx" + std::to_string(i));
    }
    reply->nEntry = 2;
    reply->loadMatrix = static_cast<hostLoad*>(calloc(2, sizeof(hostLoad)));
    for (int h = 0; h < 2; ++h) {
        hostLoad& load = reply->loadMatrix[h];
        setSlot(load.hostName, "host" + std::to_string(h));
        int words = loadStatusWords_(indices);
        load.status = static_cast<int*>(calloc(static_cast<size_t>(words), sizeof(int)));
        load.status[words - 1] = 0x40 + h;
        load.li = static_cast<float*>(calloc(static_cast<size_t>(indices), sizeof(float)));
        load.li[indices - 1] = 0.25f * static_cast<float>(h + 1);
    }
    reply->flags = 1;
    reply->word13 = 0xFFFFFFFFu;
}

void releaseBuiltLoadReply(void* record) {
    auto* reply = static_cast<loadReply*>(record);
    freeTextArray_(&reply->indicies, reply->nIndex);
    for (int h = 0; reply->loadMatrix != nullptr && h < reply->nEntry; ++h) {
        free(reply->loadMatrix[h].status);
        free(reply->loadMatrix[h].li);
    }
    free(reply->loadMatrix);
    reply->loadMatrix = nullptr;
}

hostCount* hostCounts(int count) {
    auto* out = static_cast<hostCount*>(
        calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(hostCount)));
    for (int i = 0; i < count; ++i) {
        setSlot(out[i].hostName, i == 1 ? letters(64) : "host" + std::to_string(i));
        out[i].count = i + 1;
    }
    return out;
}

void buildJobXfer(void* record, int variant) {
    auto* xfer = static_cast<jobXfer*>(record);
    xfer->numHosts = variant == 0 ? 2 : 0;
    xfer->resReq = dupText(variant == 0 ? "span[hosts=1]" : letters(600));
    xfer->placement = hostCounts(xfer->numHosts);
}

void releaseBuiltJobXfer(void* record) {
    auto* xfer = static_cast<jobXfer*>(record);
    free(xfer->resReq);
    free(xfer->placement);
    xfer->resReq = nullptr;
    xfer->placement = nullptr;
}

unsigned jobXferEstimate(const void* record) {
    return static_cast<unsigned>(xdrsize_jobXfer(static_cast<const jobXfer*>(record)));
}

void buildPlaceReply(void* record, int variant) {
    auto* reply = static_cast<placeReply*>(record);
    reply->numHosts = variant == 0 ? 3 : 0;
    reply->placement = hostCounts(reply->numHosts);
}

void releaseBuiltPlaceReply(void* record) {
    auto* reply = static_cast<placeReply*>(record);
    free(reply->placement);
    reply->placement = nullptr;
}

void fillTables(hostInfoTables* tables, int variant) {
    if (variant != 0) {
        return;
    }
    tables->nRes = 2;
    tables->resNames = names({"mem", letters(40)});
    tables->nTypes = 2;
    tables->hostTypes = names({"LINUX64", "X86"});
    tables->nModels = 3;
    tables->hostModels = names({"Opteron", "Xeon", "Epyc"});
    tables->cpuFactors = static_cast<float*>(calloc(3, sizeof(float)));
    tables->cpuFactors[0] = 1.0f;
    tables->cpuFactors[1] = 12.5f;
    tables->cpuFactors[2] = 60.0f;
}

void releaseBuiltTables(hostInfoTables* tables) {
    freeTextArray_(&tables->resNames, tables->nRes);
    freeTextArray_(&tables->hostTypes, tables->nTypes);
    freeTextArray_(&tables->hostModels, tables->nModels);
    free(tables->cpuFactors);
    *tables = hostInfoTables{};
}

void buildTables(void* record, int variant) {
    fillTables(static_cast<hostInfoTables*>(record), variant);
}

void releaseBuiltTablesRow(void* record) {
    releaseBuiltTables(static_cast<hostInfoTables*>(record));
}

const int kReplyIndices = 3;

void fillHostReply(limHostInfoReply* reply, int variant) {
    fillTables(&reply->tables, 0);
    reply->nIndex = kReplyIndices;
    reply->nHost = variant == 0 ? 2 : 0;
    reply->hostMatrix = static_cast<shortHInfo*>(calloc(2, sizeof(shortHInfo)));
    for (int i = 0; i < reply->nHost; ++i) {
        shortHInfo& entry = reply->hostMatrix[i];
        buildHostEntry(&entry, i, i == 0, kReplyIndices);
        entry.word7 = 70 + i;
        if (entry.nRes > 0) {
            entry.ints14 = static_cast<int*>(calloc(static_cast<size_t>(entry.nRes), sizeof(int)));
            entry.ints14[0] = 14;
        }
        entry.pair15[0] = 15;
        entry.pair15[1] = -15;
        if (i == 0) {
            auto* in = reinterpret_cast<sockaddr_in*>(&entry.addr);
            in->sin_family = AF_INET;
            inet_pton(AF_INET, "10.1.2.3", &in->sin_addr);
        }
        entry.triple18[0] = 18;
        entry.triple18[2] = -18;
        entry.time = 1700000000 + i;
    }
}

void releaseBuiltHostReply(limHostInfoReply* reply) {
    releaseBuiltTables(&reply->tables);
    for (int i = 0; reply->hostMatrix != nullptr && i < 2; ++i) {
        freeShortHInfo_(&reply->hostMatrix[i]);
    }
    free(reply->hostMatrix);
    reply->hostMatrix = nullptr;
}

void buildHostReply(void* record, int variant) {
    fillHostReply(static_cast<limHostInfoReply*>(record), variant);
}

void releaseBuiltHostReplyRow(void* record) {
    releaseBuiltHostReply(static_cast<limHostInfoReply*>(record));
}

void buildHostInfoOrText(void* record, int variant) {
    auto* rec = static_cast<hostInfoOrText*>(record);
    if (variant == 0) {
        rec->status = 0;
        rec->reply = static_cast<limHostInfoReply*>(calloc(1, sizeof(limHostInfoReply)));
        fillHostReply(rec->reply, 0);
    } else {
        rec->status = 5;
        rec->text = dupText("LIM is down; try again later");
    }
}

void releaseBuiltHostInfoOrText(void* record) {
    auto* rec = static_cast<hostInfoOrText*>(record);
    if (rec->reply != nullptr) {
        releaseBuiltHostReply(rec->reply);
        free(rec->reply);
        rec->reply = nullptr;
    }
    free(rec->text);
    rec->text = nullptr;
}

void fillResItem(resItem* item, int i) {
    setSlot(item->name, i == 1 ? letters(39) : "res" + std::to_string(i));
    setSlot(item->des, i == 1 ? letters(255) : "a resource");
    item->valueType = i % 3;
    item->orderType = 1;
    item->flags = 0x47;
    item->interval = 15 * i;
}

void buildVyInfo(void* record, int variant) {
    auto* info = static_cast<vyInfo*>(record);
    info->nRes = variant == 0 ? 2 : 0;
    info->resTable = variant == 0 ? static_cast<resItem*>(calloc(2, sizeof(resItem))) : nullptr;
    for (int i = 0; i < info->nRes; ++i) {
        fillResItem(&info->resTable[i], i);
    }
    info->nTypes = variant == 0 ? 2 : MAX_HOST_TYPES;
    for (int i = 0; i < info->nTypes; ++i) {
        setSlot(info->hostTypes[i], "type" + std::to_string(i));
    }
    info->nModels = variant == 0 ? 3 : MAX_HOST_MODELS;
    for (int i = 0; i < info->nModels; ++i) {
        setSlot(info->hostModels[i], i == 0 ? letters(39) : "model" + std::to_string(i));
        setSlot(info->hostArchs[i], i == 1 ? letters(127) : "x86_64");
        info->cpuFactor[i] = 1.5f * static_cast<float>(i);
        info->modelRefs[i] = i + 2;
    }
    info->extraIndexCount = 1;
    info->loadIndexCount = 12;
}

void buildResItem(void* record, int variant) {
    fillResItem(static_cast<resItem*>(record), variant);
}

void buildClusterInfoReq(void* record, int variant) {
    auto* req = static_cast<clusterInfoReq*>(record);
    req->resReq = dupText(variant == 0 ? "type==any" : letters(512));
    req->numClusters = variant == 0 ? 2 : 0;
    req->options = 3;
    req->clusters = variant == 0 ? names({"cluster1", letters(40)}) : nullptr;
}

void fillCluster(shortCInfo* info, int variant) {
    setSlot(info->clName, variant == 0 ? "cluster1" : letters(40));
    setSlot(info->masterName, "master.example");
    setSlot(info->managerName, "vyradmin");
    for (int i = 0; i < 10; ++i) {
        info->values[i] = i * 11 - 5;
    }
    info->values[CLUSTER_EX_HOSTS] = 2;
    info->nAdmins = variant == 0 ? 2 : 0;
    info->admins =
        variant == 0 ? static_cast<clusterAdmin*>(calloc(2, sizeof(clusterAdmin))) : nullptr;
    for (int i = 0; i < info->nAdmins; ++i) {
        info->admins[i].name = dupText(i == 0 ? "root" : "admin two");
        info->admins[i].id = i * 1000;
    }
    info->nRes = variant == 0 ? 40 : 0;
    info->resBitMaps = variant == 0 ? static_cast<int*>(calloc(2, sizeof(int))) : nullptr;
    if (info->resBitMaps != nullptr) {
        info->resBitMaps[0] = 0x5;
        info->resBitMaps[1] = 0x80;
    }
    info->value6 = 6;
    info->nTypes = 3;
    info->hostTypeBitMaps = static_cast<int*>(calloc(1, sizeof(int)));
    info->hostTypeBitMaps[0] = 0x6;
    info->nModels = 0;
    setSlot(info->text9, variant == 0 ? "after hours" : letters(40));
    setSlot(info->name11a, "krb5");
    setSlot(info->name11b, variant == 0 ? "eauth" : "");
}

void buildShortCInfo(void* record, int variant) {
    fillCluster(static_cast<shortCInfo*>(record), variant);
}

void buildClusterReply(void* record, int variant) {
    auto* reply = static_cast<clusterInfoReply*>(record);
    fillTables(&reply->tables, variant);
    reply->nClus = variant == 0 ? 2 : 0;
    reply->clusterMatrix = static_cast<shortCInfo*>(calloc(2, sizeof(shortCInfo)));
    for (int i = 0; i < reply->nClus; ++i) {
        fillCluster(&reply->clusterMatrix[i], i);
    }
}

void releaseBuiltClusterReply(void* record) {
    auto* reply = static_cast<clusterInfoReply*>(record);
    releaseBuiltTables(&reply->tables);
    freeShortCInfos_(reply->clusterMatrix, 2);
    free(reply->clusterMatrix);
    reply->clusterMatrix = nullptr;
}

void buildClusterEntryEx(void* record, int variant) {
    auto* entry = static_cast<clusterEntryEx*>(record);
    fillCluster(&entry->info, variant);
    // The ex entry's version-11 name is one; its version-9 text has bound 40.
    entry->info.name11b[0] = '\0';
    fillTables(&entry->tables, variant);
    entry->hosts = names({"exhost1", "exhost2"});
}

void releaseBuiltClusterEntryEx(void* record) {
    auto* entry = static_cast<clusterEntryEx*>(record);
    freeTextArray_(&entry->hosts, entry->info.values[CLUSTER_EX_HOSTS]);
    freeShortCInfo_(&entry->info);
    releaseBuiltTables(&entry->tables);
}

void buildClusterList(void* record, int variant) {
    auto* list = static_cast<clusterList*>(record);
    list->numClusters = variant == 0 ? 3 : 0;
    list->clusters = variant == 0 ? names({"c1", "c2", letters(40)}) : nullptr;
}

void buildResourceInfoReq(void* record, int variant) {
    auto* req = static_cast<resourceInfoReq*>(record);
    req->numResourceNames = variant == 0 ? 2 : 1;
    req->options = 0;
    req->resourceNames = variant == 0 ? names({"licA", "licB"}) : names({""});
    req->hostName = dupText(variant == 0 ? "hostA" : " ");
}

void buildResourceInfoReply(void* record, int variant) {
    auto* reply = static_cast<resourceInfoReply*>(record);
    reply->value = 9;
    if (variant != 0) {
        return;
    }
    reply->numResources = 2;
    reply->resources = static_cast<resourceEntry*>(calloc(2, sizeof(resourceEntry)));
    for (int r = 0; r < 2; ++r) {
        resourceEntry& entry = reply->resources[r];
        entry.resourceName = dupText("lic" + std::to_string(r));
        entry.nInstances = r + 1;
        entry.instances = static_cast<resourceInstance*>(
            calloc(static_cast<size_t>(entry.nInstances), sizeof(resourceInstance)));
        for (int i = 0; i < entry.nInstances; ++i) {
            entry.instances[i].value = dupText(std::to_string(10 * (i + 1)));
            entry.instances[i].nHosts = i;
            entry.instances[i].hostList = i > 0 ? names({letters(64)}) : nullptr;
        }
    }
}

void buildConfFile(void* record, int variant) {
    auto* file = static_cast<vyrConfFile*>(record);
    setSlot(file->confFileName, variant == 0 ? "/etc/vyr.conf" : letters(256));
    std::string text = variant == 0 ? "VYR_SERVERDIR=/opt/vyr/etc\n" : "";
    file->len = static_cast<int>(text.size());
    file->confFileBuf = text.empty() ? nullptr : dupText(text);
    file->numTexts = variant == 0 ? 2 : -1;
    file->texts = variant == 0 ? names({"vyr.shared", "vyr.cluster.c1"}) : nullptr;
}

void buildUserStamp(void* record, int variant) {
    auto* stamp = static_cast<userStamp*>(record);
    stamp->opCode = variant == 0 ? 3 : -1;
    stamp->time = variant == 0 ? 1700000000 : 2147483647;
    stamp->uid = 0;
    setSlot(stamp->userName, variant == 0 ? "root" : letters(40));
}

void buildTextList(void* record, int variant) {
    auto* list = static_cast<textList*>(record);
    list->count = variant == 0 ? 3 : 0;
    list->texts = variant == 0 ? names({"one", "", letters(700)}) : nullptr;
}

void buildTextListEx(void* record, int variant) {
    auto* list = static_cast<textListEx*>(record);
    list->count = variant == 0 ? 2 : 0;
    list->value = -9;
    list->texts = variant == 0 ? names({"alpha", "beta"}) : nullptr;
}

void buildTextPairList(void* record, int variant) {
    auto* list = static_cast<textPairList*>(record);
    list->count = variant == 0 ? 3 : 0;
    list->pairs = variant == 0 ? pairs(3) : nullptr;
}

void buildNamedTextPairs(void* record, int variant) {
    auto* list = static_cast<namedTextPairs*>(record);
    list->name = dupText(variant == 0 ? "section" : "");
    list->count = variant == 0 ? 2 : 0;
    list->pairs = variant == 0 ? pairs(2) : nullptr;
}

void fillControlReq(controlReq* req, int variant) {
    req->opCode = 2;
    req->subCode = variant == 0 ? 7 : 0;
    req->text = dupText(variant == 0 ? "reconfig" : "");
    req->count = variant == 0 ? 2 : 0;
    req->pairs = variant == 0 ? pairs(2) : nullptr;
}

void buildControlReq(void* record, int variant) {
    fillControlReq(static_cast<controlReq*>(record), variant);
}

void buildTwoTexts(void* record, int variant) {
    auto* texts = static_cast<twoTexts*>(record);
    texts->first = dupText(variant == 0 ? "first" : "");
    texts->second = dupText(variant == 0 ? "second text" : letters(5));
}

void buildIntAt8(void* record, int variant) {
    static_cast<intAt8*>(record)->value = variant == 0 ? 8 : -2147483647 - 1;
}

void fillBlocks(textTwoBlocks* rec, int variant) {
    rec->text = dupText(variant == 0 ? "blocks" : "");
    for (int i = 0; i < 64; ++i) {
        rec->block1[i] = static_cast<char>(i);
        rec->block2[i] = static_cast<char>(variant == 0 ? 255 - i : 0);
    }
}

void buildTextTwoBlocks(void* record, int variant) {
    fillBlocks(static_cast<textTwoBlocks*>(record), variant);
}

void buildTextTwoBlocksAuth(void* record, int variant) {
    auto* rec = static_cast<textTwoBlocksAuth*>(record);
    fillBlocks(&rec->blocks, variant);
    rec->auth.uid = 1000;
    rec->auth.gid = 100;
    setSlot(rec->auth.vyrUserName, "alice");
    rec->auth.kind = variant == 0 ? 3 : 0;
    if (variant == 0) {
        rec->auth.len = 5;
        rec->auth.data = dupText("token");
    }
    rec->auth.options = 2;
}

void buildHostLoadBlock(void* record, int variant) {
    auto* rec = static_cast<hostLoadBlock*>(record);
    rec->value1 = 1;
    rec->value2 = variant == 0 ? 2 : -1;
    for (int i = 0; i < 30; ++i) {
        rec->load1[i] = 0.5f * static_cast<float>(i);
        rec->load2[i] = -1.0f * static_cast<float>(i);
    }
    for (int g = 0; g < 3; ++g) {
        for (int i = 0; i < 3; ++i) {
            rec->groups[g][i] = g * 10 + i;
        }
    }
    setSlot(rec->name1, "hostA");
    setSlot(rec->name2, variant == 0 ? "hostB" : letters(64));
    setSlot(rec->text, variant == 0 ? "load text" : letters(256));
}

void buildAuthControlReq(void* record, int variant) {
    fillControlReq(&static_cast<authControlReq*>(record)->req, variant);
}

}  // namespace

const Row& masterInfoRow() {
    static const Row row{"xdr_masterInfo",
                         sizeof(masterInfo),
                         coderOf<masterInfo, xdr_masterInfo>,
                         buildMasterInfo,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& decisionReqRow() {
    static const Row row{"xdr_decisionReq",
                         sizeof(decisionReq),
                         coderOf<decisionReq, xdr_decisionReq>,
                         buildDecisionReq,
                         2,
                         decisionEstimate,
                         nullptr,
                         releaseOf<decisionReq, freeDecisionReq_>,
                         nullptr,
                         {33}};
    return row;
}

const Row& loadReplyRow() {
    static const Row row{"xdr_loadReply",
                         sizeof(loadReply),
                         coderOf<loadReply, xdr_loadReply>,
                         buildLoadReply,
                         2,
                         nullptr,
                         nullptr,
                         releaseOf<loadReply, freeLoadReply_>,
                         releaseBuiltLoadReply,
                         {4, 5, 12, 13}};
    return row;
}

const Row& jobXferRow() {
    static const Row row{"xdr_jobXfer",
                         sizeof(jobXfer),
                         coderOf<jobXfer, xdr_jobXfer>,
                         buildJobXfer,
                         2,
                         jobXferEstimate,
                         nullptr,
                         releaseOf<jobXfer, freeJobXfer_>,
                         releaseBuiltJobXfer,
                         {33}};
    return row;
}

const Row& placeReplyRow() {
    static const Row row{"xdr_placeReply_",
                         sizeof(placeReply),
                         coderOf<placeReply, xdr_placeReply_>,
                         buildPlaceReply,
                         2,
                         nullptr,
                         nullptr,
                         releaseOf<placeReply, freePlaceReply_>,
                         releaseBuiltPlaceReply,
                         {}};
    return row;
}

const Row& hostInfoTablesRow() {
    static const Row row{"xdr_hostInfoTables_",
                         sizeof(hostInfoTables),
                         coderOf<hostInfoTables, xdr_hostInfoTables_>,
                         buildTables,
                         2,
                         nullptr,
                         nullptr,
                         releaseOf<hostInfoTables, freeHostInfoTables_>,
                         releaseBuiltTablesRow,
                         {}};
    return row;
}

const Row& limHostInfoReplyRow() {
    static const Row row{"xdr_limHostInfoReply",
                         sizeof(limHostInfoReply),
                         coderOf<limHostInfoReply, xdr_limHostInfoReply>,
                         buildHostReply,
                         2,
                         nullptr,
                         nullptr,
                         releaseOf<limHostInfoReply, freeLimHostInfoReply_>,
                         releaseBuiltHostReplyRow,
                         {3, 4, 6, 7, 13, 14, 15, 16, 17, 18, 23, 24, 25, 26}};
    return row;
}

const Row& hostInfoOrTextRow() {
    static const Row row{"xdr_hostInfoOrText_",
                         sizeof(hostInfoOrText),
                         coderOf<hostInfoOrText, xdr_hostInfoOrText_>,
                         buildHostInfoOrText,
                         2,
                         nullptr,
                         nullptr,
                         releaseOf<hostInfoOrText, freeHostInfoOrText_>,
                         releaseBuiltHostInfoOrText,
                         {}};
    return row;
}

const Row& vyInfoRow() {
    static const Row row{"xdr_vyInfo",
                         sizeof(vyInfo),
                         coderOf<vyInfo, xdr_vyInfo>,
                         buildVyInfo,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {7, 8}};
    return row;
}

const Row& resItemRow() {
    static const Row row{"xdr_resItem",
                         sizeof(resItem),
                         coderOf<resItem, xdr_resItem>,
                         buildResItem,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& clusterInfoReqRow() {
    static const Row row{"xdr_clusterInfoReq",
                         sizeof(clusterInfoReq),
                         coderOf<clusterInfoReq, xdr_clusterInfoReq>,
                         buildClusterInfoReq,
                         2,
                         nullptr,
                         nullptr,
                         releaseOf<clusterInfoReq, freeClusterInfoReq_>,
                         nullptr,
                         {}};
    return row;
}

const Row& shortCInfoRow() {
    static const Row row{"xdr_shortCInfo",
                         sizeof(shortCInfo),
                         coderOf<shortCInfo, xdr_shortCInfo>,
                         buildShortCInfo,
                         2,
                         nullptr,
                         nullptr,
                         releaseOf<shortCInfo, freeShortCInfo_>,
                         nullptr,
                         {2, 3, 4, 5, 6, 8, 9, 11}};
    return row;
}

const Row& clusterInfoReplyRow() {
    static const Row row{"xdr_clusterInfoReply",
                         sizeof(clusterInfoReply),
                         coderOf<clusterInfoReply, xdr_clusterInfoReply>,
                         buildClusterReply,
                         2,
                         nullptr,
                         nullptr,
                         releaseOf<clusterInfoReply, freeClusterInfoReply_>,
                         releaseBuiltClusterReply,
                         {2, 3, 4, 6, 8, 9, 11}};
    return row;
}

const Row& clusterEntryExRow() {
    static const Row row{"xdr_clusterEntryEx_",
                         sizeof(clusterEntryEx),
                         coderOf<clusterEntryEx, xdr_clusterEntryEx_>,
                         buildClusterEntryEx,
                         2,
                         nullptr,
                         nullptr,
                         releaseOf<clusterEntryEx, freeClusterEntryEx_>,
                         releaseBuiltClusterEntryEx,
                         {2, 3, 4, 5, 6, 8, 9, 11}};
    return row;
}

const Row& clusterListRow() {
    static const Row row{"xdr_clusterList",
                         sizeof(clusterList),
                         coderOf<clusterList, xdr_clusterList>,
                         buildClusterList,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& resourceInfoReqRow() {
    static const Row row{"xdr_resourceInfoReq",
                         sizeof(resourceInfoReq),
                         coderOf<resourceInfoReq, xdr_resourceInfoReq>,
                         buildResourceInfoReq,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& resourceInfoReplyRow() {
    static const Row row{"xdr_resourceInfoReply",
                         sizeof(resourceInfoReply),
                         coderOf<resourceInfoReply, xdr_resourceInfoReply>,
                         buildResourceInfoReply,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& vyrConfFileRow() {
    static const Row row{"xdr_vyrConfFile",
                         sizeof(vyrConfFile),
                         coderOf<vyrConfFile, xdr_vyrConfFile>,
                         buildConfFile,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {17, 18}};
    return row;
}

const Row& userStampRow() {
    static const Row row{"xdr_userStamp_",
                         sizeof(userStamp),
                         coderOf<userStamp, xdr_userStamp_>,
                         buildUserStamp,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {8, 9}};
    return row;
}

const Row& textListRow() {
    static const Row row{"xdr_textList_",
                         sizeof(textList),
                         coderOf<textList, xdr_textList_>,
                         buildTextList,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& textListExRow() {
    static const Row row{"xdr_textListEx_",
                         sizeof(textListEx),
                         coderOf<textListEx, xdr_textListEx_>,
                         buildTextListEx,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& textPairListRow() {
    static const Row row{"xdr_textPairList_",
                         sizeof(textPairList),
                         coderOf<textPairList, xdr_textPairList_>,
                         buildTextPairList,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& namedTextPairsRow() {
    static const Row row{"xdr_namedTextPairs_",
                         sizeof(namedTextPairs),
                         coderOf<namedTextPairs, xdr_namedTextPairs_>,
                         buildNamedTextPairs,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& controlReqRow() {
    static const Row row{"xdr_controlReq_",
                         sizeof(controlReq),
                         coderOf<controlReq, xdr_controlReq_>,
                         buildControlReq,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& twoTextsRow() {
    static const Row row{"xdr_twoTexts_",
                         sizeof(twoTexts),
                         coderOf<twoTexts, xdr_twoTexts_>,
                         buildTwoTexts,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& intAt8Row() {
    static const Row row{"xdr_intAt8_",
                         sizeof(intAt8),
                         coderOf<intAt8, xdr_intAt8_>,
                         buildIntAt8,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& textTwoBlocksRow() {
    static const Row row{"xdr_textTwoBlocks_",
                         sizeof(textTwoBlocks),
                         coderOf<textTwoBlocks, xdr_textTwoBlocks_>,
                         buildTextTwoBlocks,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& textTwoBlocksAuthRow() {
    static const Row row{"xdr_textTwoBlocksAuth_",
                         sizeof(textTwoBlocksAuth),
                         coderOf<textTwoBlocksAuth, xdr_textTwoBlocksAuth_>,
                         buildTextTwoBlocksAuth,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {},
                         false,
                         6};
    return row;
}

const Row& hostLoadBlockRow() {
    static const Row row{"xdr_hostLoadBlock_",
                         sizeof(hostLoadBlock),
                         coderOf<hostLoadBlock, xdr_hostLoadBlock_>,
                         buildHostLoadBlock,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& authControlReqRow() {
    static const Row row{"xdr_authControlReq_",
                         sizeof(authControlReq),
                         coderOf<authControlReq, xdr_authControlReq_>,
                         buildAuthControlReq,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {},
                         true,
                         6};
    return row;
}

}  // namespace wktest::xdr
