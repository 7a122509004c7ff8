#include "batchlib/base/vyList.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyLog.h"

int listerrno = 0;

namespace {

vyListEntry* headOf(vyList* list) {
    return reinterpret_cast<vyListEntry*>(list);
}

const char* printName(const vyList* list) {
    return list == nullptr || list->name == nullptr || list->name[0] == '\0' ? "<NULL>"
                                                                             : list->name;
}

// The one report of a missing argument; the caller decides result and listerrno.
void nullArgument(const char* function, const char* argument) {
    vy_syslog(LOG_ERR, "%s: expected a non-null %s but got a null one", function, argument);
}

bool badArgument(const char* function, const char* argument) {
    nullArgument(function, argument);
    listerrno = LIST_ERR_BADARG;
    return true;
}

void notify(vyList* list, int type, vyListEntry* entry) {
    if (list->allowObservers && list->observers != nullptr && list->observers->numEnts > 0) {
        vyListEvent event{type, entry};
        listNotifyObservers(list, &event);
    }
}

// The walk order of the traversal flags: the start and the step.
vyListEntry* walkStart(vyList* list, int flags) {
    return (flags & LIST_TRAVERSE_BACKWARD) != 0 ? list->back : list->forw;
}

// Backward-only traversal (flag 2 without 1) steps towards the front from the
// back entry; flag 3 visits only the back entry.
template <typename Visit>
void walk(vyList* list, int flags, Visit visit) {
    vyListEntry* head = headOf(list);
    if ((flags & (LIST_TRAVERSE_FORWARD | LIST_TRAVERSE_BACKWARD)) ==
        (LIST_TRAVERSE_FORWARD | LIST_TRAVERSE_BACKWARD)) {
        if (list->back != head) {
            visit(list->back);
        }
        return;
    }
    int step = (flags & LIST_TRAVERSE_BACKWARD) != 0 ? 0 : LIST_TRAVERSE_FORWARD;
    for (vyListEntry* e = walkStart(list, flags); e != head;) {
        vyListEntry* next = step != 0 ? e->forw : e->back;
        if (!visit(e)) {
            return;
        }
        e = next;
    }
}

// A zeroed T and a copy of its name, or null (both freed) with listerrno
// set when memory runs out.
template <typename T>
T* newNamed(const char* fn, const char* name, char** copy) {
    auto* made = static_cast<T*>(calloc(1, sizeof(T)));
    *copy = made != nullptr ? putstr_(name) : nullptr;
    if (*copy == nullptr) {
        free(made);
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "calloc");
        listerrno = LIST_ERR_NOMEM;
        return nullptr;
    }
    return made;
}

template <typename T>
void freeNamed(T* made) {
    free(made->name);
    free(made);
}

// Moves the entries of the non-empty list2 into list1 after pred, leaving
// list2 empty.
void spliceAfter(vyList* list1, vyListEntry* pred, vyList* list2) {
    vyListEntry* first = list2->forw;
    vyListEntry* last = list2->back;
    vyListEntry* after = pred->forw;
    pred->forw = first;
    first->back = pred;
    last->forw = after;
    after->back = last;
    list1->numEnts += list2->numEnts;
    list2->numEnts = 0;
    list2->forw = headOf(list2);
    list2->back = headOf(list2);
    notify(list1, LIST_EVENT_ENTER, nullptr);
}

// The destroy call of a named object: a null one is reported, not freed.
template <typename T>
void destroyNamed(const char* fn, const char* argument, T* made) {
    if (made == nullptr) {
        nullArgument(fn, argument);
        return;
    }
    freeNamed(made);
}

}  // namespace

vyList* listCreate(const char* name) {
    char* copy = nullptr;
    auto* list = newNamed<vyList>("listCreate", name, &copy);
    if (list == nullptr) {
        return nullptr;
    }
    listInit_(list);
    list->name = copy;
    return list;
}

void listInit_(vyList* header) {
    if (header == nullptr) {
        return;
    }
    header->forw = headOf(header);
    header->back = headOf(header);
    header->name = nullptr;
    header->numEnts = 0;
    header->allowObservers = 0;
    header->observers = nullptr;
}

