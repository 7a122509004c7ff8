#include "batchlib/res/lockedQueue.h"

#include <pthread.h>

#include <cstdlib>

#include "batchlib/base/hashTable.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyErrno.h"

struct lockedQueueNode {
    lockedQueueNode* next;
    lockedQueueNode* prev;
    void* data;
    pthread_mutex_t* lock;
};

struct lockedQueue {
    lockedQueueNode* head;
    lockedQueueCompare_ compare;
    lockedQueueDestructor_ destructor;
};

namespace {

void freeEntry(void* entry) {
    free(entry);
}

// Holds a node's (the queue's) recursive lock for a scope.
class QueueLock {
  public:
    explicit QueueLock(pthread_mutex_t* mutex) : m_mutex(mutex) { pthread_mutex_lock(m_mutex); }
    ~QueueLock() { pthread_mutex_unlock(m_mutex); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

  private:
    pthread_mutex_t* m_mutex;
};

int createQueue(lockedQueue** queue, lockedQueueCompare_ compare,
                lockedQueueDestructor_ destructor) {
    *queue = nullptr;
    auto* made = static_cast<lockedQueue*>(calloc(1, sizeof(lockedQueue)));
    auto* head = static_cast<lockedQueueNode*>(calloc(1, sizeof(lockedQueueNode)));
    auto* mutex = static_cast<pthread_mutex_t*>(calloc(1, sizeof(pthread_mutex_t)));
    if (made == nullptr || head == nullptr || mutex == nullptr || thrMutexInit_(mutex) != 0) {
        free(made);
        free(head);
        free(mutex);
        vyerrno = 23;
        return -1;
    }
    head->next = head;
    head->prev = head;
    head->lock = mutex;
    made->head = head;
    made->compare = compare;
    made->destructor = destructor;
    *queue = made;
    return 0;
}

// Joins the node's neighbours; the caller holds the lock.
void detach(lockedQueueNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = nullptr;
    node->prev = nullptr;
    node->lock = nullptr;
}

// Links after `after`; the caller holds the lock.
void linkAfter(lockedQueueNode* node, lockedQueueNode* after, pthread_mutex_t* lock) {
    node->prev = after;
    node->next = after->next;
    node->lock = lock;
    after->next->prev = node;
    after->next = node;
}

int link(lockedQueueNode* node, lockedQueue* queue, bool atTail) {
    if (queue == nullptr || node == nullptr) {
        return -1;
    }
    if (queue->head == nullptr) {
        vyerrno = 2;
        return -1;
    }
    lockedQueueNode* head = queue->head;
    QueueLock guard(head->lock);
    linkAfter(node, atTail ? head->prev : head, head->lock);
    return 0;
}

int insert(void* entry, lockedQueue* queue, bool atTail) {
    if (queue == nullptr) {
        return -1;
    }
    if (queue->head == nullptr) {
        vyerrno = 2;
        return -1;
    }
    lockedQueueNode* node = lockedQueueNodeNew(entry);
    if (node == nullptr) {
        vyerrno = 23;
        return -1;
    }
    return link(node, queue, atTail);
}

}  // namespace

int lockedQueueCreate(struct lockedQueue** queue, lockedQueueCompare_ compare,
                      lockedQueueDestructor_ destructor) {
    return createQueue(queue, compare, destructor != nullptr ? destructor : freeEntry);
}

int lockedQueueCreateRaw(struct lockedQueue** queue, lockedQueueCompare_ compare,
                         lockedQueueDestructor_ destructor) {
    return createQueue(queue, compare, destructor);
}

struct lockedQueueNode* lockedQueueNodeNew(void* data) {
    auto* node = static_cast<lockedQueueNode*>(calloc(1, sizeof(lockedQueueNode)));
    if (node != nullptr) {
        node->data = data;
    }
    return node;
}

int lockedQueueNodeLinked(const struct lockedQueueNode* node) {
    return node != nullptr && node->lock != nullptr ? 1 : 0;
}

int lockedQueueAppend(void* entry, struct lockedQueue* queue) {
    return insert(entry, queue, true);
}

int lockedQueuePrepend(void* entry, struct lockedQueue* queue) {
    return insert(entry, queue, false);
}

int lockedQueueLinkTail(struct lockedQueueNode* node, struct lockedQueue* queue) {
    return link(node, queue, true);
}

int lockedQueueLinkHead(struct lockedQueueNode* node, struct lockedQueue* queue) {
    return link(node, queue, false);
}

void lockedQueueUnlink(struct lockedQueueNode* node) {
    if (node == nullptr || node->lock == nullptr) {
        return;
    }
    QueueLock guard(node->lock);
    detach(node);
}

struct lockedQueueNode* lockedQueuePopHead(struct lockedQueue* queue) {
    if (queue == nullptr || queue->head == nullptr) {
        return nullptr;
    }
    lockedQueueNode* head = queue->head;
    QueueLock guard(head->lock);
    lockedQueueNode* first = head->next;
    if (first == head) {
        return nullptr;
    }
    detach(first);
    return first;
}

int lockedQueuePop(struct lockedQueue* queue, void** data) {
    lockedQueueNode* node = lockedQueuePopHead(queue);
    if (node == nullptr) {
        return 0;
    }
    if (data != nullptr) {
        *data = node->data;
    }
    free(node);
    return 1;
}

void lockedQueueFreeNode(struct lockedQueueNode* node, struct lockedQueue* queue) {
    if (node == nullptr) {
        return;
    }
    lockedQueueUnlink(node);
    // The destructor runs without the lock: it may take locks of its own.
    if (queue != nullptr && queue->destructor != nullptr && node->data != nullptr) {
        queue->destructor(node->data);
    }
    free(node);
}

void lockedQueueClear(struct lockedQueue* queue) {
    if (queue == nullptr || queue->head == nullptr) {
        return;
    }
    lockedQueueNode* node = queue->head->next;
    while (node != queue->head) {
        lockedQueueNode* next = node->next;
        lockedQueueFreeNode(node, queue);
        node = next;
    }
}

void lockedQueueDestroy(struct lockedQueue* queue) {
    if (queue == nullptr) {
        return;
    }
    lockedQueueClear(queue);
    if (queue->head != nullptr) {
        pthread_mutex_destroy(queue->head->lock);
        free(queue->head->lock);
        free(queue->head);
    }
    free(queue);
}

void* lockedQueueNodeData(const struct lockedQueueNode* node) {
    return node != nullptr ? node->data : nullptr;
}

void* lockedQueueNth(int index, struct lockedQueue* queue) {
    if (queue == nullptr || queue->head == nullptr || index < 0) {
        return nullptr;
    }
    lockedQueueNode* head = queue->head;
    QueueLock guard(head->lock);
    for (lockedQueueNode* node = head->next; node != head; node = node->next) {
        if (index-- == 0) {
            return node->data;
        }
    }
    return nullptr;
}

struct lockedQueueNode* lockedQueueFind(int option, const void* key, struct lockedQueue* queue) {
    if (queue == nullptr || queue->head == nullptr || queue->compare == nullptr) {
        return nullptr;
    }
    lockedQueueNode* head = queue->head;
    QueueLock guard(head->lock);
    for (lockedQueueNode* node = head->next; node != head; node = node->next) {
        if (queue->compare(key, node->data, option) == 0) {
            return node;
        }
    }
    return nullptr;
}

struct lockedQueueNode* lockedQueueRemoveMatch(const void* key, struct lockedQueue* queue) {
    if (queue == nullptr || queue->head == nullptr || queue->compare == nullptr) {
        return nullptr;
    }
    lockedQueueNode* head = queue->head;
    QueueLock guard(head->lock);
    for (lockedQueueNode* node = head->next; node != head; node = node->next) {
        if (queue->compare(key, node->data, 0) == 0) {
            detach(node);
            return node;
        }
    }
    return nullptr;
}

void lockedQueueMoveIf(struct lockedQueue* dest, struct lockedQueue* source,
                       lockedQueueMoveFn_ callback) {
    if (dest == nullptr || source == nullptr || source->head == nullptr || callback == nullptr) {
        return;
    }
    // The accepted nodes wait in a chain of their own (through next, which
    // the unlink cleared) and go into the destination only once the source's
    // lock is let go: holding both would take two queue locks in the order of
    // the call, and a move the other way round in the opposite one.
    lockedQueueNode* accepted = nullptr;
    lockedQueueNode** last = &accepted;
    {
        lockedQueueNode* head = source->head;
        QueueLock guard(head->lock);
        lockedQueueNode* node = head->next;
        while (node != head) {
            lockedQueueNode* next = node->next;
            int answer = callback(node, dest);
            if (node->lock != nullptr) {
                lockedQueueUnlink(node);
            }
            if (answer == 0) {
                *last = node;
                last = &node->next;
            }
            node = next;
        }
    }
    while (accepted != nullptr) {
        lockedQueueNode* next = accepted->next;
        accepted->next = nullptr;
        (void)lockedQueueLinkTail(accepted, dest);
        accepted = next;
    }
}

void lockedQueueSort(struct lockedQueue* queue, int option) {
    if (queue == nullptr || queue->head == nullptr || queue->compare == nullptr) {
        return;
    }
    lockedQueueNode* head = queue->head;
    QueueLock guard(head->lock);
    // Insertion sort by relinking: stable, no allocation, and the queues here
    // hold a handful of entries.
    lockedQueueNode* node = head->next;
    while (node != head) {
        lockedQueueNode* next = node->next;
        lockedQueueNode* after = node->prev;
        while (after != head && queue->compare(after->data, node->data, option) > 0) {
            after = after->prev;
        }
        if (after != node->prev) {
            detach(node);
            linkAfter(node, after, head->lock);
        }
        node = next;
    }
}

void lockedQueueForEach(struct lockedQueue* queue, void (*fn)(void* entry, void* user),
                        void* user) {
    if (queue == nullptr || queue->head == nullptr || fn == nullptr) {
        return;
    }
    lockedQueueNode* head = queue->head;
    QueueLock guard(head->lock);
    for (lockedQueueNode* node = head->next; node != head; node = node->next) {
        fn(node->data, user);
    }
}

void h_destroyTab_(struct hTable** table) {
    if (table == nullptr || *table == nullptr) {
        return;
    }
    h_dropTab_(*table);
    free(*table);
    *table = nullptr;
}
