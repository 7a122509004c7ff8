/*
 * Builds circular lists of heap-allocated items and checks walking, splicing, copying, sorting,
 * observing and text output against the values they hold. The list header takes part in the circle
 * as its end mark, so code here casts between header, entry and item freely. Expected results are
 * mostly vectors of item values, read by following the forward links. The custom copy functions
 * and the observers report through globals, which a test has to clear before the step it measures.
 */
#include "batchlib/base/vyList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Item {
    // Must stay the first member: E, valueOf and every free of an entry pointer rely on the entry
    // and its item having the same address.
    vyListEntry links;
    int value;
    const char* text;
};

// calloc leaves both links null, so a new item belongs to no list. The text is only pointed at and
// must outlive the item; the callers pass string literals.
Item* item(int value, const char* text = "") {
    auto* it = static_cast<Item*>(calloc(1, sizeof(Item)));
    it->value = value;
    it->text = text;
    return it;
}

vyListEntry* E(Item* it) {
    return &it->links;
}

int valueOf(vyListEntry* e) {
    // A null entry reads as -1, a value no item here has, so a missing entry shows up as a failed
    // comparison and not as a crash.
    return e == nullptr ? -1 : reinterpret_cast<Item*>(e)->value;
}

std::vector<int> values(vyList* list) {
    std::vector<int> out;
    // The walk is over when it comes back to the header, not at a null link. With the header
    // linked to itself, the result is empty.
    for (vyListEntry* e = list->forw; e != reinterpret_cast<vyListEntry*>(list); e = e->forw) {
        out.push_back(valueOf(e));
    }
    return out;
}

// What the observers heard, in order: "<observer>:<enter|leave>:<value>".
std::vector<std::string> g_heard;

int record(vyList*, void* arg, vyListEvent* event) {
    // The argument is the observer's own letter, so one function serves all observers: entry 3
    // entering under A is kept as "A:enter:3". Any type other than LIST_EVENT_ENTER is written as
    // a leave.
    g_heard.push_back(std::string(static_cast<const char*>(arg)) +
                      (event->type == LIST_EVENT_ENTER ? ":enter:" : ":leave:") +
                      std::to_string(valueOf(event->entry)));
    return 0;
}

// Returning 0 turns the event down, so the observer's event function is not run for it.
int refuseAll(void*, vyListEvent*) {
    return 0;
}

int byValue(const void* a, const void* b) {
    // The sort hands over the addresses of entry pointers, hence the extra dereference. For 3 and
    // 1 the result is 2, which puts 1 first. Plain subtraction is enough for values this small.
    return valueOf(*static_cast<vyListEntry* const*>(a)) -
           valueOf(*static_cast<vyListEntry* const*>(b));
}

}  // namespace

TEST(VyList, IteratorsWalkTheCircle) {
    vyList* list = listCreate("numbers");
    vyListIterator* iter = listIteratorCreate("walk");
    EXPECT_EQ(listGetFrontEntry(list), nullptr);
    EXPECT_EQ(listGetBackEntry(list), nullptr);
    // Attaching to an empty list succeeds and leaves the iterator at the end at once.
    ASSERT_EQ(listIteratorAttach(iter, list), 0);
    EXPECT_EQ(listIteratorIsEndOfList(iter), 1);

    for (int v : {1, 2, 3}) {
        listInsertEntryAtBack(list, E(item(v)));
    }
    EXPECT_EQ(list->numEnts, 3);
    // The first attach found no entry to stand on; attaching again puts the iterator on the front
    // entry, 1.
    listIteratorAttach(iter, list);
    vyListEntry* out = nullptr;
    EXPECT_EQ(valueOf(listIteratorGetCurEntry(iter)), 1);
    listIteratorNext(iter, &out);
    EXPECT_EQ(valueOf(out), 2);
    // Removing the current entry: the next step still reaches its successor.
    vyListEntry* second = out;
    // The iterator still stands on the removed entry, so its memory is released only after the
    // next step has been taken.
    listRemoveEntry(list, second);
    EXPECT_EQ(valueOf(listIteratorNext(iter, &out)), 3);
    free(second);
    // The end is a position of its own in the circle of 1 and 3: stepping forward from 3 gives
    // null, and once more gives 1. Backwards, 1 is followed by null and then by 3.
    EXPECT_EQ(listIteratorNext(iter, &out), nullptr);
    EXPECT_EQ(listIteratorIsEndOfList(iter), 1);
    EXPECT_EQ(valueOf(listIteratorNext(iter, &out)), 1);
    EXPECT_EQ(listIteratorPrev(iter, &out), nullptr);
    EXPECT_EQ(valueOf(listIteratorPrev(iter, &out)), 3);

    // Setting the current entry with a check refuses a stranger and stays put.
    Item* stranger = item(9);
    // The last argument asks for the membership check; on refusal the iterator keeps its place at
    // 3.
    EXPECT_EQ(listIteratorSetCurEntry(iter, E(stranger), 1), -1);
    EXPECT_EQ(listerrno, LIST_ERR_BADARG);
    EXPECT_EQ(valueOf(listIteratorGetCurEntry(iter)), 3);
    // A record with a null link is no member: nothing changes.
    stranger->links.forw = nullptr;
    listRemoveEntry(list, E(stranger));
    // Two entries are left, 1 and 3, as 2 was taken out above.
    EXPECT_EQ(list->numEnts, 2);
    free(stranger);

    // The iterator goes first, while the list it is attached to still exists.
    listIteratorDestroy(iter);
    listDestroy(list, nullptr);
}