int listAllowObservers(vyList* list) {
    if (list == nullptr) {
        badArgument("listAllowObservers", "list");
        return -1;
    }
    if (list->allowObservers) {
        return 0;
    }
    list->observers = listCreate("Observer list");
    if (list->observers == nullptr) {
        listerrno = LIST_ERR_NOMEM;
        return -1;
    }
    list->allowObservers = 1;
    return 0;
}

void listDestroyAllEntries(vyList* list, void (*destroy)(vyListEntry*)) {
    if (list == nullptr) {
        nullArgument("listDestroyAllEntries", "list");
        return;
    }
    while (list->forw != headOf(list)) {
        vyListEntry* entry = list->forw;
        listRemoveEntry(list, entry);
        if (destroy != nullptr) {
            destroy(entry);
        } else {
            free(entry);
        }
    }
}

void listDestroy(vyList* list, void (*destroy)(vyListEntry*)) {
    if (list == nullptr) {
        nullArgument("listDestroy", "list");
        return;
    }
    listDestroyAllEntries(list, destroy);
    if (list->allowObservers && list->observers != nullptr) {
        listDestroy(list->observers, [](vyListEntry* observer) {
            listObserverDestroy(reinterpret_cast<vyListObserver*>(observer));
        });
    }
    freeNamed(list);
}

void listRemoveAllEntries(vyList* list) {
    if (list == nullptr) {
        nullArgument("listRemoveAllEntries", "list");
        return;
    }
    while (list->forw != headOf(list)) {
        listRemoveEntry(list, list->forw);
    }
}

vyListEntry* listGetFrontEntry(vyList* list) {
    if (list == nullptr) {
        badArgument("listGetFrontEntry", "list");
        return nullptr;
    }
    return list->forw == headOf(list) ? nullptr : list->forw;
}

vyListEntry* listGetBackEntry(vyList* list) {
    if (list == nullptr) {
        badArgument("listGetBackEntry", "list");
        return nullptr;
    }
    return list->back == headOf(list) ? nullptr : list->back;
}

vyListEntry* listSearchEntry(vyList* list, void* subject,
                             int (*equal)(vyListEntry* entry, void* subject, int hint), int hint) {
    if ((list == nullptr && badArgument("listSearchEntry", "list")) ||
        (subject == nullptr && badArgument("listSearchEntry", "subject")) ||
        (equal == nullptr && badArgument("listSearchEntry", "equal-op"))) {
        return nullptr;
    }
    for (vyListEntry* e = list->forw; e != headOf(list); e = e->forw) {
        if (equal(e, subject, hint) == 1) {
            return e;
        }
    }
    return nullptr;
}

void listProcessAllEntries(vyList* list, int (*proc)(vyListEntry* entry)) {
    static const char kFn[] = "listProcessAllEntries";
    if (list == nullptr) {
        nullArgument(kFn, "list");
        return;
    }
    if (proc == nullptr) {
        vy_syslog(LOG_WARNING, "%s: proc is NULL for list %s", kFn, printName(list));
        return;
    }
    if (list->forw == headOf(list)) {
        if (logclass & LC_TRACE) {
            vy_syslog(LOG_DEBUG, "%s: list %s has nothing.", kFn, printName(list));
        }
        return;
    }
    int processed = 0;
    for (vyListEntry* e = list->forw; e != headOf(list);) {
        vyListEntry* next = e->forw;
        if (proc(e) != 0) {
            break;
        }
        ++processed;
        e = next;
    }
    if (logclass & LC_TRACE) {
        vy_syslog(LOG_DEBUG, "%s: processed %d entries for list %s", kFn, processed,
                  printName(list));
    }
}

int listInsertEntryBefore(vyList* list, vyListEntry* successor, vyListEntry* entry) {
    static const char kFn[] = "listInsertEntryBefore";
    if ((list == nullptr && badArgument(kFn, "list")) ||
        (entry == nullptr && badArgument(kFn, "entry")) ||
        (successor == nullptr && badArgument(kFn, "successor"))) {
        return -1;
    }
    listLinkEntry_(successor, entry);
    list->numEnts++;
    notify(list, LIST_EVENT_ENTER, entry);
    return 0;
}

