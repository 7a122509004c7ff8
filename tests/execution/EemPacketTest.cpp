// The execution-monitor protocol: job records and messages, their body
// encoding and the 16-byte packet header, read and written on a pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/WKException.h"
#include "execution/WKEemMessage.h"
#include "execution/WKEemPacketBase.h"
#include "execution/WKEemPacketLocal.h"
#include "execution/WKEemPacketOtherBatch.h"
#include "execution/WKMemArchive.h"
#include "support/LogCapture.h"

namespace {

std::vector<int32_t> headerOf(const std::vector<char>& packet) {
    std::vector<int32_t> words(4);
    memcpy(words.data(), packet.data(), 16);
    return words;
}

std::vector<char> header(int32_t protocol, int32_t version, int32_t length) {
    const int32_t words[4] = {protocol, version, 0, length};
    std::vector<char> bytes(16);
    memcpy(bytes.data(), words, 16);
    return bytes;
}

// A body written field by field, as a monitor program would write it.
class Body {
  public:
    Body& i(int32_t value) {
        m_archive.writeInt(value);
        return *this;
    }
    Body& d(double value) {
        m_archive.writeDouble(value);
        return *this;
    }
    Body& s(const std::string& text) {
        m_archive.writeString(text);
        return *this;
    }
    // The job information after type and response, without its map.
    Body& job(int32_t state) {
        return i(7)
            .i(100)
            .i(101)
            .i(state)
            .i(0x300)
            .d(1.5)
            .d(0.5)
            .i(30)
            .s("12:u:f:j")
            .s("u")
            .s("run.sh");
    }
    std::vector<char> bytes() const {
        return std::vector<char>(m_archive.data(), m_archive.data() + m_archive.getPosition());
    }

