/*
 * Runs the message header and caller record coders over memory XDR streams, and the read and write
 * routines over local socket pairs. Header size and checking depend on two entries of the
 * process-wide genParams_ table, which the header code looks at afresh after resetHeaderMode_, so
 * a test changes a parameter first and resets the mode next. In the descriptor tests a header is
 * read and decoded first, and the length it carries then bounds the read of the body. One buffer
 * and one stream serve both steps, so the stream is rewound between them.
 */
#include "batchlib/comm/msgHeader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/fixedIo.h"
#include "batchlib/support/LibLog.h"

namespace {

std::vector<unsigned char> bytesOf(const char* buffer, int n) {
    return std::vector<unsigned char>(buffer, buffer + n);
}

// The table owns its strings: the old value is freed and the new one duplicated, so a literal can
// be passed. Null clears the entry. The change reaches the header code after the resetHeaderMode_
// that the callers here run next.
void setParam(int row, const char* value) {
    free(genParams_[row].paramValue);
    genParams_[row].paramValue = value != nullptr ? strdup(value) : nullptr;
}

// Each test starts in normal mode with nothing configured.
class MsgHeader : public ::testing::Test {
  protected:
    void SetUp() override {
        setParam(GP_VYR_STRICT_CHECKING, nullptr);
        setParam(GP_VYR_SECURE_COMM, nullptr);
        resetHeaderMode_();
    }
    // Clearing again afterwards keeps a strict mode set by one test from reaching other suites in
    // the same process.
    void TearDown() override { SetUp(); }
};

struct Body {
    int a;
    int b;
    int versionSeen;
};

// One routine serves both directions, because xdr_int encodes or decodes according to the stream
// it is given. It notes the header version it was called with, which shows the layout the caller
// asked for. If a fails, b is not touched. The record is used without a null check, so a message
// without a body must not reach this routine.
int codeBody(XDR* xdrs, void* record, VYRHeader* hdr) {
    auto* body = static_cast<Body*>(record);
    body->versionSeen = hdr->version;
    return xdr_int(xdrs, &body->a) && xdr_int(xdrs, &body->b);
}

}  // namespace

TEST_F(MsgHeader, EncodesTheSixteenByteHeaderInWireOrder) {
    VYRHeader hdr{};
    hdr.opcode = 1;
    hdr.refcode = 7;
    hdr.length = 12;
    char buffer[24];
    ASSERT_EQ(packHeaderOnly_(buffer, &hdr), 1);
    EXPECT_EQ(vyrHeaderSize_(), 16);
    // Read in order: opcode 1 and refcode 7 in two bytes each, version 0x22 (34), pktnum 0, two
    // bytes of reserved0, length 12 as 0x0C in four bytes, and four bytes of reserved1. The
    // version was 0 in hdr, so the 34 comes from the packer.
    EXPECT_EQ(bytesOf(buffer, 16),
              (std::vector<unsigned char>{0x00, 0x01, 0x00, 0x07, 0x22, 0x00, 0x00, 0x00, 0x00,
                                          0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00}));

    // A header recorded with an older version is still written as 34.
    hdr.version = 20;
    // Both fields are ff ff on the wire. The decode below must give -1 for one and 65535 for the
    // other, so the opcode is sign-extended and the refcode is not.
    hdr.opcode = -1;
    hdr.refcode = 65535;
    hdr.pktnum = 3;
    hdr.reserved0 = 0xabcd;
    hdr.reserved1 = 0x01020304;
    ASSERT_EQ(packUXTHeaderOnly_(buffer, &hdr), 1);
    EXPECT_EQ(hdr.version, 34);
    EXPECT_EQ(bytesOf(buffer, 8),
              (std::vector<unsigned char>{0xff, 0xff, 0xff, 0xff, 0x22, 0x03, 0xab, 0xcd}));

    // The stream ends after 16 of the 24 buffer bytes, so the decode fails if normal mode asks for
    // the strict mode's extra words.
    XDR in;
    xdrmem_create(&in, buffer, 16, XDR_DECODE);
    VYRHeader back{};
    ASSERT_EQ(xdr_VYRHeader(&in, &back), 1);
    EXPECT_EQ(back.opcode, -1);
    EXPECT_EQ(back.refcode, 65535);
    EXPECT_EQ(back.version, 34);
    EXPECT_EQ(back.pktnum, 3);
    EXPECT_EQ(back.reserved0, 0xabcd);
    EXPECT_EQ(back.length, 12u);
    EXPECT_EQ(back.reserved1, 0x01020304u);

    int w0, w1, w2, w3;
    // headerWords_ takes the version as it stands, 20 in the top byte of the second word, while
    // the pack routines replace it with 34.
    hdr.version = 20;
    headerWords_(&w0, &w1, &w2, &w3, &hdr);
    EXPECT_EQ(static_cast<unsigned>(w1) >> 24, 20u);
    EXPECT_EQ(w2, 12);
}