int listInsertEntryAtBack(vyList* list, vyListEntry* entry) {
    if (list == nullptr) {
        badArgument("listInsertEntryAtBack", "list");
        return -1;
    }
    return listInsertEntryBefore(list, headOf(list), entry);
}

int listInsertEntryAtFront(vyList* list, vyListEntry* entry) {
    if (list == nullptr) {
        badArgument("listInsertEntryAtFront", "list");
        return -1;
    }
    return listInsertEntryBefore(list, list->forw, entry);
}

int listInsertEntryAfter(vyList* list, vyListEntry* pred, vyListEntry* entry) {
    if ((list == nullptr && badArgument("listInsertEntryAfter", "list")) ||
        (pred == nullptr && badArgument("listInsertEntryAfter", "pred"))) {
        return -1;
    }
    return listInsertEntryBefore(list, pred->forw, entry);
}

void listRemoveEntry(vyList* list, vyListEntry* entry) {
    if (list == nullptr || entry == nullptr) {
        nullArgument("listRemoveEntry", list == nullptr ? "list" : "entry");
        return;
    }
    if (entry->forw == nullptr || entry->back == nullptr) {
        return;
    }
    listUnlinkEntry_(entry);
    list->numEnts--;
    notify(list, LIST_EVENT_LEAVE, entry);
}

void listInsertListAfter(vyList* list1, vyListEntry* pred, vyList* list2) {
    static const char kFn[] = "listInsertListAfter";
    if (list1 == nullptr) {
        nullArgument(kFn, "list1");
        return;
    }
    if (list2 == nullptr) {
        nullArgument(kFn, "list2");
        return;
    }
    if (pred == nullptr) {
        nullArgument(kFn, "pred");
        return;
    }
    if (list2->numEnts == 0 || list2->forw == headOf(list2)) {
        return;
    }
    if (list1->forw == headOf(list1)) {
        nullArgument(kFn, "list1 empty");
        return;
    }
    spliceAfter(list1, pred, list2);
    notify(list2, LIST_EVENT_LEAVE, nullptr);
}

void listInsertListAtBack(vyList* list1, vyList* list2) {
    if (list1 == nullptr || list2 == nullptr) {
        nullArgument("listInsertListAtBack", list1 == nullptr ? "list1" : "list2");
        return;
    }
    if (list2->forw == headOf(list2)) {
        return;
    }
    spliceAfter(list1, list1->back, list2);
}

int listSort(vyList* list, int (*compare)(const void*, const void*)) {
    if (list == nullptr || compare == nullptr) {
        return -1;
    }
    if (list->numEnts <= 0) {
        return 0;
    }
    auto** entries = static_cast<vyListEntry**>(
        malloc(sizeof(vyListEntry*) * static_cast<size_t>(list->numEnts)));
    if (entries == nullptr) {
        return -1;
    }
    int n = 0;
    for (vyListEntry* e = list->forw; e != headOf(list) && n < list->numEnts; e = e->forw) {
        entries[n++] = e;
    }
    qsort(entries, static_cast<size_t>(n), sizeof(vyListEntry*), compare);
    listRemoveAllEntries(list);
    for (int i = 0; i < n; ++i) {
        listInsertEntryAtBack(list, entries[i]);
    }
    free(entries);
    return 0;
}

vyListIterator* listIteratorCreate(const char* name) {
    char* copy = nullptr;
    auto* iter = newNamed<vyListIterator>("listIteratorCreate", name, &copy);
    if (iter == nullptr) {
        return nullptr;
    }
    iter->name = copy;
    return iter;
}

void listIteratorDestroy(vyListIterator* iter) {
    destroyNamed("listIteratorDestroy", "iterator", iter);
}

int listIteratorAttach(vyListIterator* iter, vyList* list) {
    if ((iter == nullptr && badArgument("listIteratorAttach", "iterator")) ||
        (list == nullptr && badArgument("listIteratorAttach", "list"))) {
        return -1;
    }
    iter->list = list;
    iter->curEnt = list->forw;
    return 0;
}

void listIteratorDetach(vyListIterator* iter) {
    if (iter == nullptr) {
        nullArgument("listIteratorDetach", "iterator");
        return;
    }
    iter->list = nullptr;
    iter->curEnt = nullptr;
}

