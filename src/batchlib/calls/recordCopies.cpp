#include "batchlib/xdr/recordCopies.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "batchlib/base/vyLog.h"
#include "batchlib/calls/jobInfoReader.h"
#include "batchlib/calls/reasonRecords.h"
#include "batchlib/comm/baseServices.h"
#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/describedStruct.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/xdr/entryLists.h"
#include "batchlib/xdr/gpuAlloc.h"
#include "batchlib/xdr/groupInfo.h"
#include "batchlib/xdr/hostEntry.h"
#include "batchlib/xdr/jobInfoElements.h"
#include "batchlib/xdr/jobInfoReply.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/queueInfo.h"
#include "batchlib/xdr/smallLists.h"
#include "batchlib/xdr/submitReq.h"
#include "batchlib/xdr/valuePairs.h"

void copyAllocHostInfo(struct allocHostInfo** dst, const struct allocHostInfo* src) {
    static const char* const kFn = "copyAllocHostInfo";
    if (dst == nullptr || src == nullptr) {
        return;
    }
    *dst = nullptr;
    if (src->numHosts <= 0) {
        return;
    }
    auto* info = static_cast<allocHostInfo*>(calloc(1, sizeof(allocHostInfo)));
    if (info != nullptr) {
        info->hostNames = static_cast<char**>(calloc(src->numHosts, sizeof(char*)));
        info->numSlots = static_cast<int*>(calloc(src->numHosts, sizeof(int)));
    }
    if (info == nullptr || info->hostNames == nullptr || info->numSlots == nullptr) {
        vy_syslog(3, "%s: %s() failed, %m.", kFn, "calloc");
        freeAllocHostInfo(&info);
        return;
    }
    info->numHosts = src->numHosts;
    for (int i = 0; i < src->numHosts; ++i) {
        info->hostNames[i] = putstr_(src->hostNames != nullptr ? src->hostNames[i] : nullptr);
        info->numSlots[i] = src->numSlots != nullptr ? src->numSlots[i] : 0;
        if (info->hostNames[i] == nullptr) {
            vy_syslog(3, "%s: %s() failed, %m.", kFn, "calloc");
            freeAllocHostInfo(&info);
            return;
        }
    }
    *dst = info;
}

void copyStinFile(struct stinFileEnt** dst, const struct stinFileEnt* src, int count) {
    if (dst == nullptr || src == nullptr) {
        return;
    }
    *dst = nullptr;
    if (count <= 0) {
        return;
    }
    auto* files = static_cast<stinFileEnt*>(calloc(count, sizeof(stinFileEnt)));
    if (files == nullptr) {
        vy_syslog(3, "%s: %s() failed, %m.", "copyStinFile", "calloc");
        return;
    }
    for (int i = 0; i < count; ++i) {
        files[i] = src[i];
        files[i].host = putstr_(src[i].host);
        files[i].name = putstr_(src[i].name);
        files[i].hash = putstr_(src[i].hash);
    }
    *dst = files;
}

namespace {

// Frees what the field points to and leaves it null.
template <typename T>
void freeField(T** field) {
    free(*field);
    *field = nullptr;
}

// Frees what a remote job control result holds (its job id arrays' own
// content is the caller's) and leaves it empty.
template <typename Result>
void clearCtrlResult(Result* entry) {
    freeField(&entry->rmtCluster);
    freeField(&entry->rmtJobCtrlId);
    freeField(&entry->succJobIdArray);
    freeField(&entry->failJobIdArray);
    freeField(&entry->failReason);
    entry->numSuccJobId = 0;
    entry->numFailJobId = 0;
}

}  // namespace

int freeRmtJobCtrlResult(struct rmtJobCtrlResult* entry) {
    if (entry != nullptr) {
        clearCtrlResult(entry);
    }
    return 0;
}

int freeJobArrayId(struct jobArrayId* entry) {
    if (entry == nullptr) {
        return -1;
    }
    entry->baseID = 0;
    entry->arrayIndex.indexRangeCnt = 0;
    free(entry->arrayIndex.indexRangeStart);
    free(entry->arrayIndex.indexRangeEnd);
    free(entry->arrayIndex.indexRangeStep);
    entry->arrayIndex.indexRangeStart = nullptr;
    entry->arrayIndex.indexRangeEnd = nullptr;
    entry->arrayIndex.indexRangeStep = nullptr;
    return 0;
}