TEST(VyList, MovingWholeLists) {
    vyList* a = listCreate("a");
    vyList* b = listCreate("b");
    for (int v : {1, 2}) {
        listInsertEntryAtBack(b, E(item(v)));
    }
    // The header itself is given as the position, the only one an empty list has.
    listInsertListAfter(a, reinterpret_cast<vyListEntry*>(a), b);
    EXPECT_EQ(a->numEnts, 0);  // an empty list1 is refused
    EXPECT_EQ(b->numEnts, 2);
    // Unlike the insertion after a position, this one accepts an empty target. The entries are
    // moved, not copied, so b ends up empty and can be filled again.
    listInsertListAtBack(a, b);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2}));
    EXPECT_EQ(b->numEnts, 0);
    EXPECT_EQ(listGetFrontEntry(b), nullptr);
    for (int v : {7, 8}) {
        listInsertEntryAtBack(b, E(item(v)));
    }
    // The position is entry 1, so 7 and 8 land between 1 and 2.
    listInsertListAfter(a, a->forw, b);
    EXPECT_EQ(values(a), (std::vector<int>{1, 7, 8, 2}));
    EXPECT_EQ(a->numEnts, 4);
    EXPECT_EQ(b->numEnts, 0);
    // Onto the back of a list that has entries: the back entry is the moved one.
    listInsertEntryAtBack(b, E(item(9)));
    listInsertListAtBack(a, b);
    EXPECT_EQ(values(a), (std::vector<int>{1, 7, 8, 2, 9}));
    // values() follows the forward links only; the back entry needs a check of its own.
    EXPECT_EQ(valueOf(listGetBackEntry(a)), 9);
    EXPECT_EQ(a->numEnts, 5);
    EXPECT_EQ(listGetFrontEntry(b), nullptr);
    listDestroy(a, nullptr);
    listDestroy(b, nullptr);
}

// The entries the custom copies gave and the ones their destroy took back.
int g_copies = 0;
int g_destroyed = 0;

// Null tells listDup_Custom that the entry cannot be copied. A successful copy holds ten times the
// value, which tells it apart from its source, and only successes are counted.
vyListEntry* copyBelowThree(vyListEntry* e) {
    if (valueOf(e) >= 3) {
        return nullptr;
    }
    ++g_copies;
    return E(item(valueOf(e) * 10));
}

void destroyCounted(vyListEntry* e) {
    ++g_destroyed;
    free(e);
}

TEST(VyList, ACustomCopyIsWholeOrNone) {
    vyList* list = listCreate("custom");
    for (int v : {1, 2}) {
        listInsertEntryAtBack(list, E(item(v)));
    }
    g_copies = g_destroyed = 0;
    vyList* copy = listDup_Custom(list, copyBelowThree, destroyCounted);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(values(copy), (std::vector<int>{10, 20}));
    EXPECT_STREQ(copy->name, "custom");
    // The destroy function runs once for each of the two copies, so the count reaches 2.
    listDestroy(copy, destroyCounted);
    EXPECT_EQ(g_destroyed, 2);

    // An entry that cannot be copied drops the entries copied before it.
    listInsertEntryAtBack(list, E(item(3)));
    g_copies = g_destroyed = 0;
    // Entries 1 and 2 are copied, 3 gives null, and the copies 10 and 20 are destroyed again: two
    // made, two taken back, no list returned.
    EXPECT_EQ(listDup_Custom(list, copyBelowThree, destroyCounted), nullptr);
    EXPECT_EQ(g_copies, 2);
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(listDup_Custom(nullptr, copyBelowThree, destroyCounted), nullptr);
    EXPECT_EQ(listerrno, LIST_ERR_BADARG);
    listDestroy(list, nullptr);
}