vyList* listIteratorGetSubjectList(vyListIterator* iter) {
    if (iter == nullptr) {
        badArgument("listIteratorGetSubjectList", "iterator");
        return nullptr;
    }
    return iter->list;
}

vyListEntry* listIteratorGetCurEntry(vyListIterator* iter) {
    if (iter == nullptr) {
        badArgument("listIteratorGetCurEntry", "iterator");
        return nullptr;
    }
    return iter->curEnt == headOf(iter->list) ? nullptr : iter->curEnt;
}

int listIteratorSetCurEntry(vyListIterator* iter, vyListEntry* entry, int check) {
    static const char kFn[] = "listIteratorSetCurEntry";
    if ((iter == nullptr && badArgument(kFn, "iterator")) ||
        (entry == nullptr && badArgument(kFn, "entry"))) {
        return -1;
    }
    if (check != 0) {
        bool found = false;
        if (iter->list != nullptr) {
            for (vyListEntry* e = iter->list->forw; e != headOf(iter->list); e = e->forw) {
                if (e == entry) {
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            vy_syslog(LOG_ERR, "%s: failed to find the entry in list: %s", kFn,
                      printName(iter->list));
            listerrno = LIST_ERR_BADARG;
            return -1;
        }
    }
    iter->curEnt = entry;
    return 0;
}

namespace {

// One step of an iterator, forward or backward; the new entry, null at the head.
vyListEntry* iteratorStep(vyListIterator* iter, vyListEntry** out, bool forward,
                          const char* function) {
    vyListEntry* current = nullptr;
    if (iter == nullptr) {
        badArgument(function, "iterator");
    } else {
        iter->curEnt = forward ? iter->curEnt->forw : iter->curEnt->back;
        current = iter->curEnt == headOf(iter->list) ? nullptr : iter->curEnt;
    }
    if (out != nullptr) {
        *out = current;
    }
    return current;
}

}  // namespace

vyListEntry* listIteratorNext(vyListIterator* iter, vyListEntry** out) {
    return iteratorStep(iter, out, true, "listIteratorNext");
}

vyListEntry* listIteratorPrev(vyListIterator* iter, vyListEntry** out) {
    return iteratorStep(iter, out, false, "listIteratorPrev");
}

int listIteratorIsEndOfList(vyListIterator* iter) {
    if (iter == nullptr) {
        badArgument("listIteratorIsEndOfList", "iterator");
        return 1;
    }
    return iter->curEnt == headOf(iter->list) ? 1 : 0;
}

void list2Vector(vyList* list, int flags, void* vector,
                 void (*setter)(void* vector, int index, vyListEntry* entry)) {
    if ((list == nullptr && badArgument("list2Vector", "list")) ||
        (vector == nullptr && badArgument("list2Vector", "vector"))) {
        return;
    }
    int index = 0;
    walk(list, flags, [&](vyListEntry* e) {
        if (setter != nullptr) {
            setter(vector, index, e);
        } else {
            static_cast<vyListEntry**>(vector)[index] = e;
        }
        ++index;
        return true;
    });
}

void listDisplay(vyList* list, int flags, void (*display)(vyListEntry* entry, void* arg),
                 void* arg) {
    if (list == nullptr || display == nullptr) {
        nullArgument("listDisplay", list == nullptr ? "list" : "displayFunc");
        return;
    }
    walk(list, flags, [&](vyListEntry* e) {
        display(e, arg);
        return true;
    });
}

void listCat(vyList* list, int flags, char* buffer, int size,
             char* (*catFunc)(vyListEntry* entry, void* arg), void* arg) {
    static const char kFn[] = "listCat";
    if (list == nullptr || catFunc == nullptr) {
        nullArgument(kFn, list == nullptr ? "list" : "catFunc");
        return;
    }
    if (buffer == nullptr || size < 1) {
        return;
    }
    buffer[0] = '\0';
    size_t used = 0;
    walk(list, flags, [&](vyListEntry* e) {
        const char* text = catFunc(e, arg);
        if (text == nullptr) {
            vy_syslog(LOG_ERR, "%s: catFunc returned NULL string", kFn);
            return true;
        }
        size_t length = strlen(text);
        if (used + length > static_cast<size_t>(size) - 1) {
            vy_syslog(LOG_ERR, "%s: the provided buffer is not big enough", kFn);
            return false;
        }
        memcpy(buffer + used, text, length + 1);
        used += length;
        return true;
    });
}

namespace {

// A copy of the list under the same name, its entries made by copyEntry in
// order; a null entry (copyEntry logs why) drops the copy with destroy, as a
// partial copy would pass for the whole list.
template <typename CopyEntry>
vyList* copyList(const char* fn, vyList* list, CopyEntry copyEntry,
                 void (*destroy)(vyListEntry* entry)) {
    if (list == nullptr) {
        vy_syslog(LOG_ERR, "%s: expect a non-NULL list but get a NULL one", fn);
        listerrno = LIST_ERR_BADARG;
        return nullptr;
    }
    vyList* copy = listCreate(list->name);
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %s.", fn, "listCreate", listStrError(listerrno));
        return nullptr;
    }
    for (vyListEntry* e = list->forw; e != headOf(list); e = e->forw) {
        vyListEntry* entry = copyEntry(e);
        if (entry == nullptr) {
            listDestroy(copy, destroy);
            return nullptr;
        }
        listInsertEntryAtBack(copy, entry);
    }
    return copy;
}

}  // namespace

vyList* listDup(vyList* list, int size) {
    static const char kFn[] = "listDup";
    size_t bytes = size < static_cast<int>(sizeof(vyListEntry)) ? sizeof(vyListEntry)
                                                                : static_cast<size_t>(size);
    return copyList(
        kFn, list,
        [&](vyListEntry* e) {
            auto* entry = static_cast<vyListEntry*>(calloc(1, bytes));
            if (entry == nullptr) {
                vy_syslog(LOG_ERR, "%s: %s() failed, %m.", kFn, "calloc");
                listerrno = LIST_ERR_NOMEM;
                return entry;
            }
            memcpy(entry, e, bytes);
            return entry;
        },
        nullptr);
}

vyList* listDup_Custom(vyList* list, vyListEntry* (*dup)(vyListEntry* entry),
                       void (*destroy)(vyListEntry* entry)) {
    return copyList(
        "listDup_Custom", list,
        [&](vyListEntry* e) {
            vyListEntry* entry = dup(e);
            if (entry == nullptr) {
                vy_syslog(LOG_ERR, "No enough memory.\n");
            }
            return entry;
        },
        destroy);
}

void listDump(vyList* list) {
    static const char kFn[] = "listDump";
    if (list == nullptr || (logclass & LC_TRACE) == 0) {
        return;
    }
    vy_syslog(LOG_DEBUG, "%s: Attaching iterator to the list <%s> numEnts=%d", kFn, printName(list),
              list->numEnts);
    for (vyListEntry* e = list->forw; e != headOf(list); e = e->forw) {
        vy_syslog(LOG_DEBUG, "%s: Entry=<%p> is in list=<%s>", kFn, static_cast<void*>(e),
                  printName(list));
    }
}

vyListObserver* listObserverCreate(const char* name, void* arg, vyListSelector select, ...) {
    static const char kFn[] = "listObserverCreate";
    char* copy = nullptr;
    auto* observer = newNamed<vyListObserver>(kFn, name, &copy);
    if (observer == nullptr) {
        return nullptr;
    }
    observer->name = copy;
    observer->arg = arg;
    observer->select = select;
    va_list pairs;
    va_start(pairs, select);
    for (;;) {
        int kind = va_arg(pairs, int);
        if (kind == LIST_EVENT_NULL) {
            break;
        }
        vyListHandler handler = va_arg(pairs, vyListHandler);
        if (kind == LIST_EVENT_ENTER) {
            observer->enter = handler;
        } else if (kind == LIST_EVENT_LEAVE) {
            observer->leave = handler;
        } else {
            va_end(pairs);
            vy_syslog(LOG_ERR, "%s: invalid event ID (%d) from the invoker", kFn, kind);
            listerrno = LIST_ERR_BADARG;
            listObserverFree_(observer);
            return nullptr;
        }
    }
    va_end(pairs);
    return observer;
}

void listObserverFree_(vyListObserver* observer) {
    if (observer == nullptr) {
        return;
    }
    freeNamed(observer);
}

void listObserverDestroy(vyListObserver* observer) {
    destroyNamed("listObserverDestroy", "observer", observer);
}

int listObserverAttach(vyListObserver* observer, vyList* list) {
    static const char kFn[] = "listObserverAttach";
    if ((list == nullptr && badArgument(kFn, "list")) ||
        (observer == nullptr && badArgument(kFn, "observer"))) {
        return -1;
    }
    if (!list->allowObservers || list->observers == nullptr) {
        vy_syslog(LOG_ERR, "%s: list does not accept observers: \"%s\"", kFn, printName(list));
        listerrno = LIST_ERR_PERMISSION;
        return -1;
    }
    if (listInsertEntryAtBack(list->observers, reinterpret_cast<vyListEntry*>(observer)) < 0) {
        return -1;
    }
    observer->list = list;
    return 0;
}

void listObserverDetach(vyListObserver* observer, vyList* list) {
    if (observer == nullptr || list == nullptr) {
        nullArgument("listObserverDetach", observer == nullptr ? "observer" : "list");
        return;
    }
    if (observer->list != nullptr && observer->list->observers != nullptr) {
        listRemoveEntry(observer->list->observers, reinterpret_cast<vyListEntry*>(observer));
    }
    observer->list = nullptr;
}

int listNotifyObservers(vyList* list, vyListEvent* event) {
    static const char kFn[] = "listNotifyObservers";
    if ((list == nullptr && badArgument(kFn, "list")) ||
        (event == nullptr && badArgument(kFn, "event"))) {
        return -1;
    }
    if (list->observers == nullptr) {
        return 0;
    }
    vyList* observers = list->observers;
    for (vyListEntry* e = observers->forw; e != headOf(observers);) {
        vyListEntry* next = e->forw;
        auto* observer = reinterpret_cast<vyListObserver*>(e);
        if (logclass & LC_TRACE) {
            vy_syslog(LOG_DEBUG3, "%s: Notifying observer \"%s\" of the event <%d>", kFn,
                      observer->name, event->type);
        }
        if (observer->select == nullptr || observer->select(observer->arg, event) != 0) {
            if (event->type == LIST_EVENT_ENTER) {
                if (observer->enter != nullptr) {
                    observer->enter(list, observer->arg, event);
                }
            } else if (event->type == LIST_EVENT_LEAVE) {
                if (observer->leave != nullptr) {
                    observer->leave(list, observer->arg, event);
                }
            } else {
                vy_syslog(LOG_ERR, "%s: invalide event type (%d)", kFn, event->type);
                listerrno = LIST_ERR_BADARG;
                return -1;
            }
        }
        e = next;
    }
    return 0;
}

const char* listStrError(int number) {
    static const char* const kTexts[] = {"No Error", "Bad arguments", "Memory allocation failed",
                                         "Permission denied for attaching observers",
                                         "Last Error (no error)"};
    thread_local char unknown[64];
    if (number >= 0 && number <= LIST_ERR_LAST) {
        return kTexts[number];
    }
    snprintf(unknown, sizeof unknown, "Unknown error number %d", number);
    return unknown;
}

void listPerror(const char* text) {
    if (text != nullptr) {
        fprintf(stderr, "%s: ", text);
    }
    fprintf(stderr, "%s\n", listStrError(listerrno));
}

void listLinkEntry_(vyListEntry* node, vyListEntry* newNode) {
    ringLinkBefore_(node, newNode);
}

void listUnlinkEntry_(vyListEntry* node) {
    ringUnlink_(node);
}

vyListHead_* listHeadCreate_(void) {
    auto* head = static_cast<vyListHead_*>(malloc(sizeof(vyListHead_)));
    if (head == nullptr) {
        return nullptr;
    }
    head->forw = reinterpret_cast<vyListEntry*>(head);
    head->back = reinterpret_cast<vyListEntry*>(head);
    head->count = 0;
    return head;
}