TEST_F(MsgHeader, StrictModeAddsProcessIdAndCheckValue) {
    LibLog log;
    setParam(GP_VYR_SECURE_COMM, "Y");
    // Secure communication alone turns strict checking on. The header grows from 16 to 24 bytes,
    // four for reserved2 and four for the check value.
    resetHeaderMode_();
    EXPECT_EQ(vyrHeaderSize_(), 24);
    EXPECT_EQ(vyrStrictChecking_(), 1);

    VYRHeader hdr{};
    hdr.opcode = 5;
    hdr.reserved2 = static_cast<uint32_t>(getpid());
    char buffer[24];
    ASSERT_EQ(packHeaderOnly_(buffer, &hdr), 1);
    XDR in;
    xdrmem_create(&in, buffer, 24, XDR_DECODE);
    VYRHeader back{};
    ASSERT_EQ(xdr_UXTHeader(&in, &back), 1);
    EXPECT_EQ(back.reserved2, hdr.reserved2);

    // A changed check value, and a changed header byte, fail the decode.
    for (int at : {23, 11}) {
        // A fresh copy each round leaves exactly one wrong bit. Byte 23 is the last of the check
        // value; byte 11 is the low byte of the length, which the check value has to cover.
        char changed[24];
        memcpy(changed, buffer, 24);
        changed[at] ^= 1;
        XDR bad;
        xdrmem_create(&bad, changed, 24, XDR_DECODE);
        EXPECT_EQ(xdr_VYRHeader(&bad, &back), 0) << at;
    }
    EXPECT_TRUE(
        log.has("xdr_VYRHeader: Decode failed. Checksum validation failed. This occurs "
                "when VYR_STRICT_CHECKING is not enabled properly or any listen port is "
                "scanned by an unexpected program (for example, a security scanner)."));

    // VYR_STRICT_CHECKING, when set, decides over VYR_SECURE_COMM.
    setParam(GP_VYR_STRICT_CHECKING, "n");
    // VYR_SECURE_COMM still holds "Y" here, so the return to 16 bytes is due to the explicit "n".
    resetHeaderMode_();
    EXPECT_EQ(vyrHeaderSize_(), 16);
}

TEST_F(MsgHeader, ShortHeaderReadGivesMinusTwo) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(write(pair[1], "0123456789", 10), 10);
    // Ten of the sixteen header bytes are in the socket. Closing the writer turns the missing six
    // into end of file; with it open, the reader would wait for them.
    close(pair[1]);
    char buffer[24];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_DECODE);
    VYRHeader hdr{};
    vyerrno = 0;
    EXPECT_EQ(readDecodeHdr__(pair[0], buffer, b_read_fix, &xdrs, &hdr), -2);
    EXPECT_EQ(vyerrno, 2);
    close(pair[0]);
}