int freeRmtJobCtrlResult2(struct rmtJobCtrlResult2* entry) {
    if (entry == nullptr) {
        return -1;
    }
    if (entry->succJobIdArray != nullptr) {
        for (int i = 0; i < entry->numSuccJobId; ++i) {
            freeJobArrayId(&entry->succJobIdArray[i]);
        }
    }
    if (entry->failJobIdArray != nullptr) {
        for (int i = 0; i < entry->numFailJobId; ++i) {
            freeJobArrayId(&entry->failJobIdArray[i]);
        }
    }
    clearCtrlResult(entry);
    return 0;
}

int copyStinFileArray(struct stinFileEnt** dst, const struct stinFileEnt* src, int count) {
    if (dst == nullptr || count < 0 || (count > 0 && src == nullptr)) {
        return -1;
    }
    *dst = nullptr;
    if (count == 0) {
        return 0;
    }
    copyStinFile(dst, src, count);
    return *dst != nullptr ? count : -1;
}

namespace {

template <typename T>
T* newArray(int count, const void* source) {
    if (count <= 0 || source == nullptr) {
        return nullptr;
    }
    return static_cast<T*>(calloc(static_cast<size_t>(count), sizeof(T)));
}

template <typename T>
T* copyBits(int count, const T* source) {
    T* copy = newArray<T>(count, source);
    if (copy != nullptr) {
        memcpy(copy, source, static_cast<size_t>(count) * sizeof(T));
    }
    return copy;
}

// Frees the record's texts named by the members and leaves them null; a
// null record is left alone.
template <typename Rec, typename... Texts>
void freeTexts(Rec* rec, Texts... texts) {
    if (rec == nullptr) {
        return;
    }
    (freeField(&(rec->*texts)), ...);
}

// A copy of an array of records of two texts, the texts copied.
template <typename T>
T* dupTwoTexts(int count, const T* from, char* T::*first, char* T::*second) {
    auto* copy = newArray<T>(count, from);
    for (int i = 0; copy != nullptr && i < count; ++i) {
        copy[i].*first = putstr_(from[i].*first);
        copy[i].*second = putstr_(from[i].*second);
    }
    return copy;
}

// Releases each entry of a reply's list, then the list, and leaves it empty.
template <typename Entry>
void freeEntries(Entry** entries, int* count, void (*release)(Entry*)) {
    for (int i = 0; *entries != nullptr && i < *count; ++i) {
        release(&(*entries)[i]);
    }
    free(*entries);
    *entries = nullptr;
    *count = 0;
}

}  // namespace

int* dupIntArray(int count, const int* values) {
    return copyBits(count, values);
}

void* dupWordArray(int count, const void* words) {
    return copyBits(count, static_cast<const uint32_t*>(words));
}

void* dupWordArray2(int count, const void* words) {
    return dupWordArray(count, words);
}

char** dupTextArray(int count, char* const* texts) {
    auto* copy = newArray<char*>(count, texts);
    for (int i = 0; copy != nullptr && i < count; ++i) {
        copy[i] = putstr_(texts[i]);
    }
    return copy;
}

struct xFile* dupXFileArray(int count, const struct xFile* files) {
    auto* copy = newArray<xFile>(count, files);
    for (int i = 0; copy != nullptr && i < count; ++i) {
        copy[i].subFn = putstr_(files[i].subFn);
        copy[i].execFn = putstr_(files[i].execFn);
        copy[i].options = files[i].options;
    }
    return copy;
}

struct pidInfo* dupIntQuadArray(int count, const struct pidInfo* quads) {
    return copyBits(count, quads);
}

struct shareAcctInfoEnt* dupTextIntsEntryArray(int count, const struct shareAcctInfoEnt* entries) {
    auto* copy = copyBits(count, entries);
    for (int i = 0; copy != nullptr && i < count; ++i) {
        copy[i].shareAcctPath = putstr_(entries[i].shareAcctPath);
    }
    return copy;
}

struct queueTriple* dupTextTripleIntArray(int count, const struct queueTriple* triples) {
    auto* copy = copyBits(count, triples);
    for (int i = 0; copy != nullptr && i < count; ++i) {
        copy[i].text = putstr_(triples[i].text);
    }
    return copy;
}

