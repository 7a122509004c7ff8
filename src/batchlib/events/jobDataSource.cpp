/*
 * Supplies event record lines from HTTP replies. getNextLineFromES takes lines from a held block;
 * without one, it has getBlockFromES send a request and readReply gather the answer. A scroll id
 * met among the lines is kept and put into the next request's body, so the scan goes on from
 * there. The block, the position in it, the scroll id and the last built body are file-wide state,
 * so two scans cannot be interleaved, and resetLineSourceES_ must run before a new scan.
 */
#include "batchlib/events/jobDataSource.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/lineReader.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/chanTable.h"

char httpHeader[1024];
char* quarvexReq = nullptr;
int debuges = 0;

namespace {

const size_t kBlock = 4096;

char* g_body = nullptr;      // the request body last built
char* g_block = nullptr;     // the reply body whose lines are handed out
char* g_position = nullptr;  // the next line in it
// An owned copy of the id the next request continues with; while it is null the template is sent
// unchanged, which starts a scan.
char* g_scrollId = nullptr;

void echo(const char* data, size_t length) {
    if (debuges != 0) {
        fwrite(data, 1, length, stderr);
        fflush(stderr);
    }
}

// The value of a header line, or "" without it; only the reply's head is
// searched.
std::string headerValue(const std::string& head, const char* name) {
    // The match is case-sensitive and takes the first occurrence, so the name is passed with its
    // colon. The value keeps the blank after the colon, which strtoll skips.
    size_t at = head.find(name);
    if (at == std::string::npos) {
        return std::string();
    }
    at += strlen(name);
    size_t end = head.find("\r\n", at);
    return head.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// One reply: the head gathered until its empty line (a head may come in
// several receives), then the body up to its Content-Length.
char* readReply(int* chanPtr, int* sizeOut, const char* fn, bool closeOnRefusal) {
    int chan = *chanPtr;
    int socket = chanSocketOf_(chan);
    size_t size = kBlock;
    char* body = static_cast<char*>(calloc(size, 1));
    if (body == nullptr) {
        vy_syslog(3, "%s calloc fail!", fn);
        vyqerrno = 55;
        return nullptr;
    }
    if (sizeOut != nullptr) {
        *sizeOut = static_cast<int>(size);
    }
    std::string head;
    bool headDone = false;
    bool anything = false;
    size_t used = 0;
    long long contentLength = 0;
    char received[kBlock];
    while (true) {
        ssize_t n = socket >= 0 ? recv(socket, received, sizeof received, 0) : -1;
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of stream and a receive error both leave the loop; the two flags then tell a peer
        // that sent nothing from a head that never ended.
        if (n <= 0) {
            break;
        }
        anything = true;
        echo(received, static_cast<size_t>(n));
        const char* data = received;
        size_t length = static_cast<size_t>(n);
        size_t pending = size;
        std::string rest;
        if (!headDone) {
            head.append(received, length);
            size_t blank = head.find(' ');
            // The status code follows the first blank. In "HTTP/1.1 200 OK" the blank is at 8, so
            // 12 characters must have arrived before the three digits at 9 to 11 can be compared.
            if (blank != std::string::npos && head.size() >= blank + 4 &&
                head.compare(blank + 1, 3, "200") != 0) {
                if (closeOnRefusal &&
                    headerValue(head, "Connection:").find("Close") != std::string::npos) {
                    vy_syslog(3, "%s the connection is closed by Quarvex", fn);
                    chanClose_(chan);
                    *chanPtr = -1;
                }
                free(body);
                return nullptr;
            }
            size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (blank == std::string::npos && head.size() > 65536) {
                    break;
                }
                continue;
            }
            if (blank == std::string::npos || blank > end) {
                free(body);
                return nullptr;
            }
            // The search runs over all text gathered so far, which may include the start of the
            // body, so a match past the head's end does not count.
            size_t lengthAt = head.find("Content-Length:");
            if (lengthAt == std::string::npos || lengthAt > end) {
                vy_syslog(3, "%s parse http fail!", fn);
                free(body);
                return nullptr;
            }
            std::string value = headerValue(head.substr(0, end + 2), "Content-Length:");
            if (value.size() > 127) {
                value.resize(127);
            }
            contentLength = strtoll(value.c_str(), nullptr, 10);
            headDone = true;
            // What follows the four characters of the empty line is already body. It is copied
            // into rest before head is cleared, because data points into that copy until the
            // memcpy below.
            rest = head.substr(end + 4);
            head.clear();
            data = rest.data();
            length = rest.size();
        } else {
            // Each further receive grows the buffer by one block, so the body
            // and its terminator always fit.
            pending = size + kBlock;
        }
        // The extra 1 keeps a byte for the terminator written after the loop. With 4000 bytes held
        // and 4096 more received, 8097 are needed and the 8192 of two blocks are enough.
        if (used + length + 1 > pending) {
            pending = used + length + 1 + kBlock;
        }
        if (pending > size) {
            char* bigger = static_cast<char*>(realloc(body, pending));
            if (bigger == nullptr) {
                vy_syslog(3, "%s realloc fail!", fn);
                free(body);
                vyqerrno = 55;
                return nullptr;
            }
            body = bigger;
            size = pending;
        }
        memcpy(body + used, data, length);
        used += length;
        if (sizeOut != nullptr) {
            *sizeOut = static_cast<int>(size);
        }
        // A length of 0, or a value without digits, which strtoll turns into 0, ends the loop on
        // this first pass with whatever came along with the head.
        if (static_cast<long long>(used) >= contentLength) {
            break;
        }
    }
    echo("\n", 1);
    if (!anything) {
        // The service closed before replying. Ending the whole process here
        // would take the caller's other work with it: the reader reports it.
        vy_syslog(3, "%s the connection is closed by Quarvex", fn);
        free(body);
        vyqerrno = 54;
        return nullptr;
    }
    if (!headDone) {
        vy_syslog(3, "%s parse http fail!", fn);
        free(body);
        return nullptr;
    }
    body[used] = '\0';
    return body;
}

}  // namespace

