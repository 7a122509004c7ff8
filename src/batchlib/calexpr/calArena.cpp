/*
 * Records heap blocks in doubly linked lists whose links sit in a header before each block, so a
 * block can leave its list without a search. Allocation links a block in; freeing unlinks it
 * first, and dropping only unlinks. The list functions take no lock themselves: callers sharing a
 * list hold calExprLock_.
 */
#include "batchlib/calexpr/calArena.h"

#include "batchlib/base/strUtil.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

CalAllocRec_* calAllocHead = nullptr;
CalAllocRec_* timAllocHead = nullptr;
CalAllocRec_* idxAllocHead = nullptr;

namespace {

// The header in front of every block, padded so the block keeps the
// alignment malloc gives.
union BlockHeader {
    CalAllocRec_ rec;
    max_align_t align;
};

// Valid only for pointers that arenaAlloc_ returned.
BlockHeader* headerOf(void* block) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - sizeof(BlockHeader));
}

void unlink(CalAllocRec_* rec) {
    // A null head marks a block already dropped, which has no list to leave.
    if (rec->head == nullptr) {
        return;
    }
    if (rec->prev != nullptr) {
        rec->prev->next = rec->next;
    } else {
        *rec->head = rec->next;
    }
    if (rec->next != nullptr) {
        rec->next->prev = rec->prev;
    }
    rec->prev = rec->next = nullptr;
    rec->head = nullptr;
}

// A thread holding it may lock again, and must unlock as many times.
pthread_mutex_t g_exprLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

}  // namespace

void* arenaAlloc_(CalAllocRec_** head, size_t size) {
    auto* hdr = static_cast<BlockHeader*>(callocOrNull_(1, sizeof(BlockHeader) + size));
    if (hdr == nullptr) {
        return nullptr;
    }
    // The new block goes to the front; its prev stays null from the zeroed allocation.
    hdr->rec.head = head;
    hdr->rec.next = *head;
    if (*head != nullptr) {
        (*head)->prev = &hdr->rec;
    }
    *head = &hdr->rec;
    return reinterpret_cast<char*>(hdr) + sizeof(BlockHeader);
}

char* arenaStrdup_(CalAllocRec_** head, const char* text) {
    size_t n = strlen(text);
    auto* copy = static_cast<char*>(arenaAlloc_(head, n + 1));
    if (copy != nullptr) {
        memcpy(copy, text, n + 1);
    }
    return copy;
}

void arenaFree_(void* block) {
    if (block == nullptr) {
        return;
    }
    BlockHeader* hdr = headerOf(block);
    unlink(&hdr->rec);
    free(hdr);
}

void arenaFreeAll_(CalAllocRec_** head) {
    while (*head != nullptr) {
        CalAllocRec_* rec = *head;
        // Moves *head on, so it must come before the free.
        unlink(rec);
        free(reinterpret_cast<BlockHeader*>(rec));
    }
}

void arenaDrop_(CalAllocRec_** head) {
    while (*head != nullptr) {
        unlink(*head);
    }
}

void calExprLock_(void) {
    pthread_mutex_lock(&g_exprLock);
}

void calExprUnlock_(void) {
    pthread_mutex_unlock(&g_exprLock);
}