TEST(VyList, ObserversHearEveryEntryInAttachOrder) {
    g_heard.clear();
    vyList* list = listCreate("watched");
    // Pairs of event type and function follow the third argument, and LIST_EVENT_NULL has to end
    // them.
    vyListObserver* refused = listObserverCreate("refused", const_cast<char*>("X"), nullptr,
                                                 LIST_EVENT_ENTER, record, LIST_EVENT_NULL);
    // Observers are refused until listAllowObservers has been called on the list. A refused
    // observer is still the caller's to destroy.
    EXPECT_EQ(listObserverAttach(refused, list), -1);
    EXPECT_EQ(listerrno, LIST_ERR_PERMISSION);
    listObserverDestroy(refused);

    ASSERT_EQ(listAllowObservers(list), 0);
    vyListObserver* a = listObserverCreate("A", const_cast<char*>("A"), nullptr, LIST_EVENT_ENTER,
                                           record, LIST_EVENT_LEAVE, record, LIST_EVENT_NULL);
    vyListObserver* b = listObserverCreate("B", const_cast<char*>("B"), nullptr, LIST_EVENT_ENTER,
                                           record, LIST_EVENT_NULL);
    // Attaching this one succeeds, yet it never appears in g_heard because refuseAll turns down
    // each event.
    vyListObserver* deaf = listObserverCreate("deaf", const_cast<char*>("D"), refuseAll,
                                              LIST_EVENT_ENTER, record, LIST_EVENT_NULL);
    ASSERT_EQ(listObserverAttach(a, list), 0);
    ASSERT_EQ(listObserverAttach(b, list), 0);
    ASSERT_EQ(listObserverAttach(deaf, list), 0);
    listInsertEntryAtBack(list, E(item(3)));
    listInsertEntryAtBack(list, E(item(1)));
    EXPECT_EQ(g_heard,
              (std::vector<std::string>{"A:enter:3", "B:enter:3", "A:enter:1", "B:enter:1"}));

    // Sorting: every entry leaves, then enters again in order.
    g_heard.clear();
    // With B detached, the expected events of the sort are A's alone. It also has to leave the
    // list before it is destroyed below.
    listObserverDetach(b, list);
    ASSERT_EQ(listSort(list, byValue), 0);
    EXPECT_EQ(values(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(g_heard,
              (std::vector<std::string>{"A:leave:3", "A:leave:1", "A:enter:1", "A:enter:3"}));
    listObserverDestroy(b);

    // 5 is not accepted as an event type, and no observer is made.
    EXPECT_EQ(listObserverCreate("bad", nullptr, nullptr, 5, record, LIST_EVENT_NULL), nullptr);
    EXPECT_EQ(listerrno, LIST_ERR_BADARG);
    listDestroy(list, nullptr);
}

TEST(VyList, CatCopyAndErrorTexts) {
    vyList* list = listCreate("texts");
    listInsertEntryAtBack(list, E(item(1, "abcd")));
    listInsertEntryAtBack(list, E(item(2, "efgh")));
    listInsertEntryAtBack(list, E(item(3, "ij")));
    char buffer[10];
    // The first two texts take 8 characters and the terminator a ninth. "ij" would need 11 bytes
    // in all, so it is left out whole, although its first letter would still fit.
    listCat(
        list, LIST_TRAVERSE_FORWARD, buffer, sizeof buffer,
        [](vyListEntry* e, void*) { return const_cast<char*>(reinterpret_cast<Item*>(e)->text); },
        nullptr);
    EXPECT_STREQ(buffer, "abcdefgh");

    // Traversal flags: 2 back to front, 3 the back entry only.
    std::vector<int> order;
    // It captures nothing, so that it can be passed as a plain function; the vector travels
    // through the argument instead.
    auto collect = [](vyListEntry* e, void* arg) {
        static_cast<std::vector<int>*>(arg)->push_back(valueOf(e));
    };
    listDisplay(list, LIST_TRAVERSE_BACKWARD, collect, &order);
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    order.clear();
    listDisplay(list, LIST_TRAVERSE_BACKWARD | LIST_TRAVERSE_FORWARD, collect, &order);
    EXPECT_EQ(order, (std::vector<int>{3}));

    // The size covers the whole item. With the size of the links alone, the value behind them
    // would not be part of the copy.
    vyList* copy = listDup(list, sizeof(Item));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(values(copy), (std::vector<int>{1, 2, 3}));
    EXPECT_STREQ(copy->name, "texts");
    EXPECT_NE(copy->forw, list->forw);
    listDestroy(copy, nullptr);
    listDestroy(list, nullptr);

    // Known numbers have a fixed text; others get a text that includes the number.
    EXPECT_STREQ(listStrError(3), "Permission denied for attaching observers");
    EXPECT_STREQ(listStrError(7), "Unknown error number 7");
}
