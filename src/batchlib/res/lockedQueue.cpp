#include "batchlib/res/lockedQueue.h"

#include <pthread.h>

#include <cstdlib>

#include "batchlib/base/vyErrno.h"

struct lockedQueueNode {
    lockedQueueNode* next;
    lockedQueueNode* prev;
    void* data;
};

struct lockedQueue {
    lockedQueueNode head;
    pthread_mutex_t mutex;
    lockedQueueCompare_ compare;
    lockedQueueDestructor_ destructor;
};

namespace {

void freeEntry(void* entry) {
    free(entry);
}

class QueueLock {
  public:
    explicit QueueLock(lockedQueue* queue) : m_queue(queue) { pthread_mutex_lock(&queue->mutex); }
    ~QueueLock() { pthread_mutex_unlock(&m_queue->mutex); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

  private:
    lockedQueue* m_queue;
};

}  // namespace

int lockedQueueCreate(struct lockedQueue** queue, lockedQueueCompare_ compare,
                      lockedQueueDestructor_ destructor) {
    *queue = nullptr;
    auto* made = static_cast<lockedQueue*>(calloc(1, sizeof(lockedQueue)));
    if (made == nullptr) {
        vyerrno = 23;
        return -1;
    }
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&made->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    made->head.next = &made->head;
    made->head.prev = &made->head;
    made->compare = compare;
    made->destructor = destructor != nullptr ? destructor : freeEntry;
    *queue = made;
    return 0;
}

int lockedQueueAppend(void* entry, struct lockedQueue* queue) {
    if (queue == nullptr) {
        return -1;
    }
    auto* node = static_cast<lockedQueueNode*>(calloc(1, sizeof(lockedQueueNode)));
    if (node == nullptr) {
        vyerrno = 23;
        return -1;
    }
    node->data = entry;
    QueueLock lock(queue);
    node->next = &queue->head;
    node->prev = queue->head.prev;
    queue->head.prev->next = node;
    queue->head.prev = node;
    return 0;
}

struct lockedQueueNode* lockedQueueFind(int option, const void* key, struct lockedQueue* queue) {
    if (queue == nullptr || queue->compare == nullptr) {
        return nullptr;
    }
    QueueLock lock(queue);
    for (lockedQueueNode* node = queue->head.next; node != &queue->head; node = node->next) {
        if (queue->compare(key, node->data, option) == 0) {
            return node;
        }
    }
    return nullptr;
}

void* lockedQueueNodeData(const struct lockedQueueNode* node) {
    return node != nullptr ? node->data : nullptr;
}

void* lockedQueueNth(int index, struct lockedQueue* queue) {
    if (queue == nullptr || index < 0) {
        return nullptr;
    }
    QueueLock lock(queue);
    for (lockedQueueNode* node = queue->head.next; node != &queue->head; node = node->next) {
        if (index-- == 0) {
            return node->data;
        }
    }
    return nullptr;
}

void lockedQueueDestroy(struct lockedQueue* queue) {
    if (queue == nullptr) {
        return;
    }
    lockedQueueNode* node = queue->head.next;
    while (node != &queue->head) {
        lockedQueueNode* next = node->next;
        if (node->data != nullptr) {
            queue->destructor(node->data);
        }
        free(node);
        node = next;
    }
    pthread_mutex_destroy(&queue->mutex);
    free(queue);
}
