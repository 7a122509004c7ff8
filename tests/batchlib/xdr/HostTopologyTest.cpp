#include "batchlib/comm/hostTopology.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "batchlib/support/LibLog.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

// An initialised tree released when the test ends.
class Tree {
  public:
    Tree() { xtreeNodeInit_(&m_root); }
    ~Tree() { xtreeNodeFini_(&m_root); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    xtreeNode* get() { return &m_root; }

  private:
    xtreeNode m_root;
};

struct Copy {
    explicit Copy(xtreeNode* node) : root(node) {}
    ~Copy() { freeHostTopology_(root); }
    xtreeNode* root;
};

// The tree after encoding and decoding.
void roundTrip(xtreeNode* source, xtreeNode* target) {
    Encoded sent = encode(xtreeRow(), source, 34);
    ASSERT_TRUE(sent.ok);
    EXPECT_EQ(static_cast<size_t>(xdrsize_xtree_(source)), sent.bytes.size());
    size_t used = 0;
    ASSERT_EQ(decode(xtreeRow(), sent.bytes, target, 34, 0, &used), 1);
    EXPECT_EQ(used, sent.bytes.size());
}

void expectSameAttributes(xtreeNode* a, xtreeNode* b) {
    ASSERT_EQ(a->attrs.count, b->attrs.count);
    for (int i = 0; i < a->attrs.count; ++i) {
        xattr* x = xtreeGetAttr_(a, i);
        xattr* y = xtreeGetAttr_(b, i);
        EXPECT_EQ(x->key, y->key);
        ASSERT_EQ(x->value.type, y->value.type);
        switch (x->value.type) {
            case XVALUE_STRING:
                EXPECT_STREQ(x->value.data.s, y->value.data.s);
                break;
            case XVALUE_LONG64:
                EXPECT_EQ(x->value.data.l, y->value.data.l);
                break;
            default:
                EXPECT_EQ(x->value.data.u, y->value.data.u);
                break;
        }
    }
    for (int i = 0; i < a->children.count; ++i) {
        expectSameAttributes(xtreeGetChild_(a, i), xtreeGetChild_(b, i));
    }
}

std::string listing(xtreeNode* node, unsigned char flags, int unit, const char* text = nullptr) {
    xtreePrintOpts options{flags, 0, unit, text};
    fflush(stdout);
    testing::internal::CaptureStdout();
    xtreePrint_(node, 0, &options);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(HostTopology, TreeOfEveryValueTypeRoundTripsEqual) {
    Tree tree;
    buildHost(tree.get(), 2, 1, 2, 2);
    (void)xtreeSetAttr_(tree.get(), XATTR_NAME, XVALUE_STRING, "host1");
    (void)xtreeSetAttr_(tree.get(), XATTR_FLAGS, XVALUE_UINT, 0xFFFFFFFFu);
    (void)xtreeSetAttr_(tree.get(), XATTR_L, XVALUE_INT, -5);
    Tree back;
    roundTrip(tree.get(), back.get());
    EXPECT_EQ(xtreeCompare_(tree.get(), back.get()), 0);
    expectSameAttributes(tree.get(), back.get());
    EXPECT_EQ(xtreeCountKind_(back.get(), XTREE_PU), 8);
}

TEST(HostTopology, Long64KeepsBitsZeroToThirtyAndThirtyTwoToSixtyTwo) {
    struct Case {
        int64_t sent;
        int64_t arrives;
    };
    for (Case c : {Case{(int64_t{1} << 40) + 5, (int64_t{1} << 40) + 5}, Case{int64_t{1} << 31, 0},
                   Case{-1, -1}, Case{0x7FFFFFFF, 0x7FFFFFFF}}) {
        SCOPED_TRACE(c.sent);
        Tree tree;
        (void)xtreeSetAttr_(tree.get(), 30, XVALUE_LONG64, c.sent);
        Tree back;
        roundTrip(tree.get(), back.get());
        ASSERT_NE(xtreeFindAttr_(back.get(), 30), nullptr);
        EXPECT_EQ(xtreeFindAttr_(back.get(), 30)->value.data.l, c.arrives);
    }
}

TEST(HostTopology, KeyTravelsWithItsLowTwentyBits) {
    Tree tree;
    (void)xtreeSetAttr_(tree.get(), 0x123456, XVALUE_INT, 1);
    Tree back;
    roundTrip(tree.get(), back.get());
    EXPECT_EQ(xtreeGetAttr_(back.get(), 0)->key, 0x23456);
}

TEST(HostTopology, SettingA64BitValueKeepsItExact) {
    xvalue value{};
    int64_t big = (int64_t{1} << 40) + 1;
    xvalueSet_(&value, XVALUE_LONG64, big);
    EXPECT_EQ(value.data.l, big);
    xvalueSet_(&value, XVALUE_STRING, "first");
    xvalueSet_(&value, XVALUE_STRING, "second");
    EXPECT_STREQ(value.data.s, "second");
    xvalueFree_(&value);
}

TEST(HostTopology, NumaMemoryListsInTheDisplayUnit) {
    Tree numa;
    numa.get()->kind = XTREE_NUMA;
    (void)xtreeSetAttr_(numa.get(), XATTR_NODE_MEMORY, XVALUE_FLOAT, 2048.0);
    EXPECT_EQ(listing(numa.get(), 0, 0), "NUMA[0: 2048M]\n");
    EXPECT_EQ(listing(numa.get(), 0, 2), "NUMA[0: 2G]\n");
    // No memory: 0 and the unit's letter.
    Tree bare;
    bare.get()->kind = XTREE_NUMA;
    bare.get()->index = 3;
    EXPECT_EQ(listing(bare.get(), 0, 3), "NUMA[3: 0G]\n");
}

TEST(HostTopology, HostListsIndentedWithCoresEndingInTheirProcessors) {
    Tree host;
    buildHost(host.get(), 2, 1, 2, 2);
    EXPECT_EQ(listing(host.get(), 0, 0),
              "Host[4096M] \n"
              "    NUMA[0: 2048M]\n"
              "        Socket\n"
              "            core(0 1)\n"
              "            core(2 3)\n"
              "    NUMA[1: 4096M]\n"
              "        Socket\n"
              "            core(4 5)\n"
              "            core(6 7)\n");
    EXPECT_EQ(listing(host.get(), XTREE_PRINT_DETAILED | XTREE_PRINT_TRAILER, 0, "ok"),
              "Host[4096M] ok\n"
              "    NUMA[0: 512M / 2048M]\n"
              "        Socket0\n"
              "            core0(0 *1)\n"
              "            core1(2 3)\n"
              "    NUMA[1: 512M / 4096M]\n"
              "        Socket1\n"
              "            core2(*4 5)\n"
              "            core3(6 *7)\n");
}

TEST(HostTopology, FilteringOneProcessorKeepsOnePath) {
    Tree host;
    buildHost(host.get(), 2, 1, 2, 2);
    uint16_t wanted[] = {3};
    Copy filtered(xtreeFilterPUs_(host.get(), wanted, 1));
    ASSERT_NE(filtered.root, nullptr);
    EXPECT_EQ(xtreeCountKind_(filtered.root, XTREE_PU), 1);
    xtreeNode* node = filtered.root;
    int depth = 0;
    while (node->children.count > 0) {
        EXPECT_EQ(node->children.count, 1) << "at depth " << depth;
        node = xtreeGetChild_(node, 0);
        ++depth;
    }
    EXPECT_EQ(node->kind, XTREE_PU);
    EXPECT_EQ(node->index, 3);
    // Host, NUMA, socket, cache, core, PU.
    EXPECT_EQ(depth, 5);
    EXPECT_EQ(xtreeNodeMemory_(filtered.root), 4096.0f);

    Copy all(xtreeFilterPUs_(host.get(), nullptr, XTREE_ALL_PUS));
    EXPECT_EQ(xtreeCompare_(all.root, host.get()), 0);
    EXPECT_EQ(xtreeCountKind_(all.root, XTREE_PU), 8);
}

TEST(HostTopology, CopiesCountsAndLookups) {
    Tree host;
    buildHost(host.get(), 2, 1, 2, 2);
    EXPECT_EQ(xtreeCountKind_(host.get(), XTREE_CORE), 4);
    xtreeNode* core = xtreeFindNth_(host.get(), 1, XTREE_CORE);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->index, 1);
    EXPECT_EQ(xtreeCountKind_(core, XTREE_CORE), 0);

    Copy dup(xtreeDup_(host.get()));
    EXPECT_EQ(xtreeCompare_(dup.root, host.get()), 0);
    expectSameAttributes(dup.root, host.get());

    // The simplified copy has no caches: cores hang from their sockets.
    Copy simple(xtreeDupSimplified_(host.get()));
    xtreeNode* socket = xtreeGetChild_(xtreeGetChild_(simple.root, 0), 0);
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->kind, XTREE_SOCKET);
    EXPECT_EQ(socket->children.count, 2);
    EXPECT_EQ(xtreeGetChild_(socket, 0)->kind, XTREE_CORE);
    EXPECT_EQ(xtreeCountKind_(simple.root, XTREE_CACHE), 0);
    // A root of a kept kind comes again as its copy's first child.
    Copy numa(xtreeDupSimplified_(xtreeGetChild_(host.get(), 0)));
    EXPECT_EQ(numa.root->kind, XTREE_NUMA);
    ASSERT_EQ(numa.root->children.count, 1);
    xtreeNode* again = xtreeGetChild_(numa.root, 0);
    EXPECT_EQ(again->kind, XTREE_NUMA);
    EXPECT_EQ(xtreeNodeMemory_(again), 2048.0f);
    EXPECT_EQ(xtreeCountKind_(again, XTREE_CORE), 2);