struct textPair* dupTextPairArray(int count, const struct textPair* pairs) {
    return dupTwoTexts(count, pairs, &textPair::first, &textPair::second);
}

struct textPair* dupTextPairArray2(int count, const struct textPair* pairs) {
    return dupTextPairArray(count, pairs);
}

struct KVPair* dupKeyValArray(int count, const struct KVPair* pairs, int* copied) {
    auto* copy = dupTwoTexts(count, pairs, &KVPair::key, &KVPair::val);
    if (copied != nullptr) {
        *copied = copy != nullptr ? count : 0;
    }
    return copy;
}

void freeXFile(struct xFile* file) {
    freeTexts(file, &xFile::subFn, &xFile::execFn);
}

void freeJRusageLists(struct jRusage* usage) {
    if (usage == nullptr) {
        return;
    }
    free(usage->pidInfo);
    free(usage->pgid);
    usage->pidInfo = nullptr;
    usage->pgid = nullptr;
    usage->npids = 0;
    usage->npgids = 0;
}

void cpJRusage(struct jRusage* dst, const struct jRusage* src) {
    if (dst == nullptr || src == nullptr || dst == src) {
        return;
    }
    *dst = *src;
    dst->pidInfo = dupIntQuadArray(src->npids, src->pidInfo);
    dst->npids = dst->pidInfo != nullptr ? src->npids : 0;
    dst->pgid = dupIntArray(src->npgids, src->pgid);
    dst->npgids = dst->pgid != nullptr ? src->npgids : 0;
}

namespace {

// A text in a buffer of its own of at least slot bytes, as the entries'
// names are held.
char* slotCopy(const char* text, size_t slot) {
    size_t length = text != nullptr ? strlen(text) : 0;
    auto* copy = static_cast<char*>(calloc(length + 1 > slot ? length + 1 : slot, 1));
    if (copy != nullptr && text != nullptr) {
        memcpy(copy, text, length);
    }
    return copy;
}

}  // namespace

void freeHostInfoEnt(struct batchHostInfoEnt* host) {
    if (host == nullptr) {
        return;
    }
    for (char** text : {&host->host, &host->hostText, &host->text2}) {
        freeField(text);
    }
    for (int** words : {&host->bitSetA, &host->bitSetB}) {
        free(*words);
        *words = nullptr;
    }
    for (float** values : {&host->indexF, &host->indexC, &host->indexD, &host->indexE}) {
        free(*values);
        *values = nullptr;
    }
}

void freeHostInfoList(struct hostInfoReply* reply) {
    if (reply == nullptr) {
        return;
    }
    freeEntries(&reply->hosts, &reply->numHosts, freeHostInfoEnt);
}

int cpHostInfoEnt(struct batchHostInfoEnt* dst, const struct batchHostInfoEnt* src) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    dst->host = slotCopy(src->host, BHOST_NAME_SLOT);
    dst->integer7 = src->integer7;
    dst->float1 = src->float1;
    dst->nIdx = src->nIdx;
    int words = src->nIdx > 0 ? hostBitSetWords_(src->nIdx) : 0;
    dst->bitSetA = dupIntArray(words, src->bitSetA);
    dst->bitSetB = dupIntArray(words, src->bitSetB);
    dst->indexF = static_cast<float*>(dupWordArray(src->nIdx, src->indexF));
    dst->indexC = static_cast<float*>(dupWordArray(src->nIdx, src->indexC));
    dst->indexD = static_cast<float*>(dupWordArray(src->nIdx, src->indexD));
    dst->indexE = static_cast<float*>(dupWordArray(src->nIdx, src->indexE));
    dst->hostText = slotCopy(src->hostText, BHOST_TEXT_SLOT);
    memcpy(dst->integers1to6, src->integers1to6, sizeof dst->integers1to6);
    dst->integer9 = src->integer9;
    dst->integer8 = src->integer8;
    dst->integer10 = src->integer10;
    memcpy(dst->floats2to6, src->floats2to6, sizeof dst->floats2to6);
    memcpy(dst->floats7and8, src->floats7and8, sizeof dst->floats7and8);
    dst->text2 = putstr_(src->text2);
    bool whole = dst->host != nullptr && dst->bitSetA != nullptr && dst->bitSetB != nullptr &&
                 dst->indexF != nullptr && dst->indexC != nullptr && dst->indexD != nullptr &&
                 dst->indexE != nullptr && dst->hostText != nullptr && dst->text2 != nullptr;
    return whole ? 0 : -1;
}

