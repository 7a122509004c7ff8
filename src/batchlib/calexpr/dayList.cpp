// Sorted day lists: the currency of every calendar evaluation.
#include <cstdlib>

#include "batchlib/calexpr/calExpr.h"
#include "batchlib/calexpr/dayKey.h"

namespace {

// Returns null when memory runs out and leaves calerrno to the caller.
DayList* newNode(int64_t day, DayList* next) {
    auto* node = static_cast<DayList*>(malloc(sizeof(DayList)));
    if (node != nullptr) {
        node->day = day;
        node->next = next;
    }
    return node;
}

// Appends at a tail pointer; false (and nothing appended) when memory runs out.
bool append(DayList**& tail, int64_t day) {
    DayList* node = newNode(day, nullptr);
    if (node == nullptr) {
        return false;
    }
    *tail = node;
    // The tail is a reference, so this moves the caller's pointer and the next append needs no
    // walk.
    tail = &node->next;
    return true;
}

// Gives up the part already built, so that a shortened list is not taken for the full result.
DayList* outOfMemory(DayList* built) {
    dayListFree(built);
    calerrno = CAL_ERR_MEMORY;
    return nullptr;
}

}  // namespace

void dayListFree(DayList* list) {
    while (list != nullptr) {
        DayList* next = list->next;
        free(list);
        list = next;
    }
}

// Merges two ascending lists by relinking their nodes, so it allocates nothing and cannot run out
// of memory. Both arguments are used up and must be separate lists. 1, 3 and 1, 2 give 1, 2, 3.
DayList* dayListUnion(DayList* a, DayList* b) {
    DayList* head = nullptr;
    DayList** tail = &head;
    while (a != nullptr && b != nullptr) {
        // A day both give is listed once: a calendar is a set of days.
        if (a->day == b->day) {
            // b's copy goes and a stays where it is, to be compared with b's next day.
            DayList* twin = b;
            b = b->next;
            free(twin);
            continue;
        }
        // Points at whichever list head has the earlier day, so one piece of code takes the node
        // from either list.
        DayList** from = a->day < b->day ? &a : &b;
        DayList* node = *from;
        *from = node->next;
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
    }
    *tail = a != nullptr ? a : b;
    return head;
}

namespace {

// The days of a that b also gives (keepShared) or does not give; a's nodes
// are kept or freed, b is freed.
DayList* filterDays(DayList* a, DayList* b, bool keepShared) {
    DayList* head = nullptr;
    DayList** tail = &head;
    // Both lists ascend, so this position in b moves forward and is not reset. b is freed after
    // the loop because the position points into it.
    DayList* bi = b;
    while (a != nullptr) {
        DayList* node = a;
        a = a->next;
        while (bi != nullptr && bi->day < node->day) {
            bi = bi->next;
        }
        bool shared = bi != nullptr && bi->day == node->day;
        if (shared) {
            bi = bi->next;
        }
        // With a as 1, 2, 3 and b as 2, 3, 4, intersecting keeps 2 and 3 and subtracting keeps 1.
        if (shared == keepShared) {
            node->next = nullptr;
            *tail = node;
            tail = &node->next;
        } else {
            free(node);
        }
    }
    dayListFree(b);
    return head;
}

}  // namespace

DayList* dayListIntersect(DayList* a, DayList* b) {
    return filterDays(a, b, true);
}

DayList* dayListSubtract(DayList* a, DayList* b) {
    return filterDays(a, b, false);
}

// The caller must go on with the returned head, since an early day becomes the new first node. A
// day already listed changes nothing. Without memory the list comes back unchanged and calerrno is
// set.
DayList* dayListInsert(int64_t day, DayList* list) {
    // Walking the links rather than the nodes makes an insertion at the head no special case.
    DayList** at = &list;
    while (*at != nullptr && (*at)->day < day) {
        at = &(*at)->next;
    }
    if (*at != nullptr && (*at)->day == day) {
        return list;
    }
    DayList* node = newNode(day, *at);
    if (node == nullptr) {
        calerrno = CAL_ERR_MEMORY;
        return list;
    }
    *at = node;
    return list;
}

DayList* dayListRemove(int64_t day, DayList* list) {
    for (DayList** at = &list; *at != nullptr; at = &(*at)->next) {
        if ((*at)->day == day) {
            DayList* gone = *at;
            *at = gone->next;
            free(gone);
            // The loop must end here: after the last node is removed *at is null, and the loop's
            // step would read through it.
            break;
        }
    }
    return list;
}

int dayListContains(int64_t day, const DayList* list) {
    for (; list != nullptr; list = list->next) {
        if (list->day == day) {
            return 1;
        }
    }
    return 0;
}

// Keeps the days from from to to, both included, and frees the others. When to lies before from,
// the whole list is freed and the result is empty.
DayList* dayListClip(int64_t from, int64_t to, DayList* list) {
    DayList* head = nullptr;
    DayList** tail = &head;
    while (list != nullptr) {
        DayList* node = list;
        list = list->next;
        if (to >= from && node->day >= from && node->day <= to) {
            node->next = nullptr;
            *tail = node;
            tail = &node->next;
        } else {
            free(node);
        }
    }
    return head;
}

// Counts from 1. A position below 1 or past the end gives 0, the key for no day.
int64_t dayListNth(int i, const DayList* list) {
    if (i < 1) {
        return 0;
    }
    for (int at = 1; list != nullptr; list = list->next, ++at) {
        if (at == i) {
            return list->day;
        }
    }
    return 0;
}

int dayListLength(const DayList* list) {
    int n = 0;
    for (; list != nullptr; list = list->next) {
        ++n;
    }
    return n;
}

// Copies in the order given, without sorting or dropping repeats, and leaves the source alone. The
// new nodes come from malloc, so the functions here that free or relink nodes can take them.
DayList* dayListFromDates(const DayList* dates) {
    DayList* head = nullptr;
    DayList** tail = &head;
    for (; dates != nullptr; dates = dates->next) {
        if (!append(tail, dates->day)) {
            return outOfMemory(head);
        }
    }
    return head;
}

DayList* allDays(int from, int to) {
    DayList* head = nullptr;
    // Runs from the last day back and puts each node in front, so the list ascends without a tail
    // pointer. Steps go through addDaysToDayKey because keys have gaps: before 20240101 comes
    // 20240031, not 20240100. When to lies before from, the list is empty.
    for (int day = to; day >= from; day = addDaysToDayKey(day, -1)) {
        DayList* node = newNode(day, head);
        if (node == nullptr) {
            return outOfMemory(head);
        }
        head = node;
    }
    return head;
}
