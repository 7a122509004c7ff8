// Compute units: the COMPUTE_UNIT_TYPES parse, the member checks with their
// warnings, EXCLUSIVE=CU of a queue and member expressions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ClusterFixture.h"
#include "RegexTextHooks.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/computeUnits.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/xdr/nameLists.h"

namespace {

// The fixture's cluster with COMPUTE_UNIT_TYPES parsed, fresh unit tables and
// helpers that place host groups and units in the hosts reader's table.
struct Units : ClusterFixture {
    // The reset comes first so that types and units of an earlier test do not carry over. The base
    // class has already read the cluster by then, and the default list numbers its types from 1:
    // enclosure 1, rack 2, row 3.
    explicit Units(const char* types = "enclosure rack row") {
        resetCU_config();
        EXPECT_EQ(parseCU_types(types, nullptr), 0);
        initCU_hostMaps();
    }
    // Runs before the destructor of ClusterFixture, so the unit tables are dropped while the group
    // records they were built from still exist.
    ~Units() { resetCU_config(); }
    // Kind 2 places the group in hostgroups. The list is a heap copy that replaces whatever
    // addGroup left, because the record owns its memberList.
    groupConfEnt* hostGroup(const char* name, const char* members) {
        groupConfEnt* g = group(name, 2);
        free(g->memberList);
        g->memberList = strdup(members);
        return g;
    }
    // registered: as the reader leaves a unit once its line is accepted.
    groupConfEnt* unit(const char* name, int level, const char* members = "",
                       bool registered = true) {
        // A unit is a host group record with a flag and a level, so it sits in the same table as
        // the plain host groups and is found there by the same walks.
        groupConfEnt* g = hostGroup(name, members);
        g->flags |= GROUP_FLAG_COMPUTE_UNIT;
        g->cuType = level;
        if (registered) {
            EXPECT_EQ(addCU_name(g), 0);
        }
        return g;
    }
    // Runs the expressions over a member text; the rewritten text in *out.
    int expand(groupConfEnt* u, const char* members, std::string* out) {
        // The call may replace the buffer by a longer one, which is why it gets the address of a
        // heap copy. The pointer freed below is the one it left behind, not necessarily the one
        // made here.
        char* text = strdup(members);
        int code = checkCU_memberRegExp(&text, u, "vyq.hosts", 12, hostEntries, numofhosts,
                                        hostgroups, numofhgroups);
        *out = text;
        free(text);
        return code;
    }
};

TEST(ComputeUnits, TypeListsAsTheParametersGiveThem) {
    const std::string long60(60, 't');
    const std::string long59(59, 't');
    struct Case {
        const char* value;
        int code;
        int numTypes;
        int defaultType;
        std::string errWord;
    };
    // A "!" after a name marks the default type: in "a b! c" that is the second, so the default is
    // 2. A second marker fails and reports the word that carries it. Names may have 59 characters
    // but not 60. A list of blanks succeeds with no types, while a null value is an error of its
    // own.
    const Case cases[] = {
        {"a b! c", 0, 3, 2, ""},
        {"a! b!", -5, 0, 1, "b!"},
        {"a!b", -5, 0, 1, "a!b"},
        {"!", -5, 0, 1, "!"},  // a marker with no name to mark
        {long60.c_str(), -4, 0, 1, long60},
        {long59.c_str(), 0, 1, 1, ""},
        {"a-b", -3, 0, 1, "a-b"},
        {"rack en*", -3, 0, 1, "en*"},
        {"a b a", -2, 0, 1, "a"},
        {" \t  ", 0, 0, 1, ""},
        {nullptr, -28, 0, 1, ""},
    };
    for (const Case& c : cases) {
        const char* shown = c.value != nullptr ? c.value : "(null)";
        // Each row starts without types, so the numbers below belong to that row alone. A failing
        // list leaves nothing half done: "a b a" ends with 0 types although two good names precede
        // the repeated one.
        resetCU_config();
        char errWord[512] = "";
        EXPECT_EQ(parseCU_types(c.value, errWord), c.code) << shown;
        EXPECT_EQ(getCU_numTypes(), c.numTypes) << shown << " " << c.code;
        EXPECT_EQ(getCU_defaultType(), c.defaultType) << shown;
        EXPECT_EQ(std::string(errWord), c.errWord) << shown;
        // A failure leaves no type table, so EXCLUSIVE=CU and ComputeUnit
        // sections are refused.
        EXPECT_EQ(getCU_typeTable() != nullptr, c.code == 0) << shown;
    }
    // The error word is optional; a caller that does not want it passes null.
    ASSERT_EQ(parseCU_types("a b! c", nullptr), 0);
    EXPECT_STREQ(getCU_typeName(1), "a");
    EXPECT_STREQ(getCU_typeName(2), "b");
    // Type numbers start at 1, so with three types 4 is the first number past the end, and it
    // gives null rather than the default.
    EXPECT_EQ(getCU_typeName(4), nullptr);
    int line = 3;
    int level = 0;
    // Blanks and tabs around the name do not count. The result 1 means found, with the level in
    // the last argument. An unknown name or a missing file name gives 0.
    EXPECT_EQ(checkCU_type("  b\t", "vyq.hosts", &line, 0, &level), 1);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(checkCU_type("d", "vyq.hosts", &line, 0, &level), 0);
    EXPECT_EQ(checkCU_type("b", nullptr, &line, 0, &level), 0);
    // The same name that was found above is unknown once the types are gone.
    resetCU_config();
    EXPECT_EQ(checkCU_type("b", "vyq.hosts", &line, 0, &level), 0);
}

TEST(ComputeUnits, UnitNamesMayHoldADashButNoOtherSpecialCharacter) {
    // No types are parsed here: the name check does not depend on COMPUTE_UNIT_TYPES.
    ClusterFixture f;
    struct Case {
        std::string name;
        int code;
    };
    // The length limit is 511 characters, and an empty name is refused with the same code as a bad
    // character or a null pointer.
    const Case cases[] = {{"a-b", 1},
                          {"rack1", 1},
                          {"a@b", -9},
                          {"a*", -9},
                          {"", -9},
                          {std::string(511, 'u'), 1},
                          {std::string(512, 'u'), -9}};
    for (const Case& c : cases) {
        EXPECT_EQ(checkCU_name(c.name.c_str()), c.code) << c.name;
    }
    EXPECT_EQ(checkCU_name(nullptr), -9);
}

TEST(ComputeUnits, MembersAreCheckedAgainstTheUnitsLevelAndTheUnitsThatHoldThem) {
    Units u;
    LibLog log;
    groupConfEnt* en1 = u.unit("en1", 1);
    groupConfEnt* en2 = u.unit("en2", 1);
    groupConfEnt* rk1 = u.unit("rk1", 2);
    groupConfEnt* row1 = u.unit("row1", 3);
    u.hostGroup("hgTaken", "hostA hostB");
    u.hostGroup("hgFree", "hostC hostD");
    u.hostGroup("hgAll", "all");
    u.hostGroup("hgOuter", "hgTaken");
    // This gives hostA to en1, and the overlap rows below rely on it: hostA itself, hgTaken which
    // lists it, and hgOuter which reaches it through hgTaken.
    ASSERT_EQ(checkCU_member(en1, "hostA", "vyq.hosts", 4, 0, 1), 1);
    struct Case {
        groupConfEnt* unit;
        const char* name;
        int code;
        const char* warning;  // what checkCU_member writes (null: nothing)
    };
    // The code tells which rule was broken, and the order of the rules shows in "all@x": the
    // enclosure en2 refuses the keyword with -13, but the rack rk1 refuses it with -15 because a
    // rack takes no hosts or host groups at all. A row's own level decides what it may hold: level
    // 1 holds hosts and host groups, a higher level only units exactly one level down, so row1
    // refuses the enclosure en2.
    const Case cases[] = {
        {rk1, "hostC", -15,
         "checkCU_member: File vyq.hosts at line 9: The compute unit cannot contain host or host "
         "group <hostC> as a member. This compute unit can only contain <enclosure> type. Host or "
         "host group entry ignored."},
        {row1, "en2", -16,
         "The compute unit cannot contain compute unit <en2> as a member. This compute unit can "
         "only contain <rack> type."},
        {en2, "hgTaken", -18,
         "Host group <hgTaken> contains a member <hostA> already specified in a compute unit. "
         "Host group entry ignored."},
        {en2, "hgOuter", -18, "Host group <hgOuter> contains a member <hostA> already specified"},
        {en2, "all@x", -13, "<all@x> cannot be a member of a compute unit. It will be ignored."},
        {rk1, "all@x", -15, "host group <all@x> as a member. This compute unit can only contain"},
        {en2, "hostA", -17,
         "<hostA> appears in more than one compute unit of type <enclosure> in vyq.hosts. Ignored "
         "after first entry."},
        {en2, "all", -11, "The keyword \"all\" cannot be a member of a compute unit."},
        {en2, "allremote", -12, "The keyword \"allremote\" cannot be a member of a compute unit."},
        {en2, "hgAll", -19, "<hgAll> contains the member \"all\". The host group with member"},
        {en2, "en1", -14,
         "The compute unit cannot contain compute unit <en1> as a member. This compute unit can "
         "only contain host or host group. Compute unit entry ignored."},
        {rk1, "en2", 0, nullptr},
        {en2, "hgFree", 0, nullptr},
        {en2, "hostE", 0, nullptr},
    };
    for (const Case& c : cases) {
        char* errName = nullptr;
        // checkCU_aMember returns the bare code and may hand out an allocated name that the caller
        // frees. checkCU_member turns the same finding into 1 for kept or 0 for ignored, writes
        // the warning and sets vyqerrno.
        EXPECT_EQ(checkCU_aMember(c.unit, c.name, &errName), c.code)
            << c.unit->group << " " << c.name;
        free(errName);
        // Cleared for each row, so that a 98 seen below was set by this row and not by an earlier
        // one.
        vyqerrno = 0;
        EXPECT_EQ(checkCU_member(c.unit, c.name, "vyq.hosts", 9, 0, 0), c.code == 0 ? 1 : 0)
            << c.name;
        if (c.warning != nullptr) {
            EXPECT_TRUE(log.has(c.warning)) << c.name << "\n" << log.text();
            EXPECT_EQ(vyqerrno, 98);
        }
    }
    // A kept host group's hosts belong to the unit from then on.
    ASSERT_EQ(checkCU_member(en2, "hgFree", "vyq.hosts", 10, 0, 1), 1);
    // en2 gaining hosts does not change whether a rack may take it, while hostD, which en2 got
    // only through hgFree, is now closed to en1.
    EXPECT_EQ(checkCU_aMember(rk1, "en2", nullptr), 0);
    EXPECT_EQ(checkCU_aMember(en1, "hostD", nullptr), -17);
    // The member table is keyed by the official host name, so the lookup has to use that form. The
    // data of an entry is the name of the unit that holds the host.
    char* official = generateHostOfficialName("hostC");
    ASSERT_NE(official, nullptr);
    hEnt* held = h_getEnt_(getCU_memberTable(), official);
    free(official);
    ASSERT_NE(held, nullptr);
    EXPECT_STREQ(static_cast<char*>(held->hData), "en2");
    // Outside of reading: batch error numbers, and removal frees the host.
    EXPECT_EQ(checkAndAddCU_member(en1, "hostD"), 390);
    // A host offered to a rack gives 392 and a unit offered to an enclosure gives 391, whereas the
    // 390 above stands for a host that another unit already holds.
    EXPECT_EQ(checkAndAddCU_member(rk1, "hostE"), 392);
    EXPECT_EQ(checkAndAddCU_member(en1, "rk1"), 391);
    EXPECT_EQ(removeCU_member("hostD"), 0);
    EXPECT_EQ(checkAndAddCU_member(en1, "hostD"), 0);
    // The host has changed hands: after the removal en1 took hostD, so now en2 is the one that is
    // refused. A unit name that does not exist gives -1, apart from the membership codes.
    EXPECT_EQ(checkCU_memberOf("en2", "hostD", nullptr), -17);
    EXPECT_EQ(checkCU_memberOf("nounit", "hostD", nullptr), -1);
}

TEST(ComputeUnits, AHostGroupOfALeafUnitChecksNewMembersAgainstThatUnit) {
    Units u;
    groupConfEnt* en1 = u.unit("en1", 1);
    u.unit("en2", 1);
    groupConfEnt* hg = u.hostGroup("hgIn", "hostB");
    // From here on hgIn is part of en1, so a host added to the group counts as a host added to
    // that unit.
    ASSERT_EQ(checkCU_member(en1, "hgIn", "vyq.hosts", 4, 0, 1), 1);
    ASSERT_EQ(checkCU_member(u.unit("en3", 1), "hostC", "vyq.hosts", 5, 0, 1), 1);
    // hostC is en3's: adding it to a group inside en1 overlaps.
    EXPECT_EQ(checkAndAddCU_member(hg, "hostC"), 390);
    EXPECT_EQ(checkAndAddCU_member(hg, "hostD"), 0);
    // Shows that the accepted hostD was also recorded for en1 and not merely checked, since
    // another enclosure can no longer take it.
    EXPECT_EQ(checkAndAddCU_member(u.unit("en4", 1), "hostD"), 390);
    // A group no unit holds is not checked.
    EXPECT_EQ(checkAndAddCU_member(u.hostGroup("hgOut", "hostE"), "hostA"), 0);
}

TEST(ComputeUnits, ExclusiveQueuesAskForAUnitType) {
    // The marker makes row the default, so a CU value without a type means level 3.
    Units u("enclosure rack row!");
    LibLog log;
    struct Case {
        const char* value;
        int code;
        bool set;
        int level;
        const char* type;     // exclusiveCuType after success
        const char* warning;  // null: none
    };
    // Blanks around the brackets and the case of CU do not matter. Without a named type the level
    // is the default and the stored type text is empty, not null. Plain yes sets the attribute
    // with level 0, plain no clears it, and a word that is neither gives -30 instead of the -1
    // used for a bad CU value.
    const Case cases[] = {
        {"CU[rack]", 0, true, 2, "rack", nullptr},
        {"CU", 0, true, 3, "", nullptr},
        {"CU[]", 0, true, 3, "", nullptr},
        {"CU [ rack ] ", 0, true, 2, "rack", nullptr},
        {"cu[enclosure]", 0, true, 1, "enclosure", nullptr},
        {"CU[rack] x", -1, false, 0, nullptr,
         "checkCU_exclusive: File vyq.queues in section Queue ending at line 30: Error near "
         "\"x\", no value expected after ']'. Ignoring line."},
        {"CU(rack)", -1, false, 0, nullptr,
         "Error near \"(rack)\", Expected \"[compute unit type]\". Ignoring line."},
        {"CU[rack", -1, false, 0, nullptr, "Error near \"[rack\", Expected"},
        {"CU[chassis]", -1, false, 0, nullptr,
         "The type <chassis> is not defined in COMPUTE_UNIT_TYPES in vyq.params. Ignoring line."},
        {"y", 0, true, 0, nullptr, nullptr},
        {"No", 0, false, 0, nullptr, nullptr},
        {"maybe", -30, false, 0, nullptr, "EXCLUSIVE value <maybe> is not valid; line ignored"},
    };
    for (const Case& c : cases) {
        queueInfoEnt q;
        initQueueInfoEnt(&q);
        q.qAttrib = QUEUE_ATTRIB_EXCLUSIVE;  // a refusal clears it
        // No row expects 9, so the level check also proves that the call wrote the field,
        // including on a refusal, where it must become 0.
        q.exclusiveCuLevel = 9;
        vyqerrno = 0;
        EXPECT_EQ(
            checkCU_exclusive("vyq.queues", 30, &q, c.value, QUEUE_ATTRIB_EXCLUSIVE, "EXCLUSIVE"),
            c.code)
            << c.value;
        EXPECT_EQ((q.qAttrib & QUEUE_ATTRIB_EXCLUSIVE) != 0, c.set) << c.value;
        EXPECT_EQ(q.exclusiveCuLevel, c.level) << c.value;
        if (c.type != nullptr) {
            ASSERT_NE(q.exclusiveCuType, nullptr) << c.value;
            EXPECT_STREQ(q.exclusiveCuType, c.type) << c.value;
        }
        if (c.code != 0) {
            EXPECT_EQ(vyqerrno, 98) << c.value;
        }
        if (c.warning != nullptr) {
            EXPECT_TRUE(log.has(c.warning)) << c.value << "\n" << log.text();
        }
        freeQueueInfoEnt(&q);
    }
    // An NQS queue refuses the parameter whatever its value is: a well formed CU and an empty text
    // both give -1.
    queueInfoEnt nqs;
    initQueueInfoEnt(&nqs);
    nqs.qAttrib = QUEUE_ATTRIB_NQS;
    EXPECT_EQ(checkCU_exclusive("vyq.queues", 31, &nqs, "CU", QUEUE_ATTRIB_EXCLUSIVE, "EXCLUSIVE"),
              -1);
    EXPECT_TRUE(log.has("EXCLUSIVE cannot be specified for an NQS queue; ignored"));
    EXPECT_EQ(checkCU_exclusive("vyq.queues", 31, &nqs, "", QUEUE_ATTRIB_EXCLUSIVE, "EXCLUSIVE"),
              -1);

    // Without types: CU is refused, and a CU value that is not even well
    // formed is judged as a yes/no value.
    resetCU_config();
    queueInfoEnt q;
    initQueueInfoEnt(&q);
    EXPECT_EQ(
        checkCU_exclusive("vyq.queues", 40, &q, "CU[rack]", QUEUE_ATTRIB_EXCLUSIVE, "EXCLUSIVE"),
        -1);
    EXPECT_TRUE(
        log.has("You cannot set a queue to EXCLUSIVE=CU until you have specified "
                "COMPUTE_UNIT_TYPES in vyq.params. Ignoring the exclusive setting."));
    EXPECT_EQ(checkCU_exclusive("vyq.queues", 41, &q, "CU z", QUEUE_ATTRIB_EXCLUSIVE, "EXCLUSIVE"),
              -30);
    EXPECT_TRUE(log.has("EXCLUSIVE value <CU z> is not valid; line ignored"));
    // The log still holds the messages of the rows above, which is why this value uses a word that
    // appears in none of them.
    EXPECT_FALSE(log.has("Error near \"z\""));
    freeQueueInfoEnt(&q);
}

// Member expressions over hosts hostA to hostE and the group hg1.
struct Expressions : Units {
    // With two types, level 2 is the top. The hosts must be in hostEntries because the patterns
    // are matched against the table that expand passes on.
    Expressions() : Units("enclosure rack") {
        for (const char* name : {"hostA", "hostB", "hostC", "hostD", "hostE"}) {
            addHostEntry(name);
        }
        hostGroup("hg1", "hostA hostB hostC");
    }
    RegexTextHooks hooks;
};

TEST(ComputeUnits, ExpressionsSelectNegateAndCheckMembers) {
    Expressions x;
    LibLog log;
    groupConfEnt* en1 = x.unit("en1", 1);
    std::string out;
    // Plain words are left as they are.
    EXPECT_EQ(x.expand(en1, "hostA hostB", &out), 0);
    // There is no blank at the end, unlike in the rewritten texts below, where each kept word is
    // followed by one.
    EXPECT_EQ(out, "hostA hostB");
    struct Refused {
        const char* members;
        int code;
        const char* warning;
    };
    // Each of these refuses the whole line. "~*" would leave nothing and "*" would take
    // everything, so they have codes of their own, and one bad pattern is enough even though hostA
    // beside it is a good word.
    const Refused refused[] = {
        {"~*", -27,
         "checkCU_memberRegExp: File vyq.hosts at line 12: <~*> contains \"~*\" which removes all "
         "compute unit members and leaves the compute unit empty. Ignoring line."},
        {"*", -26,
         "checkCU_memberRegExp: File vyq.hosts at line 12: <*> includes the member \"all\" and "
         "cannot be a member of any compute unit. Ignoring line."},
        {"hostA host*(", -25, "Regular expression <hostA host*(> not valid; ignoring line."},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(x.expand(en1, r.members, &out), r.code) << r.members;
        EXPECT_TRUE(log.has(r.warning)) << r.members << "\n" << log.text();
    }
    // A group the pattern selects with one host negated gives its other hosts.
    EXPECT_EQ(x.expand(en1, "hg* ~hostB", &out), 0) << log.text();
    EXPECT_EQ(out, "hostA hostC ");
    // The negated words do not stay in the member text; the unit keeps them in negList, also with
    // a blank after each.
    EXPECT_STREQ(en1->negList, "~hostB ");
    // A plain group word with a negated host, and a negated pattern.
    EXPECT_EQ(x.expand(en1, "hg1 ~hostC", &out), 0);
    EXPECT_EQ(out, "hostA hostB ");
    // "host*" gives all five hosts and the two negated patterns take away hostB and hostC, which
    // leaves three.
    EXPECT_EQ(x.expand(en1, "host* ~hostB* ~hostC*", &out), 0) << log.text();
    EXPECT_EQ(out, "hostA hostD hostE ");
    // Negating a group removes just the hosts it lists: hostA to hostC go, and hostD stays because
    // it was named on its own.
    EXPECT_EQ(x.expand(en1, "hostD hg1 ~hg1", &out), 0);
    EXPECT_EQ(out, "hostD ");
}

TEST(ComputeUnits, UpperLevelExpressionsListTheUnitsOneLevelDown) {
    Expressions x;
    LibLog log;
    // The unit being read is registered only once its line is accepted.
    groupConfEnt* rk1 = x.unit("rk1", 2, "", false);
    std::string out;
    // No unit names yet: nothing a rack could hold.
    EXPECT_EQ(x.expand(rk1, "en*", &out), -15);
    x.unit("en1", 1);
    x.unit("en2", 1);
    x.unit("other", 1);
    // Only the presence of each unit is checked, as the order in which a pattern lists units is
    // not promised here. The negation below leaves a single unit, so there the whole text can be
    // compared.
    EXPECT_EQ(x.expand(rk1, "en*", &out), 0) << log.text();
    EXPECT_NE(out.find("en1 "), std::string::npos) << out;
    EXPECT_NE(out.find("en2 "), std::string::npos) << out;
    EXPECT_EQ(out.find("other"), std::string::npos) << out;
    EXPECT_EQ(out.find("rk1"), std::string::npos) << out;
    EXPECT_EQ(x.expand(rk1, "en* ~en2", &out), 0);
    EXPECT_EQ(out, "en1 ");
}

TEST(ComputeUnits, AHostHeldElsewhereDropsThePatternLineOrOnlyThePlainWord) {
    Expressions x;
    LibLog log;
    groupConfEnt* en1 = x.unit("en1", 1);
    ASSERT_EQ(checkCU_member(en1, "hostA", "vyq.hosts", 3, 0, 1), 1);
    groupConfEnt* en2 = x.unit("en2", 1);
    std::string out;
    // The pattern reaches hostA, which en1 holds, and that is enough to refuse the line with -17,
    // although the other hosts are free.
    EXPECT_EQ(x.expand(en2, "host*", &out), -17);
    EXPECT_TRUE(
        log.has("checkCU_memberRegExp: File vyq.hosts at line 12: <hostA> multiply specified. "
                "Ignoring line."))
        << log.text();
    // Named plainly, the same hostA costs only its own word and the call still succeeds. The
    // negated hostE removes nothing, since no other word selects it.
    EXPECT_EQ(x.expand(en2, "hostA hostC ~hostE", &out), 0);
    EXPECT_EQ(out, "hostC ");
    EXPECT_TRUE(
        log.has("checkCU_memberRegExp: File vyq.hosts at line 12: <hostA> appears in more than "
                "one compute unit of type <enclosure> in vyq.hosts. Ignored after first entry."))
        << log.text();
}

TEST(ComputeUnits, ExpandedMemberTextsGrowPastTheGivenText) {
    Expressions x;
    for (int i = 0; i < 300; ++i) {
        addHostEntry(("node" + std::to_string(i)).c_str());
    }
    groupConfEnt* en1 = x.unit("en1", 1);
    std::string out;
    // Three words become three hundred hosts: the text grows with each one.
    ASSERT_EQ(x.expand(en1, "node* ~node7", &out), 0);
    // The blank belongs to the search: without it node70 to node79 would match too.
    EXPECT_EQ(out.find("node7 "), std::string::npos);
    EXPECT_NE(out.find("node299 "), std::string::npos);
    // Each name is followed by one blank, so the blanks count the hosts: node0 to node299 are 300,
    // less node7.
    EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 299);
    // Bracket alternatives are one pattern each.
    ASSERT_EQ(x.expand(x.unit("en2", 1), "node[12,250-251]", &out), 0);
    EXPECT_EQ(out, "node12 node250 node251 ");
}

