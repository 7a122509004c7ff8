// Live reconfiguration requests sent to the stand-in master daemon, and the
// merging of the messages that come back.
#include "batchlib/liveconf/liveSenders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "batchlib/support/MasterFixture.h"

namespace {

class LiveSenders : public MasterFixture {
  protected:
    // m_messages starts null and free accepts null, so a test that never got a message ends
    // cleanly too.
    void TearDown() override {
        free(m_messages);
        MasterFixture::TearDown();
    }
    // The request only borrows its name and settings from m_texts, so it is valid no longer than
    // the fixture object. Each call appends two texts: the name sits at size() - 2 and the
    // settings are last.
    liveConfRequest request(int action, int type, const char* name, const char* settings) {
        m_texts.emplace_back(name);
        m_texts.emplace_back(settings);
        liveConfRequest req{};
        req.action = action;
        req.objectType = type;
        req.objectName = m_texts[m_texts.size() - 2].data();
        req.settings = m_texts.back().data();
        return req;
    }
    // A deque keeps its texts in place as it grows.
    std::deque<std::string> m_texts;
    char* m_messages = nullptr;
};

// There are three outcomes: a non-zero return gives a marker that no case expects, a null list
// after success means the text stands as it came, and a real list is rendered and then destroyed.
std::string merged(const std::string& text) {
    vyList* list = nullptr;
    if (LiC_buildMsgList(text.c_str(), &list) != 0) {
        return "<failed>";
    }
    if (list == nullptr) {
        return text;
    }
    std::string out(4096, '\0');
    LiC_renderMsgList(list, out.data());
    listDestroy(list, LiC_destoryMsgList);
    // out stays 4096 characters long whatever was rendered, so going through c_str() cuts it at
    // the first null; without that no comparison would match.
    return out.c_str();
}

// Messages alike but for one bracketed value become one message: <b> and <c> are collected into <b
// c>. With two differing values they stay apart, and identical messages collapse to one. The first
// two wordings also turn to the plural, while the Bad text keeps its own. The %s has to come out
// untouched, so message text must not be used as a format.
TEST(LiveMessages, MergedByTheOneValueTheyDifferIn) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Unknown user <u1> cannot join the group; Unknown user <u2> cannot join the group",
         "Unknown users <u1 u2> cannot join the group"},
        {"<h1> is not a direct member of host group <g>;<h2> is not a direct member of host group <g>",
         "<h1 h2> are not direct members of host group <g>"},
        {"Bad <a> in <b>; Bad <a> in <b>", "Bad <a> in <b>"},
        {"Bad <a> in <b>; Bad <c> in <d>", "Bad <a> in <b>; Bad <c> in <d>"},
        {"Bad <a> in <b>; Bad <a> in <c>", "Bad <a> in <b c>"},
        {"No values; No values; Other", "No values; Other"},
        {"One message <%s> alone", "One message <%s> alone"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(merged(c.in), c.out) << c.in;
    }
    vyList* list = nullptr;
    EXPECT_EQ(LiC_buildMsgList("", &list), -1);
}

TEST_F(LiveSenders, RepliesBecomeCodesAndMergedMessages) {
    // One answer is used up per send, in this order, and each code lands in vyqerrno. The return
    // value sorts them: 431 gives 1, 432 and 0 give 0, and 999 gives -1.
    m_master->liveConfAnswers(
        {{431, "Unknown user <u1> cannot join the group; Unknown user <u2> cannot join the group"},
         {432, "partly done"},
         {0, ""},
         {999, ""}});
    // The blanks and the semicolon in front must be gone from what the daemon receives, as the
    // check of seen[0].settings shows.
    liveConfRequest req = request(LIC_UPDATE, LIC_OBJ_QUEUE, "q1", "  ;UJOB_LIMIT=20");
    EXPECT_EQ(vyq_sendLiveConfRequest(&req, &m_messages), 1);
    EXPECT_EQ(vyqerrno, 431);
    EXPECT_STREQ(m_messages, "Unknown users <u1 u2> cannot join the group");

    EXPECT_EQ(vyq_sendLiveConfRequest(&req, &m_messages), 0);
    EXPECT_EQ(vyqerrno, 432);
    EXPECT_STREQ(m_messages, "partly done");

    EXPECT_EQ(vyq_sendLiveConfRequest(&req, &m_messages), 0);
    EXPECT_EQ(vyqerrno, 0);
    EXPECT_EQ(vyq_sendLiveConfRequest(&req, &m_messages), -1);
    EXPECT_EQ(vyqerrno, 999);

    auto seen = m_master->liveConfSeen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].opcode, 136);
    EXPECT_EQ(seen[0].action, LIC_UPDATE);
    EXPECT_EQ(seen[0].objectType, LIC_OBJ_QUEUE);
    EXPECT_EQ(seen[0].identity, "q1");
    EXPECT_EQ(seen[0].settings, "UJOB_LIMIT=20");
}

TEST_F(LiveSenders, RefusedLocallyNothingIsSent) {
    liveConfRequest dash = request(LIC_UPDATE, LIC_OBJ_QUEUE, "-", "UJOB_LIMIT=20");
    EXPECT_EQ(vyq_sendLiveConfRequest(&dash, &m_messages), -1);
    EXPECT_EQ(vyqerrno, 431);
    EXPECT_NE(std::string(m_messages).find("<-> is not a vaild value for object <queue>"),
              std::string::npos);
    liveConfRequest bad = request(LIC_UPDATE, LIC_OBJ_QUEUE, "q1", "NO_SUCH_KEY=1");
    EXPECT_GE(vyq_sendLiveConfRequest(&bad, &m_messages), 1);
    // Both refusals have to come before any connection is opened, not merely before the request is
    // written.
    EXPECT_EQ(m_master->connections(), 0);
    EXPECT_TRUE(m_master->liveConfSeen().empty());
}

TEST_F(LiveSenders, APackIsSentWhole) {
    m_master->liveConfAnswers({{0, "done twice"}, {453, "restarting"}});
    liveConfRequest reqs[2] = {request(LIC_UPDATE, LIC_OBJ_QUEUE, "q1", "UJOB_LIMIT=20"),
                               request(LIC_DELETE_OLD, LIC_OBJ_USERGROUP, "q2", "")};
    liveConfPackRequest pack{2, reqs};
    EXPECT_EQ(vyq_sendLiveConfPack(&pack, &m_messages), 0);
    EXPECT_STREQ(m_messages, "done twice");
    EXPECT_EQ(vyq_sendLiveConfPack(&pack, &m_messages), 1);
    EXPECT_EQ(vyqerrno, 453);
    auto seen = m_master->liveConfSeen();
    // Two sends of a pack of two make four entries, so index 1 is the second request of the first
    // pack. Packs travel under opcode 137, single requests under 136.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].opcode, 137);
    EXPECT_EQ(seen[1].identity, "q2");
    // An old delete is checked as delete and sent as it was given.
    EXPECT_EQ(seen[1].action, LIC_DELETE_OLD);
    EXPECT_EQ(vyq_sendLiveConfPack(nullptr, &m_messages), -1);
}

}  // namespace
