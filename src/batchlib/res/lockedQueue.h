#pragma once

// A queue of data pointers whose every change is made under one recursive
// mutex. The queue owns its nodes; the entry destructor releases what a node's
// data points to when the node goes.

typedef int (*lockedQueueCompare_)(const void* key, const void* entry, int option);
typedef void (*lockedQueueDestructor_)(void* entry);

struct lockedQueueNode;
struct lockedQueue;

// An empty queue with a compare function (may be null) and an entry
// destructor (null: free). 0, or -1 with vyerrno 23 and *queue null.
int lockedQueueCreate(struct lockedQueue** queue, lockedQueueCompare_ compare,
                      lockedQueueDestructor_ destructor);

// Appends the entry at the tail: 0; -1 for a null queue, or with vyerrno 23
// when memory runs out.
int lockedQueueAppend(void* entry, struct lockedQueue* queue);

// The first node, in queue order, whose entry the compare function matches
// (compare(key, entry, option) == 0); null when none does or there is no
// compare function.
struct lockedQueueNode* lockedQueueFind(int option, const void* key, struct lockedQueue* queue);

// The entry a node holds.
void* lockedQueueNodeData(const struct lockedQueueNode* node);

// The entry of the index-th node (from 0), or null.
void* lockedQueueNth(int index, struct lockedQueue* queue);

// Hands every entry to the destructor, then frees the nodes and the queue.
void lockedQueueDestroy(struct lockedQueue* queue);
