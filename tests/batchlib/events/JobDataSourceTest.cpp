// The job-data event source against a loopback stand-in of the reporting
// service: requests with and without the scroll id, replies in several
// receives, refusals and a service that hangs up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/chanTable.h"
#include "batchlib/events/eventLogFiles.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/jobDataSource.h"

namespace {

// One connection of the stand-in service: each request is read whole and
// answered with the next scripted reply, sent in the given pieces. A reply
// without pieces hangs up instead.
class StandInService {
  public:
    // The zeroed address asks for port 0, so the kernel picks a free port and getsockname reads it
    // back for connectChannel. The thread starts last, once the socket listens and m_port is set.
    explicit StandInService(std::vector<std::vector<std::string>> replies)
        : m_replies(std::move(replies)) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(m_listen, 1), 0);
        socklen_t length = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The join waits for serve to end, which takes one connection and then either the last
    // scripted reply or a client that closes. A test therefore connects once and closes its
    // channel before the service goes out of scope.
    ~StandInService() {
        m_thread.join();
        close(m_listen);
    }

    // A channel of the library connected to the service.
    int connectChannel() {
        EXPECT_EQ(chanLibInit_(), 0);
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        int chan = chanAdoptSocket_(fd, 0);
        EXPECT_GE(chan, 0);
        return chan;
    }

    // The requests received so far: head and body.
    std::vector<std::pair<std::string, std::string>> requests() {
        // The service thread may still be appending, so the list is copied under the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

  private:
    void serve() {
        int fd = accept(m_listen, nullptr, nullptr);
        // Bytes left over from one request stay here for the next, since a read need not stop at a
        // request's end.
        std::string pending;
        for (const std::vector<std::string>& reply : m_replies) {
            size_t end;
            char buffer[4096];
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) {
                    close(fd);
                    return;
                }
                pending.append(buffer, static_cast<size_t>(n));
            }
            std::string head = pending.substr(0, end + 4);
            size_t at = head.find("Content-Length: ");
            // The header name with its colon and blank is 16 characters long, so parsing starts at
            // the first digit and stops at the carriage return: "Content-Length: 2" gives 2. A
            // head without the header counts as having no body.
            size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
            while (pending.size() < end + 4 + length) {
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) {
                    close(fd);
                    return;
                }
                pending.append(buffer, static_cast<size_t>(n));
            }
            {
                // The request is recorded before its reply goes out, so a client that holds the
                // reply will find its request in requests().
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.emplace_back(head, pending.substr(end + 4, length));
            }
            pending.erase(0, end + 4 + length);
            // An empty reply leaves the loop after the request was read, so the client sees its
            // request accepted and then the connection closed.
            if (reply.empty()) {
                break;
            }
            for (const std::string& piece : reply) {
                ssize_t ignored = write(fd, piece.data(), piece.size());
                (void)ignored;
            }
        }
        close(fd);
    }

    int m_listen = -1;
    int m_port = 0;
    std::vector<std::vector<std::string>> m_replies;
    // Guards m_requests, which both threads use. m_replies needs no lock because it is not changed
    // once the thread runs.
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_requests;
    std::thread m_thread;
};

// The announced length is that of the body alone: "record_number=0\n" is sent with Content-Length
// 16.
std::string okReply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

const char* const kTemplate = "{\"query\": {\"match_all\": {}}}";
const char* const kRecordLine = "\"JOB_REQUEUE\" \"10.1\" 1700000400 4242 3 1";

class JobDataSource : public ::testing::Test {
  protected:
    void SetUp() override {
        // The header stops without the blank line, because a Content-Length line still has to
        // follow it.
        snprintf(httpHeader, sizeof httpHeader, "POST /jobs/_search HTTP/1.1\r\nHost: q\r\n");
        m_template = kTemplate;
        // quarvexReq points into m_template's own buffer, so the string must stay alive and
        // unchanged while a test uses the request. The reset drops line-source state that would
        // otherwise carry over from an earlier test.
        quarvexReq = m_template.data();
        resetLineSourceES_();
    }
    void TearDown() override {
        resetLineSourceES_();
        quarvexReq = nullptr;
    }
    std::string m_template;
};

}  // namespace

TEST_F(JobDataSource, ScrollIdGoesRightAfterTheSecondBrace) {
    char* body = makeScrollBodyES("abc");
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body, "{\"query\": {\n\t\t\"scroll_id\":\t\"abc\",\"match_all\": {}}}");
    // Without an id, or without a second opening brace to insert it after, there is no body to
    // build and the result is null.
    EXPECT_EQ(makeScrollBodyES(nullptr), nullptr);
    std::string oneBrace = "{\"size\": 10}";
    quarvexReq = oneBrace.data();
    EXPECT_EQ(makeScrollBodyES("abc"), nullptr);
}

