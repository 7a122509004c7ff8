#pragma once

// A circular queue of data pointers whose every change is made under one
// recursive mutex that all its linked nodes share. The queue owns its nodes;
// the entry destructor releases what a node's data points to when the node
// is freed.

struct hTable;

typedef int (*lockedQueueCompare_)(const void* key, const void* entry, int option);
typedef void (*lockedQueueDestructor_)(void* entry);

struct lockedQueueNode;
struct lockedQueue;

// An empty queue with a compare function (may be null) and an entry
// destructor (null: free). 0, or -1 with vyerrno 23 and *queue null.
int lockedQueueCreate(struct lockedQueue** queue, lockedQueueCompare_ compare,
                      lockedQueueDestructor_ destructor);
// The same, but a null destructor stays null: freed nodes leave their data alone.
int lockedQueueCreateRaw(struct lockedQueue** queue, lockedQueueCompare_ compare,
                         lockedQueueDestructor_ destructor);

// Appends (prepends) the entry: 0; -1 for a null queue, with vyerrno 23 when
// memory runs out, with vyerrno 2 for a queue without head.
int lockedQueueAppend(void* entry, struct lockedQueue* queue);
int lockedQueuePrepend(void* entry, struct lockedQueue* queue);

// Links an unlinked node at the back (front): 0, or -1 (vyerrno 2 without head).
int lockedQueueLinkTail(struct lockedQueueNode* node, struct lockedQueue* queue);
int lockedQueueLinkHead(struct lockedQueueNode* node, struct lockedQueue* queue);
// Takes a linked node out of its queue and clears its links and lock.
void lockedQueueUnlink(struct lockedQueueNode* node);

// The first node, taken out of the queue; null when empty or absent.
struct lockedQueueNode* lockedQueuePopHead(struct lockedQueue* queue);
// 1 with the first entry's data in *data (its node freed), 0 when empty.
int lockedQueuePop(struct lockedQueue* queue, void** data);

// Unlinks the node when linked, hands its data to the queue's destructor and
// frees the node.
void lockedQueueFreeNode(struct lockedQueueNode* node, struct lockedQueue* queue);
// Frees every node; nothing for a null queue.
void lockedQueueClear(struct lockedQueue* queue);
// Clears the queue, then frees the lock, the head and the handle.
void lockedQueueDestroy(struct lockedQueue* queue);

// The entry of the index-th node (from 0), or null.
void* lockedQueueNth(int index, struct lockedQueue* queue);
// The first node whose entry the compare function matches
// (compare(key, entry, option) == 0); null when none does or there is no
// compare function.
struct lockedQueueNode* lockedQueueFind(int option, const void* key, struct lockedQueue* queue);
// The first matching node (option 0), taken out and detached; or null.
struct lockedQueueNode* lockedQueueRemoveMatch(const void* key, struct lockedQueue* queue);
// Walks the source: each node goes to the callback with the destination; on 0
// it moves to the destination's back, otherwise it is only unlinked and left
// to the callback's owner.
typedef int (*lockedQueueMoveFn_)(struct lockedQueueNode* node, struct lockedQueue* dest);
void lockedQueueMoveIf(struct lockedQueue* dest, struct lockedQueue* source,
                       lockedQueueMoveFn_ callback);
// Orders the entries with the compare function (compare(a, b, option) > 0:
// a belongs after b); stable.
void lockedQueueSort(struct lockedQueue* queue, int option);
// Calls fn(entry, user) for every entry, front to back.
void lockedQueueForEach(struct lockedQueue* queue, void (*fn)(void* entry, void* user), void* user);

// The entry a node holds.
void* lockedQueueNodeData(const struct lockedQueueNode* node);
// A node made outside a queue (data set, not linked); freed by lockedQueueFreeNode.
struct lockedQueueNode* lockedQueueNodeNew(void* data);
// Whether the node is linked into a queue.
int lockedQueueNodeLinked(const struct lockedQueueNode* node);

// Frees a hash table's entries and values, then the table, and empties the reference.
void h_destroyTab_(struct hTable** table);
