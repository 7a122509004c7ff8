// The records every live reconfiguration step shares: names of actions and
// object types, which actions a type takes and the refusal text, the message
// collector, copies of requests and key lists, and the short wait.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/comm/commonRecords.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/liveconf/liveRequests.h"
#include "batchlib/support/LibLog.h"

// A weak symbol: its address is null unless the program is linked with a sanitizer runtime that
// defines it, so it must be tested before each call.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

// Turns the live reconfiguration log class on for one test.
struct LiveConfClass {
    // The setting is global, so the destructor switches it off again, even when a failed ASSERT
    // leaves the test early.
    LiveConfClass() { logclassArray[LC2_LIVECONF] = '1'; }
    ~LiveConfClass() { logclassArray[LC2_LIVECONF] = 0; }
};

TEST(LiveRequests, ActionAndObjectNames) {
    // The name can depend on the object type: action 3 is "add" for type 2 but "create" for types
    // 5 and 14. Action 5 has no name, and numbers outside the range on either side give "unknown".
    struct Case {
        int action;
        int objectType;
        const char* name;
    } cases[] = {
        {0, 5, "addmember"}, {1, 5, "rmmember"}, {2, 0, "update"}, {3, 2, "add"},
        {3, 5, "create"},    {3, 14, "create"},  {4, 6, "delete"}, {5, 6, "unknown"},
        {5, 2, "unknown"},   {6, 1, "disable"},  {7, 0, "set"},    {8, 0, "unknown"},
        {-1, 0, "unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(LiC_actionName(c.action, c.objectType), c.name)
            << c.action << "/" << c.objectType;
    }
    EXPECT_STREQ(LiC_objectTypeName(0), "user");
    EXPECT_STREQ(LiC_objectTypeName(9), "gpool");
    EXPECT_STREQ(LiC_objectTypeName(11), "advance reservation");
    EXPECT_STREQ(LiC_objectTypeName(14), "host");
    // 14 is the last type with a name, so 15 and -1 test both ends of the range.
    EXPECT_STREQ(LiC_objectTypeName(15), "unknown");
    EXPECT_STREQ(LiC_objectTypeName(-1), "unknown");
}

TEST(LiveRequests, UnsupportedAndInvalidRequestsAreExplained) {
    // Types 2 and 14 are both called host, yet delete is refused for the first and supported for
    // the second. A number out of range gets the general message, because there is no name to put
    // into the specific one.
    struct Case {
        int objectType;
        int action;
        int supported;
        const char* message;
    } cases[] = {
        {2, 7, 0, "Live reconfiguration does not support <set> for the object <host> "},
        {2, 4, 0, "Live reconfiguration does not support <delete> for the object <host> "},
        {14, 4, 1, ""},
        {6, 5, 1, ""},  // the older delete reads the delete column
        {0, 7, 1, ""},
        {0, 0, 0, "Live reconfiguration does not support <addmember> for the object <user> "},
        {1, 6, 0, "Live reconfiguration does not support <disable> for the object <usergroup> "},
        {7, 2, 0, "Live reconfiguration does not support <update> for the object <application> "},
        {5, 8, 0, "invalid Live Reconfig Request"},
        {15, 2, 0, "invalid Live Reconfig Request"},
        {-1, 2, 0, "invalid Live Reconfig Request"},
        {2, -3, 0, "invalid Live Reconfig Request"},
    };
    for (const Case& c : cases) {
        // The buffer starts empty for each case, since messages are appended and an old one would
        // stay in front.
        char buffer[VY_CONF_MSG_SIZE] = "";
        liveConfRequest req{c.action, c.objectType, nullptr, nullptr, nullptr, 0};
        EXPECT_EQ(LiC_checkObjectActions(&req, buffer), c.supported)
            << c.objectType << "/" << c.action;
        EXPECT_STREQ(buffer, c.message) << c.objectType << "/" << c.action;
        // The answer must be the same when there is nowhere to put the message.
        EXPECT_EQ(LiC_checkObjectActions(&req, nullptr), c.supported);
    }
    char buffer[VY_CONF_MSG_SIZE] = "";
    EXPECT_EQ(LiC_checkObjectActions(nullptr, buffer), 0);
    EXPECT_STREQ(buffer, "invalid Live Reconfig Request");
}

TEST(LiveRequests, MessagesJoinWithASemicolonAndStopAtTheBufferEnd) {
    LibLog log;
    char buffer[VY_CONF_MSG_SIZE] = "";
    appendConfMsg(LOG_DEBUG, "f", buffer, "first <%s>", "a");
    // The separator is written only when the buffer already holds text, so the first message has
    // none before it.
    appendConfMsg(LOG_INFO, "g", buffer, "second %d", 2);
    EXPECT_STREQ(buffer, "first <a>; second 2");
    // Only the informational message reaches the log while the class is off.
    EXPECT_TRUE(log.has("g: second 2"));
    EXPECT_FALSE(log.has("f: first <a>"));

    // Without a buffer the message is dropped altogether: even at error level it does not reach
    // the log.
    appendConfMsg(LOG_ERR, "nobody", nullptr, "lost %s", "text");
    EXPECT_FALSE(log.has("lost text"));

    // A message longer than the buffer is cut; a full buffer takes no more.
    std::string huge(6000, 'x');
    char full[VY_CONF_MSG_SIZE] = "";
    // Of 6000 characters 4095 fit, and the last byte holds the terminator. The next call finds no
    // room and must leave the text as it is.
    appendConfMsg(LOG_DEBUG, "f", full, "%s", huge.c_str());
    EXPECT_EQ(strlen(full), static_cast<size_t>(VY_CONF_MSG_SIZE - 1));
    appendConfMsg(LOG_DEBUG, "f", full, "more");
    EXPECT_EQ(strlen(full), static_cast<size_t>(VY_CONF_MSG_SIZE - 1));
    EXPECT_EQ(std::string(full), std::string(VY_CONF_MSG_SIZE - 1, 'x'));

    // Nearly full: the join is cut at 4095 characters.
    char nearly[VY_CONF_MSG_SIZE] = "";
    // Fills 4093 characters; the rest of the array is zero from its initializer, so the text is
    // terminated. The separator takes the two remaining places and none are left for the message.
    memset(nearly, 'y', VY_CONF_MSG_SIZE - 3);
    appendConfMsg(LOG_DEBUG, "f", nearly, "zzz");
    EXPECT_EQ(std::string(nearly), std::string(VY_CONF_MSG_SIZE - 3, 'y') + "; ");
}

TEST(LiveRequests, TheLiveConfClassLogsDebugMessagesAndDumps) {
    LibLog log;
    // With the class on, the debug message that the previous test finds missing must now be
    // logged. The object has to live through all the calls below.
    LiveConfClass on;
    char buffer[VY_CONF_MSG_SIZE] = "";
    appendConfMsg(LOG_DEBUG, "f", buffer, "detail");
    EXPECT_TRUE(log.has("f: detail"));

    char name[] = "q1";
    char settings[] = "UJOB_LIMIT=3";
    // The third text is null on purpose: the dump must print NULL for it and not read through the
    // pointer.
    liveConfRequest req{2, 5, name, settings, nullptr, 7};
    dump_liveconfigReq(&req);
    dump_liveconfigReq(nullptr);
    // The log is read once, after both dumps, and each line is looked for letter for letter.
    std::string text = log.text();
    for (const char* line :
         {"dump_liveconfigReq: recieving a Live Reconfig request",
          "dump_liveconfigReq: identity = q1 (queue)", "dump_liveconfigReq: action = update",
          "dump_liveconfigReq: key-value string = UJOB_LIMIT=3",
          "dump_liveconfigReq: comments string = NULL", "dump_liveconfigReq: seq number = [7]",
          "dump_liveconfigReq: recieving a NULL Live Reconfig request"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST(LiveRequests, ACopiedRequestHasItsOwnTextsAndNoSequenceNumber) {
    char name[] = "u1";
    char settings[] = "MAX_JOBS=3";
    liveConfRequest req{2, 0, name, settings, nullptr, 41};
    // The copy gets its own strings, so the addresses differ while the texts agree; a null text
    // stays null. The number 41 is not taken over and reads 0.
    liveConfRequest* copy = copyLiveConfReq(&req);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->action, 2);
    EXPECT_EQ(copy->objectType, 0);
    EXPECT_STREQ(copy->objectName, "u1");
    EXPECT_NE(copy->objectName, name);
    EXPECT_STREQ(copy->settings, "MAX_JOBS=3");
    EXPECT_EQ(copy->text3, nullptr);
    EXPECT_EQ(copy->number, 0);
    // Releases the texts and sets the pointers to null but keeps the record, so that freeing the
    // record afterwards does not release them twice.
    LiC_freeLiveConfReqFields(copy);
    EXPECT_EQ(copy->objectName, nullptr);
    LiC_freeLiveConfReq(copy);
    LiC_freeLiveConfReq(nullptr);
    EXPECT_EQ(copyLiveConfReq(nullptr), nullptr);
}

TEST(LiveRequests, ACopiedKeyListEndsInANullKey) {
    char a[] = "A", b[] = "B", c[] = "C", value[] = "v";
    LiC_keyListEntry list[] = {
        {a, nullptr, 0x10}, {b, value, 0}, {c, nullptr, 0x8050}, {nullptr, nullptr, 0}};
    // The count of 3 leaves out the ending entry; the copy must add its own at position 3.
    LiC_keyListEntry* copy = copyKeyList(list, 3);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy[0].key, "A");
    EXPECT_EQ(copy[0].value, nullptr);
    EXPECT_EQ(copy[0].flags, 0x10);
    EXPECT_STREQ(copy[1].value, "v");
    EXPECT_NE(copy[1].value, value);
    EXPECT_EQ(copy[2].flags, 0x8050);
    EXPECT_EQ(copy[3].key, nullptr);
    EXPECT_EQ(copy[3].value, nullptr);
    // Frees only the values, so the list can be filled again under the same keys. LiC_freeKeyList
    // then releases the keys and the list.
    LiC_freeKeyListValues(copy);
    EXPECT_EQ(copy[1].value, nullptr);
    EXPECT_STREQ(copy[1].key, "B");
    LiC_freeKeyList(copy);
    LiC_freeKeyList(nullptr);
    EXPECT_EQ(copyKeyList(nullptr, 3), nullptr);
}

TEST(LiveRequests, TheDelayDropsTheFractionFromOneSecondOn) {
    // Below one second the fraction becomes microseconds, so 0.25 gives 250000. From one second on
    // only whole seconds count: 2.7 waits 2 seconds. A negative time gives no wait.
    struct Case {
        float seconds;
        long sec;
        long usec;
    } cases[] = {{0.25f, 0, 250000}, {2.7f, 2, 0}, {1.0f, 1, 0}, {0.0f, 0, 0}, {-3.0f, 0, 0}};
    for (const Case& c : cases) {
        timeval interval = LiC_delayInterval_(c.seconds);
        EXPECT_EQ(interval.tv_sec, c.sec) << c.seconds;
        EXPECT_EQ(interval.tv_usec, c.usec) << c.seconds;
    }
    auto start = std::chrono::steady_clock::now();
    LiC_delay(0.25f);
    // Only the lower bound is checked, because a busy machine may wake the process late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

TEST(LiveRequests, AFreedParameterListIsEmptyAndHoldsNothing) {
    // The count is taken before the list is built, so it has to be reached again once everything
    // is freed. Without the sanitizer it is 0 and the comparison is skipped.
    size_t before =
        __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : 0;
    // All parts come from the heap because freeParamList releases them. The second entry leaves
    // two texts null to cover entries that are only partly filled.
    paramList list{2, strdup("stamp"), static_cast<paramEntry*>(calloc(2, sizeof(paramEntry)))};
    list.params[0] = {3, strdup("k1"), strdup("v1"), strdup("x1")};
    list.params[1] = {1, strdup("k2"), nullptr, nullptr};
    freeParamList(&list);
    EXPECT_EQ(list.numParams, 0);
    EXPECT_EQ(list.params, nullptr);
    EXPECT_EQ(list.timeStamp, nullptr);
    if (__sanitizer_get_current_allocated_bytes) {
        EXPECT_EQ(__sanitizer_get_current_allocated_bytes(), before);
    }
    // The first call left null pointers and a count of 0, so a second one has nothing to free; a
    // null list must be accepted too.
    freeParamList(&list);
    freeParamList(nullptr);
}

}  // namespace