void freeQueueInfoEnt(struct batchQueueInfoEnt* queue) {
    if (queue == nullptr) {
        return;
    }
    releaseQueueEntry_(queue);
    freeField(&queue->queue);
    freeField(&queue->secondName);
    free(queue->thresholds1);
    free(queue->thresholds2);
    queue->thresholds1 = nullptr;
    queue->thresholds2 = nullptr;
}

void freeQueueInfoList(struct queueInfoReply* reply) {
    if (reply == nullptr) {
        return;
    }
    freeEntries(&reply->queues, &reply->numQueues, freeQueueInfoEnt);
}

int cpQueueInfoEnt(struct batchQueueInfoEnt* dst, const struct batchQueueInfoEnt* src) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    if (dst == src) {
        return 0;
    }
    // The plain members first; every pointer is then replaced by a copy of
    // its own, so nothing stays shared with the source.
    *dst = *src;
    dst->queue = slotCopy(src->queue, QUEUE_NAME_SLOT);
    dst->secondName = slotCopy(src->secondName, QUEUE_NAME_SLOT);
    for (int n = 0; n < QUEUE_TEXTS; ++n) {
        dst->texts[n] = n == 0 ? nullptr : putstr_(src->texts[n]);
    }
    dst->thresholds1 = static_cast<float*>(dupWordArray(src->nIdx, src->thresholds1));
    dst->thresholds2 = static_cast<float*>(dupWordArray(src->nIdx, src->thresholds2));
    dst->shareAccts = dupTextIntsEntryArray(src->numShareAccts, src->shareAccts);
    dst->numShareAccts = dst->shareAccts != nullptr ? src->numShareAccts : 0;
    dst->chkpntDir = putstr_(src->chkpntDir);
    dst->triples = dupTextTripleIntArray(src->numTriples, src->triples);
    dst->companion1 = dupTextPairArray(src->numTriples, src->companion1);
    dst->companion2 = dupTextPairArray2(src->numTriples, src->companion2);
    if (dst->triples == nullptr || dst->companion1 == nullptr || dst->companion2 == nullptr) {
        dst->numTriples = 0;
    }
    dst->jobSizes = dupIntArray(src->numJobSizes, src->jobSizes);
    dst->numJobSizes = dst->jobSizes != nullptr ? src->numJobSizes : 0;
    for (char** text : {&dst->successExitValues, &dst->networkReq, &dst->hostPreProc,
                        &dst->hostPostProc, &dst->csmReq, &dst->fwdUsers, &dst->defaultOnlyText}) {
        // Still the source's pointer here: copy what it points to.
        *text = putstr_(*text);
    }
    dst->kvp.kvs = dupKeyValArray(src->kvp.numkvs, src->kvp.kvs, &dst->kvp.numkvs);
    return 0;
}

namespace {

// The owned texts of a submission record but the two machine-group ones.
std::vector<char**> submitTexts(jobSubReq* rec) {
    return {&rec->jobName,    &rec->queue,          &rec->resReq,        &rec->hostSpec,
            &rec->dependCond, &rec->timeEvent,      &rec->inFile,        &rec->outFile,
            &rec->errFile,    &rec->command,        &rec->newCommand,    &rec->chkpntDir,
            &rec->preExecCmd, &rec->mailUser,       &rec->projectName,   &rec->loginShell,
            &rec->userGroup,  &rec->exceptList,     &rec->rsvId,         &rec->jobGroup,
            &rec->sla,        &rec->extsched,       &rec->warningAction, &rec->licenseProject,
            &rec->app,        &rec->jsdlDoc,        &rec->apsString,     &rec->postExecCmd,
            &rec->cwd,        &rec->requeueEValues, &rec->notifyCmd,     &rec->jobDescription,
            &rec->flow_id,    &rec->outdir,         &rec->network,       &rec->allocHostfilePath,
            &rec->env,        &rec->dataReq,        &rec->dataGrp};
}

void freeTextList(char*** texts, int* count) {
    for (int i = 0; *texts != nullptr && i < *count; ++i) {
        free((*texts)[i]);
    }
    free(*texts);
    *texts = nullptr;
    *count = 0;
}

}  // namespace

