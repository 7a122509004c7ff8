#pragma once

// Named, circular, doubly linked lists of caller records. A record enters a
// list when its first two fields are the forward and the backward link; the
// list never allocates entries (but for listDup's copies) and frees them only
// when destroyed. Observers attached to a list hear every entry enter and
// leave. Errors go to the process-wide listerrno, not to vyerrno.

#include <stddef.h>

// The first two fields of every entry.
typedef struct vyListEntry {
    struct vyListEntry* forw;
    struct vyListEntry* back;
} vyListEntry;

typedef struct vyList {
    vyListEntry* forw;  // the first entry, or the head itself when empty
    vyListEntry* back;  // the last entry, or the head itself when empty
    char* name;
    int numEnts;
    int allowObservers;
    struct vyList* observers;  // a list of vyListObserver, once allowed
} vyList;

typedef struct vyListIterator {
    char* name;
    vyList* list;
    vyListEntry* curEnt;  // the head means "past the end"
} vyListIterator;

enum { LIST_EVENT_ENTER = 0, LIST_EVENT_LEAVE = 1, LIST_EVENT_NULL = 2 };
enum { LIST_TRAVERSE_FORWARD = 1, LIST_TRAVERSE_BACKWARD = 2 };
enum {
    LIST_ERR_NOERR = 0,
    LIST_ERR_BADARG = 1,
    LIST_ERR_NOMEM = 2,
    LIST_ERR_PERMISSION = 3,
    LIST_ERR_LAST = 4
};

typedef struct vyListEvent {
    int type;
    vyListEntry* entry;  // null when a whole list moved
} vyListEvent;

typedef int (*vyListSelector)(void* arg, vyListEvent* event);
typedef int (*vyListHandler)(vyList* list, void* arg, vyListEvent* event);

typedef struct vyListObserver {
    vyListEntry* forw;
    vyListEntry* back;
    char* name;
    vyList* list;
    void* arg;
    vyListSelector select;
    vyListHandler enter;
    vyListHandler leave;
} vyListObserver;

extern int listerrno;

vyList* listCreate(const char* name);
void listInit_(vyList* header);
int listAllowObservers(vyList* list);
void listDestroy(vyList* list, void (*destroy)(vyListEntry*));
void listDestroyAllEntries(vyList* list, void (*destroy)(vyListEntry*));
void listRemoveAllEntries(vyList* list);

vyListEntry* listGetFrontEntry(vyList* list);
vyListEntry* listGetBackEntry(vyList* list);
vyListEntry* listSearchEntry(vyList* list, void* subject,
                             int (*equal)(vyListEntry* entry, void* subject, int hint), int hint);
void listProcessAllEntries(vyList* list, int (*proc)(vyListEntry* entry));

int listInsertEntryBefore(vyList* list, vyListEntry* successor, vyListEntry* entry);
int listInsertEntryAtBack(vyList* list, vyListEntry* entry);
int listInsertEntryAtFront(vyList* list, vyListEntry* entry);
int listInsertEntryAfter(vyList* list, vyListEntry* pred, vyListEntry* entry);
void listRemoveEntry(vyList* list, vyListEntry* entry);
void listInsertListAfter(vyList* list1, vyListEntry* pred, vyList* list2);
void listInsertListAtBack(vyList* list1, vyList* list2);
// Moves every entry of the second list, in order, to the back of the first;
// the second is left empty.
inline void listAppendList(vyList* list, vyList* other) {
    listInsertListAtBack(list, other);
}
int listSort(vyList* list, int (*compare)(const void*, const void*));

vyListIterator* listIteratorCreate(const char* name);
void listIteratorDestroy(vyListIterator* iter);
int listIteratorAttach(vyListIterator* iter, vyList* list);
void listIteratorDetach(vyListIterator* iter);
vyList* listIteratorGetSubjectList(vyListIterator* iter);
vyListEntry* listIteratorGetCurEntry(vyListIterator* iter);
int listIteratorSetCurEntry(vyListIterator* iter, vyListEntry* entry, int check);
vyListEntry* listIteratorNext(vyListIterator* iter, vyListEntry** out);
vyListEntry* listIteratorPrev(vyListIterator* iter, vyListEntry** out);
int listIteratorIsEndOfList(vyListIterator* iter);

void list2Vector(vyList* list, int flags, void* vector,
                 void (*setter)(void* vector, int index, vyListEntry* entry));
void listDisplay(vyList* list, int flags, void (*display)(vyListEntry* entry, void* arg),
                 void* arg);
void listCat(vyList* list, int flags, char* buffer, int size,
             char* (*catFunc)(vyListEntry* entry, void* arg), void* arg);
vyList* listDup(vyList* list, int size);
vyList* listDup_Custom(vyList* list, vyListEntry* (*dup)(vyListEntry* entry),
                       void (*destroy)(vyListEntry* entry));
void listDump(vyList* list);

// The variable arguments are pairs of an event kind and a vyListHandler, ended
// by LIST_EVENT_NULL.
vyListObserver* listObserverCreate(const char* name, void* arg, vyListSelector select, ...);
void listObserverDestroy(vyListObserver* observer);
void listObserverFree_(vyListObserver* observer);
int listObserverAttach(vyListObserver* observer, vyList* list);
void listObserverDetach(vyListObserver* observer, vyList* list);
int listNotifyObservers(vyList* list, vyListEvent* event);

const char* listStrError(int number);
void listPerror(const char* text);

// Bare chain primitives: no name, no count, no events.
void listLinkEntry_(vyListEntry* node, vyListEntry* newNode);
void listUnlinkEntry_(vyListEntry* node);
// The same for any record of the library whose first two fields are its
// forward and backward links: newNode goes just before node.
template <class Node>
inline void ringLinkBefore_(Node* node, Node* newNode) {
    newNode->forw = node;
    newNode->back = node->back;
    node->back->forw = newNode;
    node->back = newNode;
}
template <class Node>
inline void ringUnlink_(Node* node) {
    node->back->forw = node->forw;
    node->forw->back = node->back;
}
// A head of two links and a count, pointing at itself; null when out of memory.
typedef struct vyListHead_ {
    vyListEntry* forw;
    vyListEntry* back;
    int count;
} vyListHead_;
vyListHead_* listHeadCreate_(void);