    // A memory that differs by more than a hundred-thousandth is a change.
    (void)xtreeSetAttr_(xtreeGetChild_(dup.root, 0), XATTR_NODE_MEMORY, XVALUE_FLOAT, 2048.5);
    EXPECT_EQ(xtreeCompare_(dup.root, host.get()), 1);
    EXPECT_EQ(xtreeCompare_(nullptr, nullptr), 0);
}

TEST(HostTopology, UndecodableTreesAreRefused) {
    // A chain deeper than the limit.
    Tree deep;
    xtreeNode* node = deep.get();
    for (int i = 0; i < XTREE_MAX_DEPTH + 2; ++i) {
        node->kind = XTREE_GROUP;
        (void)xtreeAddChild_(node, &node);
    }
    Encoded sent = encode(xtreeRow(), deep.get(), 34);
    ASSERT_TRUE(sent.ok);
    Tree back;
    EXPECT_EQ(decode(xtreeRow(), sent.bytes, back.get(), 34, 0), 0);
    // A value type outside 1 to 5.
    Tree typed;
    EXPECT_EQ(decode(xtreeRow(), words({2, 0, 1, (6u << 20) | 1, 0, 0}), typed.get(), 34, 0), 0);
    // An attribute of no type does not encode; a null node neither.
    Tree untyped;
    (void)xtreeSetAttr_(untyped.get(), 1, XVALUE_UNKNOWN);
    EXPECT_FALSE(encode(xtreeRow(), untyped.get(), 34).ok);
    char buffer[16];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    EXPECT_EQ(xtree_xdr(&xdrs, nullptr), 0);
}

}  // namespace