TEST_F(MsgHeader, CallerRecordRoundTripsByKind) {
    char buffer[512];
    VYRHeader hdr{};
    hdr.version = 34;

    vyrAuth withData{};
    withData.uid = 1000;
    withData.gid = 100;
    strcpy(withData.vyrUserName, "alice");
    withData.kind = 3;
    char credential[] = "secret-bytes";
    withData.len = 12;
    withData.data = credential;
    withData.options = 4;
    vyrAuth plain{};
    strcpy(plain.vyrUserName, "bob");
    plain.kind = 1;
    // For this kind the length travels as a plain number with no bytes behind it. The encoder must
    // not follow the null data pointer for 77 bytes, and the decoder gives back 77 with null data.
    plain.len = 77;

    XDR out;
    xdrmem_create(&out, buffer, sizeof buffer, XDR_ENCODE);
    ASSERT_EQ(xdr_vyrAuth(&out, &withData, &hdr), 1);
    // The size routine gives an upper bound for sizing buffers, not the exact encoded length.
    EXPECT_LE(static_cast<int>(xdr_getpos(&out)), xdrsize_vyrAuth(&withData));
    u_int first = xdr_getpos(&out);
    ASSERT_EQ(xdr_vyrAuth(&out, &plain, &hdr), 1);
    EXPECT_LE(static_cast<int>(xdr_getpos(&out) - first), xdrsize_vyrAuth(&plain));
    // Encoding changes the caller's own record: 4 becomes 6, the bit worth 2 having been added,
    // and the peer decodes the same 6.
    EXPECT_EQ(withData.options, 6);

    XDR in;
    xdrmem_create(&in, buffer, xdr_getpos(&out), XDR_DECODE);
    vyrAuth a{};
    vyrAuth b{};
    ASSERT_EQ(xdr_vyrAuth(&in, &a, &hdr), 1);
    ASSERT_EQ(xdr_vyrAuth(&in, &b, &hdr), 1);
    EXPECT_EQ(a.uid, 1000);
    EXPECT_STREQ(a.vyrUserName, "alice");
    ASSERT_EQ(a.len, 12);
    EXPECT_EQ(memcmp(a.data, credential, 12), 0);
    EXPECT_EQ(a.options, 6);
    EXPECT_STREQ(b.vyrUserName, "bob");
    EXPECT_EQ(b.len, 77);
    EXPECT_EQ(b.data, nullptr);
    // Decoding allocated a.data, and running the record's own coder again releases it and nulls
    // the pointer. The lambda only adapts the untyped record pointer.
    xdrFreeByFunc(
        [](XDR* x, void* r, VYRHeader* h) { return xdr_vyrAuth(x, static_cast<vyrAuth*>(r), h); },
        &a, &hdr);
    EXPECT_EQ(a.data, nullptr);

    // A peer of version 5 sends no options word.
    VYRHeader old{};
    old.version = 5;
    XDR oldIn;
    // Stopping four bytes early cuts off the options word, the last of the first record. A decoder
    // that still tried to read it for version 5 would run off the stream and fail; instead -1
    // marks it as absent.
    xdrmem_create(&oldIn, buffer, first - 4, XDR_DECODE);
    vyrAuth c{};
    ASSERT_EQ(xdr_vyrAuth(&oldIn, &c, &old), 1);
    EXPECT_EQ(c.options, -1);
    free(c.data);
}

TEST_F(MsgHeader, CallerRecordRefusesWhatItCannotHold) {
    // A 40-character name has no room for its terminator; a credential length
    // beyond the message is refused before anything is allocated. (A fixed
    // array: GCC 12 at -O3 took appends to a vector for writes past its end.)
    unsigned char wire[12 + 40 + 16] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 40};
    // The name starts at byte 12, after two words and its length of 40. As 40 is a multiple of
    // four, no padding follows and the tail starts at byte 52.
    memset(wire + 12, 'n', 40);
    const unsigned char tail[16] = {0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    memcpy(wire + 12 + 40, tail, sizeof tail);
    VYRHeader hdr{};
    hdr.version = 34;
    XDR in;
    xdrmem_create(&in, reinterpret_cast<char*>(wire), static_cast<u_int>(sizeof wire), XDR_DECODE);
    vyrAuth auth{};
    EXPECT_EQ(xdr_vyrAuth(&in, &auth, &hdr), 0);

    // A one-letter name padded to four bytes, kind 3, then a credential length of 0x7ffffff0 with
    // a single word left behind it.
    std::vector<unsigned char> lying = {0, 0, 0, 1, 0, 0, 0,    1,    0,    0,    0, 1, 'x', 0,
                                        0, 0, 0, 0, 0, 3, 0x7f, 0xff, 0xff, 0xf0, 0, 0, 0,   0};
    XDR in2;
    xdrmem_create(&in2, reinterpret_cast<char*>(lying.data()), static_cast<u_int>(lying.size()),
                  XDR_DECODE);
    vyrAuth auth2{};
    EXPECT_EQ(xdr_vyrAuth(&in2, &auth2, &hdr), 0);
    EXPECT_EQ(auth2.data, nullptr);

    vyrAuth unterminated{};
    memset(unterminated.vyrUserName, 'u', sizeof unterminated.vyrUserName);
    char buffer[128];
    XDR out;
    // The 128 bytes have room for the whole record, so the refusal comes from the missing
    // terminator and not from lack of space.
    xdrmem_create(&out, buffer, sizeof buffer, XDR_ENCODE);
    EXPECT_EQ(xdr_vyrAuth(&out, &unterminated, &hdr), 0);
}