void cpSubmitRec(struct jobSubReq* dst, const struct jobSubReq* src) {
    if (dst == nullptr || src == nullptr || dst == src) {
        return;
    }
    *dst = *src;
    // Still the source's pointers here: each is replaced by a copy.
    for (char** text : submitTexts(dst)) {
        *text = putstr_(*text);
    }
    for (char** text : {&dst->mgTmpls, &dst->mgVmActions}) {
        *text = *text != nullptr ? putstr_(*text) : nullptr;
    }
    dst->askedHosts = dupTextArray(src->numAskedHosts, src->askedHosts);
    dst->numAskedHosts = dst->askedHosts != nullptr ? src->numAskedHosts : 0;
    dst->askedClusters = dupTextArray(src->numAskedClusters, src->askedClusters);
    dst->numAskedClusters = dst->askedClusters != nullptr ? src->numAskedClusters : 0;
    dst->xf = dupXFileArray(src->nxf, src->xf);
    dst->nxf = dst->xf != nullptr ? src->nxf : 0;
    dst->submitExt = copyValuePairs(src->submitExt);
}

void freeSubmitRec(struct jobSubReq* rec) {
    if (rec == nullptr) {
        return;
    }
    for (char** text : submitTexts(rec)) {
        freeField(text);
    }
    freeField(&rec->mgTmpls);
    freeField(&rec->mgVmActions);
    freeTextList(&rec->askedHosts, &rec->numAskedHosts);
    freeTextList(&rec->askedClusters, &rec->numAskedClusters);
    for (int i = 0; rec->xf != nullptr && i < rec->nxf; ++i) {
        freeXFile(&rec->xf[i]);
    }
    free(rec->xf);
    rec->xf = nullptr;
    rec->nxf = 0;
    freeValuePairs(&rec->submitExt);
}

struct jobAttachedRec** dupRecPtrArray(int count, struct jobAttachedRec* const* records) {
    auto* copy = newArray<jobAttachedRec*>(count, records);
    for (int i = 0; copy != nullptr && i < count; ++i) {
        if (records[i] == nullptr) {
            continue;
        }
        copy[i] = static_cast<jobAttachedRec*>(malloc(sizeof(jobAttachedRec)));
        if (copy[i] != nullptr) {
            *copy[i] = *records[i];
            copy[i]->text = putstr_(records[i]->text);
            copy[i]->userName = putstr_(records[i]->userName);
        }
    }
    return copy;
}

struct jobRsrcEntry* dupTextIntsArray(int count, const struct jobRsrcEntry* entries) {
    auto* copy = copyBits(count, entries);
    for (int i = 0; copy != nullptr && i < count; ++i) {
        copy[i].name = putstr_(entries[i].name);
        copy[i].values =
            static_cast<float*>(dupWordArray2(entries[i].numValues, entries[i].values));
        if (copy[i].values == nullptr) {
            copy[i].numValues = 0;
        }
    }
    return copy;
}

void freeJobInfoListEntry(struct jobAttachedRec* entry) {
    freeTexts(entry, &jobAttachedRec::text, &jobAttachedRec::userName);
}

void freeSubmitReq(struct submitReq* req) {
    freeSubmitReq_(req);
}

void freeJobIdsEntry(struct jobListEntry* entry) {
    freeJobListEntry_(entry);
}

void freeJobIdsReply(struct jobListEntryList* reply) {
    freeJobListEntryList_(reply);
}

void freeTwoListEntry(struct twoListEntry* entry) {
    freeTwoListEntry_(entry);
}

void freeTwoListReply(struct twoListEntryList* reply) {
    freeTwoListEntryList_(reply);
}

void freeGroupListRec(struct groupListRec* rec) {
    if (rec == nullptr) {
        return;
    }
    freeField(&rec->text);
    freeTextList(&rec->names, &rec->numNames);
    for (int i = 0; rec->members != nullptr && i < rec->numGroups; ++i) {
        int count = rec->numMembers != nullptr ? rec->numMembers[i] : 0;
        freeTextList(&rec->members[i], &count);
    }
    free(rec->members);
    rec->members = nullptr;
    free(rec->numMembers);
    rec->numMembers = nullptr;
    freeTextList(&rec->groupNames, &rec->numGroups);
}