  private:
    WKMemArchive m_archive;
};

WKEemMessage decoded(const std::vector<char>& body) {
    WKEemMessage message;
    WKEemPacketBase codec;
    codec.decodeEemJobInfo(body.data(), static_cast<int>(body.size()), message);
    return message;
}

class Pipe {
  public:
    Pipe() { EXPECT_EQ(pipe(m_fds), 0); }
    ~Pipe() {
        for (int fd : m_fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    int in() const { return m_fds[1]; }
    int out() const { return m_fds[0]; }
    void write(const std::vector<char>& bytes) {
        ASSERT_EQ(::write(m_fds[1], bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The reader closed its end itself.
    void forgetOut() { m_fds[0] = -1; }

  private:
    int m_fds[2] = {-1, -1};
};

}  // namespace

TEST(EemPacket, AnEmptyMessageIs75BytesAndEverythingRoundTrips) {
    WKEemMessage empty;
    std::vector<char> packet = WKEemPacketLocal::getInstance()->encodeEemJobInfo(empty);
    EXPECT_EQ(packet.size(), 75u);
    EXPECT_EQ(headerOf(packet), (std::vector<int32_t>{0, 1, 0, 75}));
    EXPECT_EQ(headerOf(WKEemPacketOtherBatch::getInstance()->encodeEemJobInfo(empty))[0], 2);

    WKEemMessage full;
    full.type = WKEemMessage::MESSAGE_STATUS_UPDATE;
    full.response = WKEemMessage::RESPONSE_OK;
    full.jobInfo.jobid = 7;
    full.jobInfo.containerPid = 100;
    full.jobInfo.jobPid = 101;
    full.jobInfo.state = WKEemJobInfo::DONE;
    full.jobInfo.exitStatus = 0x300;
    full.jobInfo.cputime = 2.25;
    full.jobInfo.usertime = 0.75;
    full.jobInfo.timeout = 60;
    full.jobInfo.jobName = "12:u:f:j";
    full.jobInfo.user = "u";
    full.jobInfo.command = "run.sh -v";
    full.jobInfo.properties = {{"ExecHost", "hostA"}, {"Detail", "ok"}};
    full.attributes = {{"DEBUG_LEVEL", "7"}};
    packet = WKEemPacketLocal::getInstance()->encodeEemJobInfo(full);
    EXPECT_EQ(headerOf(packet)[3], static_cast<int32_t>(packet.size()));
    WKEemMessage back = decoded(std::vector<char>(packet.begin() + 16, packet.end()));
    EXPECT_EQ(back.type, full.type);
    EXPECT_EQ(back.response, full.response);
    EXPECT_EQ(back.jobInfo.toString(), full.jobInfo.toString());
    EXPECT_EQ(back.jobInfo.usertime, 0.75);
    EXPECT_EQ(back.jobInfo.timeout, 60);
    EXPECT_EQ(back.jobInfo.user, "u");
    EXPECT_EQ(back.jobInfo.properties, full.jobInfo.properties);
    EXPECT_EQ(back.attributes, full.attributes);
}

TEST(EemPacket, HeadersAreCheckedInOrder) {
    LogCapture log;
    WKEemPacketLocal* local = WKEemPacketLocal::getInstance();
    struct Case {
        std::vector<char> header;
        int result;
        const char* logged;
    };
    const Case cases[] = {
        {header(2, 1, 75), -1, "WKEemPacketBase::decodeHeader: Header protocol error"},
        {header(0, 0, 75), -1, "WKEemPacketBase::decodeHeader: Header version error"},
        {header(0, 1, 4096), 4096, nullptr},
        {header(0, 1, 4097), -1, "WKEemPacketBase::decodeHeader: Eem message is too big"},
        // A length below the header's own is the reader's business.
        {header(0, 1, 3), 3, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(local->decodeHeader(c.header.data(), 16), c.result) << c.header[0];
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.has(6, c.logged)) << c.logged;
        }
    }
    EXPECT_EQ(local->decodeHeader(header(0, 1, 75).data(), 15), -1);
    EXPECT_TRUE(log.has(6, "WKEemPacketBase::decodeHeader: Header length error"));
    EXPECT_EQ(WKEemPacketOtherBatch::getInstance()->decodeHeader(header(2, 1, 75).data(), 16), 75);

    EXPECT_TRUE(local->isValidHeader(header(0, 1, 75).data(), 75));
    EXPECT_FALSE(local->isValidHeader(header(0, 1, 75).data(), 74));
    EXPECT_TRUE(log.has(6, "WKEemPacketBase::isValidHeader: Length error"));
    EXPECT_FALSE(local->isValidHeader(header(2, 1, 75).data(), 75));
    EXPECT_TRUE(log.has(6, "WKEemPacketBase::isValidHeader: Protocol error"));
}

TEST(EemPacket, DecodedWordsOutsideTheirRangesAreMadeSafe) {
    // type 42, response 5, state 9; "ExecHost" twice in the properties.
    Body body;
    body.i(42)
        .i(5)
        .job(9)
        .i(3)
        .s("ExecHost")
        .s("first")
        .s("Detail")
        .s("d")
        .s("ExecHost")
        .s("second");
    body.i(-4);
    WKEemMessage message = decoded(body.bytes());
    EXPECT_EQ(message.type, WKEemMessage::MESSAGE_INVALID);
    EXPECT_EQ(message.response, WKEemMessage::RESPONSE_ERROR);
    EXPECT_EQ(message.jobInfo.state, WKEemJobInfo::UNKNOWN);
    EXPECT_EQ(message.jobInfo.getProperty("ExecHost"), "second");
    EXPECT_EQ(message.jobInfo.getProperty("Missing"), "");
    EXPECT_TRUE(message.attributes.empty());
    EXPECT_EQ(message.getActionName(), "Invalid");
    EXPECT_EQ(message.toString(), "EemMsg Cont: MESSAGE_INVALID ");
}

TEST(EemPacket, ABodyThatEndsEarlyThrowsWithWhatWasRead) {
    // Cut inside the command text: its NUL is missing.
    Body body;
    body.i(0).i(0).job(2);
    std::vector<char> bytes = body.bytes();
    bytes.resize(bytes.size() - 3);
    WKEemMessage message;
    WKEemPacketBase codec;
    try {
        codec.decodeEemJobInfo(bytes.data(), static_cast<int>(bytes.size()), message);
        FAIL() << "a cut body was decoded";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 1);
    }
    EXPECT_EQ(message.jobInfo.jobName, "12:u:f:j");
    EXPECT_EQ(message.jobInfo.command, "");
    EXPECT_THROW(codec.decodeEemJobInfo(nullptr, 0, message), WKCommonException);
}

TEST(EemPacket, MessagesTravelOverAPipe) {
    LogCapture log;
    WKEemPacketLocal* local = WKEemPacketLocal::getInstance();
    Pipe pipe;
    WKEemMessage sent;
    sent.type = WKEemMessage::MESSAGE_KILL;
    sent.jobInfo.jobName = "12:u:f:j";
    ASSERT_EQ(local->writeEemMsg(pipe.in(), sent), 75 + 8);
    WKEemMessage received;
    bool closed = true;
    ASSERT_EQ(local->readEemMsg(pipe.out(), closed, received), 0);
    EXPECT_FALSE(closed);
    EXPECT_EQ(received.getActionName(), "KILL");
    EXPECT_EQ(received.jobInfo.jobName, "12:u:f:j");

    // Another protocol's packet is refused and the descriptor stays open.
    pipe.write(WKEemPacketOtherBatch::getInstance()->encodeEemJobInfo(sent));
    EXPECT_EQ(local->readEemMsg(pipe.out(), closed, received), -1);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(log.has(7, "WKEemPacketBase::readEemMsg: Decode eem packet header failed."));
}

TEST(EemPacket, APacketWithoutBodyClosesTheDescriptor) {
    LogCapture log;
    Pipe pipe;
    pipe.write(header(0, 1, 16));
    WKEemMessage message;
    bool closed = false;
    EXPECT_EQ(WKEemPacketLocal::getInstance()->readEemMsg(pipe.out(), closed, message), -1);
    EXPECT_TRUE(closed);
    pipe.forgetOut();
    EXPECT_TRUE(log.has(7, "WKEemPacketBase::readEemMsg: Did NOT read"));
}

TEST(EemPacket, TextForms) {
    WKEemJobInfo fresh;
    EXPECT_EQ(fresh.toString(),
              " jobid=-1 jobPid=-1 containerPid=-1 command= cputime=0.000000 INIT exitStatus=0");
    EXPECT_FALSE(fresh.isValid());
    fresh.jobName = "12:u:f:j";
    EXPECT_TRUE(fresh.isValid());
    fresh.command = std::string(300, 'x');
    // A piece is cut at 199 characters: " command=" and 190 of the x's.
    EXPECT_NE(fresh.toString().find(" command=" + std::string(190, 'x') + " cputime"),
              std::string::npos);

    const std::pair<const char*, int> states[] = {{"INIT", 0},      {"PEND", 1},   {"RUNNING", 2},
                                                  {"SUSPENDED", 3}, {"EXIT", 4},   {"DONE", 5},
                                                  {"ENDS", 6},      {"running", 7}};
    for (const auto& state : states) {
        EXPECT_EQ(WKEemJobInfo::stringToState(state.first), state.second) << state.first;
    }
    EXPECT_STREQ(WKEemJobInfo::stateToString(7), "UNKNOWN");
    EXPECT_STREQ(WKEemJobInfo::stateToString(-1), "UNKNOWN");

    WKEemMessage message;
    EXPECT_EQ(message.type, WKEemMessage::MESSAGE_INVALID);
    message.type = WKEemMessage::MESSAGE_SUBMIT_RESPONSE;
    EXPECT_EQ(message.toString(), "EemMsg Cont: MESSAGE_SUBMIT_RESPONSE RESPONSE_ERRROR");
    message.response = WKEemMessage::RESPONSE_OK;
    EXPECT_EQ(message.toString(), "EemMsg Cont: MESSAGE_SUBMIT_RESPONSE RESPONSE_OK");
    message.type = WKEemMessage::MESSAGE_DEBUG_CTRL;
    EXPECT_EQ(message.toString(), "EemMsg Cont: MESSAGE_DEBUG_CTRL ");
    message.type = WKEemMessage::MESSAGE_SUBMIT;
    message.jobInfo.jobName = "j";
    EXPECT_EQ(message.getActionName(), "SUBMIT");
    EXPECT_EQ(message.toString().rfind("EemMsg Cont: MESSAGE_SUBMIT j jobid=-1", 0), 0u);
}
