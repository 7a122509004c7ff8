#pragma once

#include <cstdint>
#include <vector>

class WKEemMessage;

// The packet codec of the execution monitor protocol: a 16-byte header
// (protocol, version, a reserved word, the packet's total length, each a
// 4-byte integer in the host's order) before the message body. A packet is
// at most 4096 bytes long; longer ones are refused by every reader.
//
// This plain codec has protocol 3 and version 0 and serves only to decode
// bodies; WKEemPacketLocal (protocol 0) and WKEemPacketOtherBatch
// (protocol 2) speak with the monitor programs.
class WKEemPacketBase {
  public:
    static constexpr int kHeaderLength = 16;
    static constexpr int kMaxPacketLength = 4096;

    WKEemPacketBase() : WKEemPacketBase(3, 0) {}
    virtual ~WKEemPacketBase() = default;
    WKEemPacketBase(const WKEemPacketBase&) = delete;
    WKEemPacketBase& operator=(const WKEemPacketBase&) = delete;

    // Whether the header announces exactly length bytes in this codec's
    // protocol and version; a refusal is logged at level 6.
    virtual bool isValidHeader(const char* header, int length) const;
    virtual int getVersion() const { return m_version; }
    virtual int getProtocol() const { return m_protocol; }
    // The total length the 16-byte header announces, or -1 (logged at level
    // 6) for a header of another length, protocol or version, or one that
    // announces more than 4096 bytes.
    virtual int decodeHeader(const char* header, int length) const;
    // Fills the message from a body. A body that ends early throws
    // WKCommonException 1; the message then holds what was read.
    virtual void decodeEemJobInfo(const char* body, int length, WKEemMessage& message) const;
    // The whole packet: header and body. The length is not checked here.
    virtual std::vector<char> encodeEemJobInfo(const WKEemMessage& message) const;

    // Writes one packet; the bytes written, or -1.
    int writeEemMsg(int fd, const WKEemMessage& message) const;
    // Reads one packet: 0, or -1. A header that is refused leaves the
    // descriptor open; a read that gives nothing or fails closes it and
    // sets closed.
    int readEemMsg(int fd, bool& closed, WKEemMessage& message) const;

  protected:
    WKEemPacketBase(int32_t protocol, int32_t version) : m_version(version), m_protocol(protocol) {}

  private:
    int32_t m_version;
    int32_t m_protocol;
};