namespace {

TEST(HostTopology, WideTreeRoundTrips) {
    Tree tree;
    buildWideTree(tree.get(), 10000);
    Tree back;
    roundTrip(tree.get(), back.get());
    EXPECT_EQ(xtreeCompare_(tree.get(), back.get()), 0);
}

}  // namespace

namespace {

TEST(HostTopology, DebugDumpNamesEveryNodeAtItsDepth) {
    Tree host;
    buildHost(host.get(), 1, 1, 2, 1);
    xtreeNode* gpu = nullptr;
    ASSERT_EQ(xtreeAddChild_(host.get(), &gpu), 0);
    gpu->kind = XTREE_PCI_DEVICE;
    (void)xtreeSetAttr_(gpu, XATTR_PCI_BUS_ID, XVALUE_STRING, "0000:3b:00.0");
    xtreeNode* unnamed = nullptr;
    ASSERT_EQ(xtreeAddChild_(host.get(), &unnamed), 0);
    unnamed->kind = XTREE_PCI_DEVICE;
    xtreeNode* group = nullptr;
    ASSERT_EQ(xtreeAddChild_(host.get(), &group), 0);
    group->kind = XTREE_GROUP;
    (void)xtreeSetAttr_(group, XATTR_AVAIL_GPUS, XVALUE_INT, 2);

    LibLog log;
    dumpHostTopology(host.get(), 0);
    // The lines in order, each once (no two alike follow each other: the log
    // folds repeats).
    const char* expected[] = {"level-0 Host\n",
                              "level-1 NUMA\n",
                              "level-2 Socket\n",
                              "level-3 Cache\n",
                              "level-4 core\n",
                              "level-5 PU\n",
                              "level-4 core\n",
                              "level-5 PU\n",
                              "level-1 PCI Device, GPU busid = 0000:3b:00.0\n",
                              "level-1 PCI Device, GPU busid = UNKOWN\n",
                              "level-1 Group, avail gpus = 2\n"};
    std::string text = log.text();
    size_t at = 0;
    for (const char* line : expected) {
        at = text.find(std::string("dumpHostTopology: ") + line, at);
        ASSERT_NE(at, std::string::npos) << line << " in\n" << text;
        ++at;
    }
    EXPECT_EQ(log.count("dumpHostTopology: "), 11);
    setSyslogMask_(0);
}

}  // namespace