void freeFourTextsEntry(struct fourTextsEntry* entry) {
    freeTexts(entry, &fourTextsEntry::text1, &fourTextsEntry::text2, &fourTextsEntry::text3,
              &fourTextsEntry::text4);
}

void freeTextsAndItemsEntry(struct textsAndItemsEntry* entry) {
    if (entry == nullptr) {
        return;
    }
    for (char** text : {&entry->text1, &entry->text2, &entry->text3}) {
        freeField(text);
    }
    freeTextList(&entry->texts, &entry->numTexts);
    for (int i = 0; entry->items != nullptr && i < entry->numItems; ++i) {
        freeFourTextsEntry(&entry->items[i]);
    }
    free(entry->items);
    entry->items = nullptr;
    entry->numItems = 0;
}

void freeTextsAndItemsReply(struct textsAndItemsReply* reply) {
    if (reply == nullptr) {
        return;
    }
    freeEntries(&reply->entries, &reply->numEntries, freeTextsAndItemsEntry);
    freeTextList(&reply->texts, &reply->numTexts);
}

void freeTwoTextsRec(struct stringPair* rec) {
    freeTexts(rec, &stringPair::text1, &stringPair::text2);
}

void freeSevenTextsRec(struct textIntEntry* rec) {
    freeTextIntEntry_(rec);
}

