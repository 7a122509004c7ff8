#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "common/Referable.h"

// What has arrived of one request on its connection, read through a buffer: one
// read of whatever is there per wake-up, the header found at its empty line and
// the bytes after it kept as the start of the body. The connection listener
// gathers requests with it without ever waiting on one peer; a service thread
// that reads a connection itself waits for readiness between reads instead.
// Belongs to one thread at a time.
class WKRequestReader final : public Referable {
  public:
    enum class State {
        // The header's empty line has not arrived yet.
        Reading,
        // The header is complete; body bytes may follow.
        Header,
        // The deadline passed in the middle of a header line.
        TimedOut,
        // The deadline passed right after a line feed of the header.
        TimedOutAtLineEnd,
        // The peer closed the connection before the header was complete.
        Closed,
        // A read failed before the header was complete.
        ReadFailed,
        // Waiting for the socket failed.
        WaitFailed,
        // No empty line within the header bound.
        TooLong,
    };

    explicit WKRequestReader(int socket);
    // The peer's address as accept gave it, so the request need not ask again.
    WKRequestReader(int socket, const struct sockaddr_storage& peer);
    // Not polymorphic: Ref deletes it as itself, and the listener's loop makes
    // no dynamic-type checks of the sanitizing builds on its way.
    ~WKRequestReader() = default;
    WKRequestReader(const WKRequestReader&) = delete;
    WKRequestReader& operator=(const WKRequestReader&) = delete;

    int getSocket() const { return m_socket; }
    State getState() const { return m_state; }
    bool hasPeer() const { return m_hasPeer; }
    const struct sockaddr_storage& getPeer() const { return m_peer; }

    // Reads what has arrived without waiting: at most one read while the header
    // is incomplete, more only while whole buffers keep coming, and no more
    // than bodyLimit bytes of the body once the header is complete. False when
    // nothing had arrived.
    bool readAvailable(size_t bodyLimit = SIZE_MAX);
    // Waits for the socket and reads until the header is complete or at an end.
    void readHeader(std::chrono::steady_clock::time_point deadline);
    // The deadline passed: an incomplete header ends, an incomplete body is cut.
    void timeOut();

    // The request may be handed on: the header with the whole body, or an end
    // of the reading (the header's, or the body's before it was whole).
    bool isGathered();
    // The header is whole and announces a body larger than what is taken from
    // a caller not yet known: the caller is to be checked before any more of
    // it is read.
    bool needsAdmission();
    // The caller has been checked and let in: the rest of the body may come.
    // The account is whose share of the bodies' budget the body takes.
    void admit(std::string account = std::string()) {
        m_admitted = true;
        m_account = std::move(account);
    }
    bool isAdmitted() const { return m_admitted; }
    const std::string& account() const { return m_account; }
    // The body bytes still to come.
    size_t bodyToCome();
    // The body's length as its header announces it; -1 when it cannot be read.
    long announcedLength();
    // The header announces a body beyond what any request may carry.
    bool lengthBeyondLimit();
    // The announced length as the header gives it.
    std::string announcedText() const;
    // Room of the bodies' budget this body holds, from when its caller was let
    // in until its request has been answered: the bytes of it that have come
    // (the listener accounts them as they come).
    void holdRoom(size_t bytes) { m_room = bytes; }
    size_t roomHeld() const { return m_room; }
    // The room held, given up (0 after the first call).
    size_t releaseRoom();
    // The share of the serving of large bodies this one has while it is
    // served, and its giving up (0 after the first call).
    void takeTurn(size_t bytes) { m_turn = bytes; }
    size_t releaseTurn();

    // Why the body will not be taken, when it is not.
    enum class NoRoom {
        None,
        // The budget did not have room for it within the body's time.
        Waited,
        // Its caller's share of the budget did not, within the body's time.
        WaitedForShare,
        // The bodies that came before it needed the room it had.
        Crowded,
        // The body alone is larger than one caller's share (or the budget).
        BeyondShare,
        // The body is larger than any request may carry.
        TooLarge,
    };
    void refuseBody(NoRoom why) { m_noRoom = why; }
    NoRoom bodyRefusal() const { return m_noRoom; }
    // The peer has gone before the body was whole.
    void cutBody() { m_bodyCut = true; }
    // The body's end will not come from the socket any more: the peer closed,
    // a read failed, or the deadline cut it.
    bool isBodyCut() const { return m_bodyCut; }
    // The bytes of the body that have arrived.
    size_t bodyBytes() const {
        return m_state == State::Header ? m_bytes.size() - (m_headerEnd + 1) : 0;
    }

    // The header text: up to and with the first line feed of the empty line when
    // complete, else everything that arrived.
    std::string getHeaderText() const;
    // The bytes after the header; the reader keeps none of them afterwards.
    std::string takeBodyStart();

    // A body of at most this many bytes is gathered with its header before the
    // caller is checked: it costs no more than a header does.
    static constexpr size_t kUnknownCallerBody = 16384;

  private:
    void received(const char* bytes, size_t count);
    // More of the body may be read: its caller is known, or it is small.
    bool mayReadBody();

    int m_socket;
    State m_state = State::Reading;
    std::string m_bytes;
    // Where the search for the empty line goes on.
    size_t m_scanned = 0;
    // Index of the empty line's second line feed.
    size_t m_headerEnd = 0;
    bool m_bodyCut = false;
    bool m_lengthKnown = false;
    long m_length = -1;
    std::string m_lengthText;
    bool m_admitted = false;
    std::string m_account;
    size_t m_room = 0;
    size_t m_turn = 0;
    NoRoom m_noRoom = NoRoom::None;
    bool m_hasPeer = false;
    struct sockaddr_storage m_peer {};
};