namespace {

std::string g_visits;

void visitPre(xtreeNode* node) {
    g_visits += xtreeKindName_(node->kind);
    g_visits += ' ';
}

void visitPost(xtreeNode* node, void* argument) {
    g_visits += xtreeKindName_(node->kind);
    g_visits += static_cast<const char*>(argument);
}

TEST(HostTopology, WalksVisitTheNodeBeforeOrAfterItsSubtrees) {
    Tree host;
    buildHost(host.get(), 1, 1, 1, 2);
    g_visits.clear();
    EXPECT_EQ(xtreeWalkPre_(host.get(), visitPre), 0);
    EXPECT_EQ(g_visits, "Host NUMA Socket Cache core PU PU ");
    g_visits.clear();
    char separator[] = "|";
    EXPECT_EQ(xtreeWalkPost_(host.get(), separator, visitPost), 0);
    EXPECT_EQ(g_visits, "PU|PU|core|Cache|Socket|NUMA|Host|");
    EXPECT_EQ(xtreeWalkPre_(nullptr, visitPre), -1);
    EXPECT_EQ(xtreeWalkPost_(nullptr, separator, visitPost), -1);
}

int g_inits = 0;
int g_finis = 0;

// Refuses the second element it is asked to ready.
int refuseSecond(void*) {
    return ++g_inits == 2 ? -7 : 0;
}

void countFini(void*) {
    ++g_finis;
}

TEST(HostTopology, ArrayCountsOnlyWhatItsInitHookAccepts) {
    xarray array;
    g_inits = 0;
    g_finis = 0;
    xarrayInit_(&array, 2, sizeof(int), refuseSecond, countFini);
    void* element = nullptr;
    EXPECT_EQ(xarrayGrow_(&array, &element), 0);
    EXPECT_EQ(xarrayGrow_(&array, &element), -7);
    EXPECT_EQ(xarrayGrow_(&array, &element), 0);
    *static_cast<int*>(element) = 42;
    int copy = 9;
    EXPECT_EQ(xarrayAppendCopy_(&array, &copy), 0);
    // A copy skips the init hook.
    EXPECT_EQ(g_inits, 3);
    EXPECT_EQ(array.count, 3);
    EXPECT_EQ(static_cast<int*>(array.data)[1], 42);
    EXPECT_EQ(static_cast<int*>(array.data)[2], 9);
    xarrayFini_(&array);
    EXPECT_EQ(g_finis, 3);
    EXPECT_EQ(array.count, 0);
    EXPECT_EQ(array.capacity, 0);
}

}  // namespace