TEST_F(MsgHeader, EncodedMessageLengthCoversWhatFollowsTheHeader) {
    char buffer[256];
    vyrAuth auth{};
    strcpy(auth.vyrUserName, "carol");
    auth.kind = 0;

    // A body routine with no body: header and caller record only.
    VYRHeader hdr{};
    hdr.opcode = 9;
    XDR out;
    xdrmem_create(&out, buffer, sizeof buffer, XDR_ENCODE);
    // The null record means codeBody is not called, although it is passed.
    ASSERT_EQ(xdr_encodeMsg(&out, nullptr, &hdr, codeBody, 0, &auth), 1);
    int total = static_cast<int>(xdr_getpos(&out));
    EXPECT_EQ(static_cast<int>(hdr.length), total - 16);

    // Keeping the caller's version codes the body in the old layout and still
    // writes 34 in the header.
    Body body{1, 2, 0};
    msgExtra extra{7, 8, 9};
    VYRHeader old{};
    old.version = 20;
    XDR out2;
    xdrmem_create(&out2, buffer, sizeof buffer, XDR_ENCODE);
    ASSERT_EQ(
        xdr_encodeMsgExtra_(&out2, &body, &old, &extra, codeBody, VYR_MSG_KEEP_VERSION, nullptr),
        1);
    EXPECT_EQ(body.versionSeen, 20);
    EXPECT_EQ(static_cast<unsigned char>(buffer[4]), 0x22);
    // The extra block accounts for 16 bytes and the two ints of the body for 8. The header itself
    // is not counted.
    EXPECT_EQ(old.length, 16u + 8u);

    // The whole message read back through a descriptor.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Body sent{11, 22, 0};
    VYRHeader sendHdr{};
    sendHdr.opcode = 3;
    ASSERT_EQ(
        writeEncodeMsg_(pair[1], buffer, sizeof buffer, &sendHdr, &sent, b_write_fix, codeBody, 0),
        0);
    char in[64];
    XDR xin;
    xdrmem_create(&xin, in, sizeof in, XDR_DECODE);
    VYRHeader got{};
    ASSERT_EQ(readDecodeHdr__(pair[0], in, b_read_fix, &xin, &got), 0);
    EXPECT_EQ(got.opcode, 3);
    EXPECT_EQ(got.length, 8u);
    // Decoding the header left the stream at byte 16, but the body is read to the start of the
    // same buffer, so the stream has to go back to 0.
    xdr_setpos(&xin, 0);
    Body received{0, 0, 0};
    ASSERT_EQ(readDecodeMsg_(pair[0], in, sizeof in, &got, b_read_fix, &xin, &received, codeBody,
                             nullptr),
              0);
    EXPECT_EQ(received.a, 11);
    EXPECT_EQ(received.b, 22);

    // A length the caller's buffer cannot hold is refused before reading.
    VYRHeader big = got;
    // Taken as a signed int this length is negative and would pass a plain "greater than 64" test.
    // Nothing waits in the socket, so a read attempted first would block.
    big.length = 0x80000000u;
    vyerrno = 0;
    EXPECT_EQ(readDecodeMsg_(pair[0], in, sizeof in, &big, b_read_fix, &xin, &received, codeBody,
                             nullptr),
              -1);
    EXPECT_EQ(vyerrno, 84);

    // The body reader takes its bound from the stream over the buffer.
    ASSERT_EQ(
        writeEncodeMsg_(pair[1], buffer, sizeof buffer, &sendHdr, &sent, b_write_fix, codeBody, 0),
        0);
    xdr_setpos(&xin, 0);
    ASSERT_EQ(readDecodeHdr__(pair[0], in, b_read_fix, &xin, &got), 0);
    xdr_setpos(&xin, 0);
    // Cleared so that the 22 checked below cannot be left over from the first message.
    received = Body{0, 0, 0};
    ASSERT_EQ(readDecodeBody_(pair[0], in, &got, b_read_fix, &xin, &received, codeBody, nullptr),
              0);
    EXPECT_EQ(received.b, 22);
    char small[4];
    XDR xsmall;
    xdrmem_create(&xsmall, small, sizeof small, XDR_DECODE);
    vyerrno = 0;
    // The header still says 8 bytes and the stream covers 4. The body was already consumed above,
    // so the refusal has to come before any read.
    EXPECT_EQ(
        readDecodeBody_(pair[0], small, &got, b_read_fix, &xsmall, &received, codeBody, nullptr),
        -1);
    EXPECT_EQ(vyerrno, 84);
    xdr_destroy(&xsmall);

    // A body longer than the message read would be decoded from stale bytes.
    VYRHeader shortHdr = got;
    // Only "abcd" arrives, enough for the first int. Bytes 4 to 7 of the buffer still hold the
    // previous body's 22, which would pass for the second int if decoding were not bounded by the
    // length.
    shortHdr.length = 4;
    ASSERT_EQ(write(pair[1], "abcd", 4), 4);
    xdr_setpos(&xin, 0);
    EXPECT_EQ(readDecodeMsg_(pair[0], in, sizeof in, &shortHdr, b_read_fix, &xin, &received,
                             codeBody, nullptr),
              -1);
    close(pair[0]);
    close(pair[1]);
}
