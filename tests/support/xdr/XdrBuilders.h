#pragma once

// Records built for the coder suite, the fuzz seeds and the benchmarks.

#include <cstdlib>
#include <string>
#include <vector>

#include "batchlib/xdr/affinityData.h"
#include "batchlib/comm/hostTopology.h"
#include "batchlib/comm/limRecords.h"
#include "batchlib/xdr/groupInfo.h"
#include "batchlib/xdr/guarPools.h"
#include "batchlib/xdr/hostEntry.h"
#include "batchlib/xdr/limitInfo.h"
#include "batchlib/xdr/queueInfo.h"
#include "batchlib/rsv/rsvRequests.h"
#include "batchlib/xdr/submitReq.h"
#include "batchlib/xdr/userInfo.h"

namespace wktest::xdr {

// A heap copy of the text, as records own their texts.
char* dupText(const std::string& text);
// A heap array of heap copies of the texts (one slot at the least).
char** dupTexts(const std::vector<std::string>& texts);
// A zero-filled heap array of count elements (one at the least).
template <typename T>
T* zeroed(int count) {
    return static_cast<T*>(calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
}
// A limit table of the shape: named columns, references of 0 to 2 names,
// values and two texts a row.
void buildLimitTable(struct Limit_RL_Table* table, int rows, int consCols, int rsrcCols);
// Runs the coder with the thread's stored header at the header's version,
// as a sender that stored its message header before encoding.
int withThreadVersion(XDR* xdrs, void* record, VYRHeader* hdr,
                      int (*code)(XDR*, void*, VYRHeader*));
// A text of n characters cycling through the letters.
std::string letters(size_t n, size_t start = 0);

// A host of the given shape below an initialised node: NUMA nodes with
// memory (2048.0 MB, 4096.0 MB, ...), each with sockets of cores of PUs
// numbered from 0 in order, a cache between socket and cores, and the
// in-use mark on every third PU.
void buildHost(xtreeNode* host, int numas, int socketsPerNuma, int coresPerSocket, int pusPerCore);
// A tree of about the given number of nodes, every node with an int, a float
// and a string attribute: the benchmarks' large topology.
void buildWideTree(xtreeNode* root, int nodes);

// A host entry: variant 0 has a known type, model 600 (sent as 128 to peers
// before version 18), a window, two resource words and, when asked, a tree;
// other variants the last type and model, no window and no resources.
void buildHostEntry(shortHInfo* entry, int variant, bool withTree, int nIndex);

// A reply of the given number of groups, each with members, administrators,
// two user shares and a text.
void buildGroupReply(groupInfoReply* reply, int groups);

// A submission request: variant 0 fills every field with distinct values
// (long texts past their bounds, transfers, value pairs, allocated hosts,
// data files), the others the short forms.
void buildSubmitReq(submitReq* req, int variant);
// An add request: variant 0 with hosts, every text and two parameters, the
// others empty texts and an empty parameter list.
void buildAddRsvRequest(addRsvRequest* req, int variant);

// A host's GPU data of the given number of slots, the one at nullSlot left
// null (-1: none): each GPU with its basic data but slot 3, with its state in
// the even slots, and pairs on slot 0 and on the host. Released with
// freeBuiltGpuHostData, which nulls the pointer.
gpuHostData* buildGpuHostData(int slots, int nullSlot);
void freeBuiltGpuHostData(gpuHostData** data);
// A batch host entry with its own buffers and per-index arrays for nIdx
// indices: variant 0 has networks, both texts, a topology and four GPU slots
// (slot 1 null); the others no networks, texts or topology and GPU data
// without GPUs, variant 2 with its name and text at their bounds.
void buildBatchHost(batchHostInfoEnt* host, int nIdx, int variant);
void freeBuiltBatchHost(batchHostInfoEnt* host);

// A pool with every field set (variant 0) or its edge values, named.
void buildPool(struct guaranteedResourcePoolEnt* pool, int variant, const std::string& name);

// A requirement of type c with the given number of hosts, the second host's
// name 61 characters long, host h with h + 1 tasks, task 0 with two
// subtasks, every unit three ids (0, its place, 65535). Released with
// releaseAffinityResReq, which leaves the record itself.
void buildAffinityResReq(struct affinityResReqData* resReq, int hosts);
void releaseAffinityResReq(struct affinityResReqData* resReq);

// A user reply of one entry per name, each in its own name buffer, with
// distinct figures by place; released with releaseBuiltUserReply.
void buildUserReply(userInfoReply* reply, const std::vector<std::string>& names);
void releaseBuiltUserReply(userInfoReply* reply);

// A queue entry with its own name buffers and threshold arrays for nIdx
// indices: full, every list and text set (the name at its 60 characters);
// otherwise empty texts, no lists and null parameter texts. A reply of such
// entries, the first one full or not, the others full. Released with
// releaseBuiltQueueEntry and releaseBuiltQueueReply.
void buildQueueEntry(batchQueueInfoEnt* queue, int index, int nIdx, bool full);
void buildQueueReply(queueInfoReply* reply, int queues, int nIdx, bool full);
void releaseBuiltQueueEntry(batchQueueInfoEnt* queue);
void releaseBuiltQueueReply(queueInfoReply* reply);

}  // namespace wktest::xdr