TEST(ComputeUnits, HostGroupsThatLeadBackToThemselvesEndTheWalk) {
    Expressions x;
    LibLog log;
    // The two groups name each other, so a walk that did not remember the groups it has been
    // through would never return.
    x.hostGroup("loopA", "hostA loopB");
    x.hostGroup("loopB", "hostB loopA");
    groupConfEnt* en1 = x.unit("en1", 1);
    EXPECT_EQ(checkCU_aMember(en1, "loopA", nullptr), 0);
    EXPECT_EQ(isCU_excludedMember(en1, "loopA"), 0);
    ASSERT_EQ(checkCU_member(en1, "loopA", "vyq.hosts", 5, 0, 1), 1);
    // hostB reaches en1 only through loopB, so this shows that the walk still collects the hosts
    // of the whole loop before it ends.
    EXPECT_EQ(checkCU_aMember(x.unit("en2", 1), "hostB", nullptr), -17);
    std::string out;
    // Success with an empty text is possible: the line is not refused, but no member is left, so a
    // caller cannot take 0 to mean that the unit has members.
    EXPECT_EQ(x.expand(x.unit("en3", 1), "loopA ~hostC", &out), 0);
    EXPECT_EQ(out, "");  // its hosts are en1's
}

TEST(ComputeUnits, OverlongNamesAreRefusedBeforeTheyReachTheTables) {
    Units u;
    groupConfEnt* unit = u.unit("en1", 1);
    // Built by hand because the unit helper expects addCU_name to succeed, and 600 characters
    // exceed the 511 that a unit name may have.
    groupConfEnt* longUnit = u.hostGroup(std::string(600, 'u').c_str(), "hostA");
    longUnit->flags |= GROUP_FLAG_COMPUTE_UNIT;
    longUnit->cuType = 1;
    EXPECT_EQ(addCU_name(longUnit), CU_ERR_LONG_NAME);
    EXPECT_FALSE(isCU_name(longUnit->group));
    const std::string longHost(5000, 'h');
    EXPECT_EQ(checkCU_aMember(unit, longHost.c_str(), nullptr), CU_ERR_LONG_NAME);
    EXPECT_EQ(checkCU_member(unit, longHost.c_str(), "vyq.hosts", 2, 0, 1), 0);
    // Neither refused name left an entry behind, although the call before asked for the member to
    // be recorded.
    EXPECT_EQ(getCU_memberTable()->numEnts, 0);
    int line = 1;
    // The level pointer may be null, and a type name longer than the 59 characters a type can have
    // is simply not found.
    EXPECT_EQ(checkCU_type(std::string(70, 't').c_str(), "vyq.hosts", &line, 0, nullptr), 0);
}

}  // namespace