// Works on its own copy of the number and so could not tell the caller of a closed channel; a
// refusal therefore leaves the channel open.
char* readBlockFromES(int chan, int* sizeOut) {
    return readReply(&chan, sizeOut, "readBlockFromES", false);
}

char* readBlockFromES_(int* chanPtr, int* sizeOut) {
    if (chanPtr == nullptr) {
        return nullptr;
    }
    return readReply(chanPtr, sizeOut, "readBlockFromES_", true);
}

char* makeScrollBodyES(const char* scrollId) {
    free(g_body);
    g_body = nullptr;
    if (scrollId == nullptr || quarvexReq == nullptr) {
        return nullptr;
    }
    const char* first = strchr(quarvexReq, '{');
    const char* second = first != nullptr ? strchr(first + 1, '{') : nullptr;
    if (second == nullptr) {
        return nullptr;
    }
    // The inserted text takes 19 characters besides the id, and the terminator makes 20; the other
    // 16 are spare.
    size_t size = strlen(quarvexReq) + strlen(scrollId) + 20 + 16;
    g_body = static_cast<char*>(calloc(size, 1));
    if (g_body == nullptr) {
        return nullptr;
    }
    // Counts the bytes up to and including the second brace. In {"a":{"b":1}} that brace is at 5,
    // so head is 6 and the id goes in before "b". The insertion ends in a comma, so the template
    // needs at least one member after that brace.
    size_t head = static_cast<size_t>(second - quarvexReq) + 1;
    memcpy(g_body, quarvexReq, head);
    snprintf(g_body + head, size - head, "\n\t\t\"scroll_id\":\t\"%s\",%s", scrollId,
             quarvexReq + head);
    return g_body;
}

char* getBlockFromES(int chan, int* sizeOut, const char* scrollId) {
    const char* fn = "getBlockFromES";
    const char* body = quarvexReq != nullptr ? quarvexReq : "";
    if (scrollId != nullptr) {
        body = makeScrollBodyES(scrollId);
        if (body == nullptr) {
            return nullptr;
        }
    }
    // The caller may fill all 1024 bytes without a terminator, hence the bounded length.
    size_t headLength = strnlen(httpHeader, sizeof httpHeader);
    std::string request;
    try {
        request.assign(httpHeader, headLength);
        // The length line and the empty line that ends the head are added here, so httpHeader must
        // contain neither.
        request += "Content-Length: " + std::to_string(strlen(body)) + "\r\n\r\n" + body;
    } catch (const std::bad_alloc&) {
        vy_syslog(3, "%s calloc failed!", fn);
        vyqerrno = 55;
        return nullptr;
    }
    if (debuges != 0) {
        fprintf(stderr, "%s\n", request.c_str());
        fflush(stderr);
    }
    // A short write counts as a failure too: the peer would wait for the rest of the request, so
    // the channel cannot be used for another one.
    if (chanWriteFix_(chan, request.data(), static_cast<int>(request.size())) !=
        static_cast<int>(request.size())) {
        chanClose_(chan);
        return nullptr;
    }
    return readBlockFromES(chan, sizeOut);
}

void resetLineSourceES_(void) {
    free(g_block);
    g_block = nullptr;
    g_position = nullptr;
    free(g_scrollId);
    g_scrollId = nullptr;
}

char* getNextLineFromES(int chan) {
    while (true) {
        if (g_block == nullptr) {
            int size = 0;
            g_block = getBlockFromES(chan, &size, g_scrollId);
            if (g_block == nullptr) {
                g_position = nullptr;
                return nullptr;
            }
            g_position = g_block;
        }
        // Cleared first because a null line has two meanings: the block is used up, or, with 23,
        // memory ran out. A used-up block is dropped and the loop sends the next request within
        // the same call.
        vyerrno = 0;
        char* line = takeNextLineFromText_(&g_position, nullptr, 0);
        if (line == nullptr) {
            free(g_block);
            g_block = nullptr;
            g_position = nullptr;
            if (vyerrno == 23) {
                vyqerrno = 55;
                return nullptr;
            }
            continue;
        }
        // A reply that counts no records is the regular end of the scan, told apart from a broken
        // exchange by 47.
        if (strncmp(line, "record_number=0", 15) == 0) {
            free(g_block);
            g_block = nullptr;
            g_position = nullptr;
            vyqerrno = 47;
            return nullptr;
        }
        // Count lines are not records. The length limit keeps a long record line that merely
        // contains the word from being dropped.
        if (strlen(line) <= 99 && strstr(line, "record_number") != nullptr) {
            continue;
        }
        if (strncmp(line, "scroll_id=", 10) == 0) {
            // Copied because the block holding the line is freed before the next request needs the
            // id. The old id is released after the copy succeeds, so a failure here leaves it in
            // place.
            char* copy = strdup(strchr(line, '=') + 1);
            if (copy == nullptr) {
                vyqerrno = 55;
                return nullptr;
            }
            free(g_scrollId);
            g_scrollId = copy;
            continue;
        }
        return line;
    }
}
