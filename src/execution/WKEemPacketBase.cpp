/*
 * Packs a message into one packet, header first, and unpacks it again. Writing encodes the whole
 * packet in memory and sends it in one call; reading takes the 16-byte header, learns the total
 * length from it, then reads and decodes the rest. Both directions go through the virtual protocol
 * and version, so a derived codec changes only those two numbers. The body has no field tags:
 * encoder and decoder must handle the same fields in the same order.
 */
#include "execution/WKEemPacketBase.h"

#include <unistd.h>

#include <cstring>

#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "execution/WKEemMessage.h"
#include "execution/WKMemArchive.h"

namespace {

const char* const kSource = "WKEemPacketBase";

struct Header {
    int32_t protocol;
    int32_t version;
    int32_t reserved;
    int32_t length;
};
// The struct is copied to and from the wire as it lies in memory, so padding or a fifth field
// would shift the body; this stops the build if that happens.
static_assert(sizeof(Header) == WKEemPacketBase::kHeaderLength, "the header is 16 bytes");

Header readHeader(const char* bytes) {
    Header header{};
    // Copying avoids reading integers through a char pointer that may not be aligned for them.
    memcpy(&header, bytes, sizeof header);
    return header;
}

// What the body of a message of the record's size takes at least, without
// the attribute map: the archive grows past it when it must.
int sizeEstimate(const WKEemMessage& message) {
    const WKEemJobInfo& info = message.jobInfo;
    size_t size = info.jobName.size() + info.user.size() + info.command.size() + 47;
    for (const auto& entry : info.properties) {
        size += entry.first.size() + entry.second.size() + 2;
    }
    return static_cast<int>(size + 8);
}

}  // namespace

int WKEemPacketBase::decodeHeader(const char* header, int length) const {
    static const char* const kFn = "WKEemPacketBase::decodeHeader";
    if (header == nullptr || length != kHeaderLength) {
        logMessage(kSource, 6, "%s: Header length error", kFn);
        return -1;
    }
    // The length check above guarantees the 16 bytes that are copied here.
    Header fields = readHeader(header);
    if (fields.protocol != getProtocol()) {
        logMessage(kSource, 6, "%s: Header protocol error", kFn);
        return -1;
    }
    if (fields.version != getVersion()) {
        logMessage(kSource, 6, "%s: Header version error", kFn);
        return -1;
    }
    // readEemMsg relies on this limit: its buffer holds 4096 bytes, so at most 4080 are left for
    // the body.
    if (fields.length > kMaxPacketLength) {
        logMessage(kSource, 6, "%s: Eem message is too big", kFn);
        return -1;
    }
    // The result counts the header too: for a body of 100 bytes it is 116.
    return fields.length;
}

// Unlike in decodeHeader, length here is the size of the whole packet, not of the header, and must
// equal the announced one. The pointer must still lead to at least 16 readable bytes.
bool WKEemPacketBase::isValidHeader(const char* header, int length) const {
    static const char* const kFn = "WKEemPacketBase::isValidHeader";
    Header fields{};
    if (header != nullptr) {
        fields = readHeader(header);
    }
    if (header == nullptr || fields.length != length) {
        logMessage(kSource, 6, "%s: Length error", kFn);
        return false;
    }
    if (fields.protocol != getProtocol()) {
        logMessage(kSource, 6, "%s: Protocol error", kFn);
        return false;
    }
    if (fields.version != getVersion()) {
        logMessage(kSource, 6, "%s: Version error", kFn);
        return false;
    }
    return true;
}

void WKEemPacketBase::decodeEemJobInfo(const char* body, int length, WKEemMessage& message) const {
    WKMemArchive archive(body, length);
    // The type, response and state words are folded into their enums as they arrive, so later code
    // can switch on them or index with them. The other numbers are taken as sent.
    message.type = WKEemMessage::checkedType(archive.readInt());
    message.response = WKEemMessage::checkedResponse(archive.readInt());
    WKEemJobInfo& info = message.jobInfo;
    info.jobid = archive.readInt();
    info.containerPid = archive.readInt();
    info.jobPid = archive.readInt();
    info.state = WKEemJobInfo::checkedState(archive.readInt());
    info.exitStatus = archive.readInt();
    info.cputime = archive.readDouble();
    info.usertime = archive.readDouble();
    info.timeout = archive.readInt();
    info.jobName = archive.readString();
    info.user = archive.readString();
    info.command = archive.readString();
    archive.readMap(info.properties);
    archive.readMap(message.attributes);
}

// Fields are written as they stand, without the folding done on decoding. Any change to this
// sequence must be made in decodeEemJobInfo as well, and in the monitor programs that speak the
// protocol.
std::vector<char> WKEemPacketBase::encodeEemJobInfo(const WKEemMessage& message) const {
    WKMemArchive archive(sizeEstimate(message));
    archive.writeInt(message.type);
    archive.writeInt(message.response);
    const WKEemJobInfo& info = message.jobInfo;
    archive.writeInt(info.jobid);
    archive.writeInt(info.containerPid);
    archive.writeInt(info.jobPid);
    archive.writeInt(info.state);
    archive.writeInt(info.exitStatus);
    archive.writeDouble(info.cputime);
    archive.writeDouble(info.usertime);
    archive.writeInt(info.timeout);
    archive.writeString(info.jobName);
    archive.writeString(info.user);
    archive.writeString(info.command);
    archive.writeMap(info.properties);
    archive.writeMap(message.attributes);

    // The body is built first because the header needs its final length, which the estimate does
    // not give.
    const int body = archive.getPosition();
    Header header{getProtocol(), getVersion(), 0, body + kHeaderLength};
    std::vector<char> packet(static_cast<size_t>(body + kHeaderLength));
    memcpy(packet.data(), &header, sizeof header);
    memcpy(packet.data() + kHeaderLength, archive.data(), static_cast<size_t>(body));
    return packet;
}

int WKEemPacketBase::writeEemMsg(int fd, const WKEemMessage& message) const {
    std::vector<char> packet = encodeEemJobInfo(message);
    return WKUtils::b_write_fix(fd, packet.data(), static_cast<int>(packet.size()));
}

int WKEemPacketBase::readEemMsg(int fd, bool& closed, WKEemMessage& message) const {
    static const char* const kFn = "WKEemPacketBase::readEemMsg";
    logMessage(kSource, 8, "%s: Entered...", kFn);
    closed = false;
    char buffer[kMaxPacketLength] = {};
    int cc = WKUtils::nb_read_fix(fd, buffer, kHeaderLength);
    if (cc > 0) {
        int total = decodeHeader(buffer, kHeaderLength);
        if (total < 0) {
            logMessage(kSource, 7, "%s: Decode eem packet header failed.", kFn);
            // The descriptor stays open with closed still false, so closing it is left to the
            // caller; the body of the refused packet has not been read.
            return -1;
        }
        const int body = total - kHeaderLength;
        cc = WKUtils::nb_read_fix(fd, buffer + kHeaderLength, body);
        if (cc > 0) {
            decodeEemJobInfo(buffer + kHeaderLength, body, message);
            logMessage(kSource, 8, "%s: Finished...", kFn);
            return 0;
        }
    }
    logMessage(kSource, 7, "%s: Did NOT read", kFn);
    // From here the descriptor is gone, and closed tells the caller not to use or close it again.
    closed = true;
    close(fd);
    return -1;
}