namespace {

// The texts of a job record that it owns outright.
std::vector<char**> jobRecTexts(jobInfoRec* rec) {
    return {&rec->user,        &rec->jobName, &rec->queue,     &rec->command, &rec->field27,
            &rec->field26,     &rec->field82, &rec->field8,    &rec->field20, &rec->field74,
            &rec->field21,     &rec->field48, &rec->field81,   &rec->jobText, &rec->runJobUser,
            &rec->clusterName, &rec->appText, &rec->queueText, &rec->text4,   &rec->text5,
            &rec->text6,       &rec->text7,   &rec->text9,     &rec->cwd,     &rec->homeDir,
            &rec->fromHost,    &rec->cwd2,    &rec->hostFile};
}

// Its lists of texts, each with its count.
std::vector<std::pair<char***, int*>> jobRecTextLists(jobInfoRec* rec) {
    return {{&rec->exHosts, &rec->numExHosts},
            {&rec->field71, &rec->numField71},
            {&rec->hosts2, &rec->numHosts2},
            {&rec->hosts3, &rec->numHosts3},
            {&rec->textList, &rec->numTextList}};
}

// A new block holding a copy of *from, or null for a null source or no
// memory; the caller then replaces the copy's pointers.
template <typename T>
T* dupBlock(const T* from) {
    if (from == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<T*>(malloc(sizeof(T)));
    if (copy != nullptr) {
        *copy = *from;
    }
    return copy;
}

struct hRusage* dupHostRusage(int count, const struct hRusage* from) {
    auto* copy = newArray<hRusage>(count, from);
    for (int i = 0; copy != nullptr && i < count; ++i) {
        copy[i] = from[i];
        copy[i].host = putstr_(from[i].host);
        // The list as it was made, its time included.
        const paramList& params = from[i].hostExtendInfo;
        paramList& into = copy[i].hostExtendInfo;
        into.timeStamp = params.timeStamp != nullptr ? putstr_(params.timeStamp) : nullptr;
        into.params = copyBits(params.numParams, params.params);
        into.numParams = into.params != nullptr ? params.numParams : 0;
        for (int p = 0; p < into.numParams; ++p) {
            for (char* paramEntry::*text :
                 {&paramEntry::key, &paramEntry::value, &paramEntry::extra}) {
                into.params[p].*text =
                    params.params[p].*text != nullptr ? putstr_(params.params[p].*text) : nullptr;
            }
        }
    }
    return copy;
}

void freeHostRusage(int* count, struct hRusage** entries) {
    freeHRusageList(*count, entries);
    *entries = nullptr;
    *count = 0;
}

struct jobTimedLists* dupTimedLists(const struct jobTimedLists* from) {
    jobTimedLists* copy = dupBlock(from);
    if (copy != nullptr) {
        copy->text = putstr_(from->text);
        copy->first = dupTextArray(from->numFirst, from->first);
        copy->numFirst = copy->first != nullptr ? from->numFirst : 0;
        copy->second = dupTextArray(from->numSecond, from->second);
        copy->numSecond = copy->second != nullptr ? from->numSecond : 0;
    }
    return copy;
}

struct jobTextNumber* dupTextNumbers(int count, const struct jobTextNumber* from) {
    auto* copy = copyBits(count, from);
    for (int i = 0; copy != nullptr && i < count; ++i) {
        copy[i].text = putstr_(from[i].text);
    }
    return copy;
}

void freeTextNumbers(int* count, struct jobTextNumber** entries) {
    for (int i = 0; *entries != nullptr && i < *count; ++i) {
        free((*entries)[i].text);
    }
    free(*entries);
    *entries = nullptr;
    *count = 0;
}

struct jobNamedSet* dupNamedSets(int count, const struct jobNamedSet* from) {
    auto* copy = copyBits(count, from);
    for (int i = 0; copy != nullptr && i < count; ++i) {
        copy[i].name = putstr_(from[i].name);
        copy[i].members = copyBits(from[i].numMembers, from[i].members);
        if (copy[i].members == nullptr) {
            copy[i].numMembers = 0;
        }
        for (int m = 0; m < copy[i].numMembers; ++m) {
            copy[i].members[m].text = putstr_(from[i].members[m].text);
        }
    }
    return copy;
}

void freeNamedSets(int* count, struct jobNamedSet** sets) {
    for (int i = 0; *sets != nullptr && i < *count; ++i) {
        jobNamedSet& set = (*sets)[i];
        for (int m = 0; set.members != nullptr && m < set.numMembers; ++m) {
            free(set.members[m].text);
        }
        free(set.members);
        free(set.name);
    }
    free(*sets);
    *sets = nullptr;
    *count = 0;
}

// The data files have the stage-in record's shape; each text is copied.
struct dataFileSpec* dupDataFiles(int count, const struct dataFileSpec* from) {
    auto* copy = copyBits(count, from);
    for (int i = 0; copy != nullptr && i < count; ++i) {
        copy[i].host = putstr_(from[i].host);
        copy[i].path = putstr_(from[i].path);
        copy[i].hash = putstr_(from[i].hash);
    }
    return copy;
}

struct pendingReasonInfo* dupReasonInfo(const struct pendingReasonInfo* from) {
    if (from == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<pendingReasonInfo*>(calloc(1, sizeof(pendingReasonInfo)));
    // A failed copy releases the block itself.
    return copy != nullptr && copyReasonInfo(copy, from) == 0 ? copy : nullptr;
}

struct gpuJobData* dupGpuData(const struct gpuJobData* from) {
    if (from == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<gpuJobData*>(calloc(1, sizeof(gpuJobData)));
    if (copy != nullptr && from->num_hosts > 0 && copyGPUJobData(copy, from) != 0) {
        freeGpuJobData(copy);
        free(copy);
        return nullptr;
    }
    return copy;
}

}  // namespace

struct jobInfoRec* dupJobInfoRec(const struct jobInfoRec* rec) {
    if (rec == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<jobInfoRec*>(calloc(1, sizeof(jobInfoRec)));
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "dupJobInfoRec", "calloc");
        return nullptr;
    }
    // The plain members first; every pointer is then replaced by a copy of
    // its own, so nothing stays shared with the source.
    *copy = *rec;
    for (char** text : jobRecTexts(copy)) {
        *text = putstr_(*text);
    }
    for (auto& list : jobRecTextLists(copy)) {
        *list.first = dupTextArray(*list.second, *list.first);
        if (*list.first == nullptr) {
            *list.second = 0;
        }
    }
    copy->reasonTb = dupIntArray(rec->numReasons, rec->reasonTb);
    copy->numReasons = copy->reasonTb != nullptr ? rec->numReasons : 0;
    copy->reasonInfo = dupReasonInfo(rec->reasonInfo);
    cpJRusage(&copy->runRusage, &rec->runRusage);
    copy->loadSched = static_cast<float*>(dupWordArray(rec->numLoadIndex, rec->loadSched));
    copy->loadStop = static_cast<float*>(dupWordArray(rec->numLoadIndex, rec->loadStop));
    if (copy->loadSched == nullptr || copy->loadStop == nullptr) {
        free(copy->loadSched);
        free(copy->loadStop);
        copy->loadSched = nullptr;
        copy->loadStop = nullptr;
        copy->numLoadIndex = 0;
    }
    cpSubmitRec(&copy->submit, &rec->submit);
    copy->rsrc = dupTextIntsArray(rec->numRsrc, rec->rsrc);
    copy->numRsrc = copy->rsrc != nullptr ? rec->numRsrc : 0;
    copy->ext.allocNumRsrc = 0;
    copy->ext.allocRsrc = nullptr;
    copy->ext.gpuAlloc = nullptr;
    copyAllocRsrc_(&copy->ext, &rec->ext, "dupJobInfoRec");
    copy->gpuData = dupGpuData(rec->gpuData);
    copy->attached = dupRecPtrArray(rec->numAttached, rec->attached);
    copy->numAttached = copy->attached != nullptr ? rec->numAttached : 0;
    copy->hostRusage = dupHostRusage(rec->numHostRusage, rec->hostRusage);
    copy->numHostRusage = copy->hostRusage != nullptr ? rec->numHostRusage : 0;
    copy->timed = dupTimedLists(rec->timed);
    copy->textNumber = dupTextNumbers(rec->numTextNumber, rec->textNumber);
    copy->numTextNumber = copy->textNumber != nullptr ? rec->numTextNumber : 0;
    copy->namedSets = dupNamedSets(rec->numNamedSets, rec->namedSets);
    copy->numNamedSets = copy->namedSets != nullptr ? rec->numNamedSets : 0;
    copy->est = dupBlock(rec->est);
    if (copy->est != nullptr) {
        copy->est->estJobAlloc = putstr_(rec->est->estJobAlloc);
    }
    copy->allocHosts = nullptr;
    copyAllocHostInfo(&copy->allocHosts, rec->allocHosts);
    copy->dataFiles = dupDataFiles(rec->numDataFiles, rec->dataFiles);
    copy->numDataFiles = copy->dataFiles != nullptr ? rec->numDataFiles : 0;
    // Never the source's list: freeing both records would free it twice.
    copy->hostAffinityList = hostAffinityList{};
    return copy;
}

void freeJobInfoRec(struct jobInfoRec* rec) {
    if (rec == nullptr) {
        return;
    }
    for (char** text : jobRecTexts(rec)) {
        freeField(text);
    }
    for (auto& list : jobRecTextLists(rec)) {
        freeTextList(list.first, list.second);
    }
    free(rec->reasonTb);
    rec->reasonTb = nullptr;
    rec->numReasons = 0;
    freeReasonInfo(rec->reasonInfo);
    rec->reasonInfo = nullptr;
    freeJRusageLists(&rec->runRusage);
    free(rec->loadSched);
    free(rec->loadStop);
    rec->loadSched = nullptr;
    rec->loadStop = nullptr;
    rec->numLoadIndex = 0;
    freeSubmitRec(&rec->submit);
    for (int i = 0; rec->rsrc != nullptr && i < rec->numRsrc; ++i) {
        freeJobInfoPairEntry(&rec->rsrc[i]);
    }
    free(rec->rsrc);
    rec->rsrc = nullptr;
    rec->numRsrc = 0;
    freeAllocRsrc_(&rec->ext.allocNumRsrc, &rec->ext.allocRsrc);
    if (rec->gpuData != nullptr) {
        freeGpuJobData(rec->gpuData);
        free(rec->gpuData);
        rec->gpuData = nullptr;
    }
    for (int i = 0; rec->attached != nullptr && i < rec->numAttached; ++i) {
        freeJobInfoListEntry(rec->attached[i]);
        free(rec->attached[i]);
    }
    free(rec->attached);
    rec->attached = nullptr;
    rec->numAttached = 0;
    freeHostRusage(&rec->numHostRusage, &rec->hostRusage);
    freeJobTimedLists(rec->timed);
    rec->timed = nullptr;
    freeTextNumbers(&rec->numTextNumber, &rec->textNumber);
    freeNamedSets(&rec->numNamedSets, &rec->namedSets);
    if (rec->est != nullptr) {
        free(rec->est->estJobAlloc);
        free(rec->est);
        rec->est = nullptr;
    }
    freeAllocHostInfo(&rec->allocHosts);
    freeDataFiles_(&rec->numDataFiles, &rec->dataFiles);
}