TEST_F(JobDataSource, LinesOfABlockAndTheNextRequestCarriesTheScrollId) {
    // The line is 144 characters long: 40 of the record, 14 for the blank and the name, and 90 of
    // filler. It must not be mistaken for a short record_number line.
    std::string longRecordNumber =
        std::string(kRecordLine) + " record_number" + std::string(90, 'x');
    StandInService service({
        {okReply("scroll_id=abc\n" + std::string(kRecordLine) + "\nrecord_number=12\n")},
        {okReply(longRecordNumber + "\n")},
        {okReply("record_number=0\n")},
    });
    int chan = service.connectChannel();
    // This call sends the plain template, passes over the scroll_id line and hands out the record.
    // The next call finds just record_number=12 left in the block and so fetches the second reply.
    char* line = getNextLineFromES(chan);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, kRecordLine);
    // A long record line is a record even when it names record_number.
    line = getNextLineFromES(chan);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), longRecordNumber);
    // Cleared first, so that the 47 below must come from the call that meets record_number=0.
    vyqerrno = 0;
    EXPECT_EQ(getNextLineFromES(chan), nullptr);
    EXPECT_EQ(vyqerrno, 47);
    chanClose_(chan);

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].second, kTemplate);
    std::string withId = "{\"query\": {\n\t\t\"scroll_id\":\t\"abc\",\"match_all\": {}}}";
    // The second reply brought no scroll id, yet the third request still carries abc: the id is
    // kept until the source is reset.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(requests[i].second, withId);
        // Content-Length has to count the inserted text too: the template's 28 characters grow to
        // 50 with the id abc.
        EXPECT_EQ(requests[i].first, "POST /jobs/_search HTTP/1.1\r\nHost: q\r\nContent-Length: " +
                                         std::to_string(withId.size()) + "\r\n\r\n");
    }
}

TEST_F(JobDataSource, TheReaderHandsOutRecordsOfTheService) {
    StandInService service({
        {okReply(std::string("scroll_id=s1\n") + kRecordLine + "\n")},
        {okReply("record_number=0\n")},
    });
    int chan = service.connectChannel();
    int lineCount = 0;
    // The reader parses the line that the source delivers, so the time must be the third field of
    // kRecordLine. At the end of the data the source's null and 47 come through unchanged.
    eventRec* rec = vyq_geteventrecFromES(chan, &lineCount);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->type, EVENT_JOB_REQUEUE);
    EXPECT_EQ(rec->eventTime, 1700000400);
    EXPECT_EQ(vyq_geteventrecFromES(chan, &lineCount), nullptr);
    EXPECT_EQ(vyqerrno, 47);
    chanClose_(chan);
}

TEST_F(JobDataSource, AReplyInThreeReceivesComesBackWhole) {
    // With its 68 bytes of head the reply is 10068 bytes long, more than two buffers of 4096 hold,
    // so the block has to grow while it is received.
    std::string body(10000, 'r');
    for (size_t i = 100; i < body.size(); i += 100) {
        body[i] = '\n';
    }
    StandInService service({{okReply(body)}});
    int chan = service.connectChannel();
    int size = 0;
    char* block = getBlockFromES(chan, &size, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block), body);
    // The size reported is the room of the buffer, at least 12288 here, and not the 10000
    // characters of the body. The text ends at its terminating null, and the caller frees the
    // block.
    EXPECT_GE(size, 3 * 4096);
    free(block);
    chanClose_(chan);
}

TEST_F(JobDataSource, RefusalsAndBrokenRepliesGiveNull) {
    struct Case {
        const char* what;
        std::vector<std::string> reply;
        // Tells whether the reply carries Connection: Close, in which case the reader must set the
        // caller's channel to -1.
        bool announcesClose;
        int cause;
    };
    const std::vector<Case> cases = {
        {"status 500", {"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"}, false, 0},
        {"status 503 with close",
         {"HTTP/1.1 503 Busy\r\nConnection: Close\r\nContent-Length: 0\r\n\r\n"},
         true,
         0},
        {"no length", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nabc"}, false, 0},
        // The service hangs up before replying: the caller learns it, the
        // process goes on.
        {"hang-up", {}, false, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new service serves each case. Its destructor joins at the end of the pass, after the
        // channel is closed.
        StandInService service({c.reply});
        int chan = service.connectChannel();
        // readBlockFromES_ just reads, so the test sends a small request itself to make the
        // service answer.
        std::string request = std::string(httpHeader) + "Content-Length: 2\r\n\r\n{}";
        ASSERT_EQ(chanWriteFix_(chan, request.data(), static_cast<int>(request.size())),
                  static_cast<int>(request.size()));
        // A cause of 0 in the table means that vyqerrno is left untouched, which shows only if it
        // is 0 beforehand.
        vyqerrno = 0;
        int size = 0;
        int kept = chan;
        EXPECT_EQ(readBlockFromES_(&kept, &size), nullptr);
        EXPECT_EQ(vyqerrno, c.cause);
        EXPECT_EQ(kept, c.announcesClose ? -1 : chan);
        // A channel set to -1 has already been given up by the reader and must not be closed a
        // second time.
        if (kept != -1) {
            chanClose_(chan);
        }
    }
}
