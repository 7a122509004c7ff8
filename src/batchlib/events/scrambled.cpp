// Scrambled event-log lines.
#include "batchlib/events/scrambled.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/lineReader.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"
#include "batchlib/events/recordLine.h"

// Owned here: vyq_puteventrec_encrypt frees the old text when it stores a new one, so a pointer
// taken from it must not be kept past the next scrambled record.
char* vqtapdEventBuf = nullptr;

namespace {

// The key of every scrambled header; writer and reader share it.
constexpr int kHeaderKey = 0x2A5C7;
// The longest scrambled header word, its "_" included, a line can carry.
constexpr size_t kMaxHeaderWord = 20;

// The first character's shift: the key moved up eight bits within 32, its
// remainder by 94, made positive.
int shiftOf(int key) {
    // Shifting as unsigned avoids signed overflow. The bits may then read as a negative number,
    // and % keeps that sign, hence the negation below. Key 1 gives 256, and 256 % 94 is 68; the
    // result lies in 0 to 93.
    auto moved = static_cast<int32_t>(static_cast<uint32_t>(key) << 8);
    int rest = moved % 94;
    return rest < 0 ? -rest : rest;
}

// The event types the writer takes; it refuses others with 45 before it writes anything.
// decryptLine does not ask here.
bool scrambledType(int code) {
    return (code >= 1 && code <= 30) || code == 32 || (code >= 34 && code <= 50) || code == 72 ||
           code == 73 || (code >= 80 && code <= 82);
}

int refuse(int number) {
    vyqerrno = number;
    return -1;
}

// The line as the plain writer writes it, read back as getNextLine_ reads a
// line: white space as blanks, no trailing blanks, no line end. It is made in
// memory: no scratch file another process could open.
int plainLine(const eventRec* rec, std::string* line) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) {
        return 55;
    }
    int result = fprintf(out, "\"%s\"", eventTypeName_(rec->type)) < 0 ? 54 : 0;
    if (result == 0) {
        result = writeEventRecordBody_(out, rec);
    }
    // buffer and size are settled once the stream is closed, so this comes before they are read.
    // The buffer has to be freed after a failure too.
    fclose(out);
    if (result == 0) {
        FILE* in = fmemopen(buffer, size, "r");
        const char* read = in != nullptr ? getNextLine_(in, 0) : nullptr;
        *line = read != nullptr ? read : "";
        if (in != nullptr) {
            fclose(in);
        }
    }
    free(buffer);
    return result;
}

}  // namespace

int encryptRecord(char* text, int key) {
    if (text == nullptr || *text == '\0') {
        vy_syslog(7, "%s: no record need to be encrypted", "encryptRecord");
        return -1;
    }
    auto* bytes = reinterpret_cast<signed char*>(text);
    // Each later character is mixed with the scrambled one before it. With key 1 (shift 68), "AB"
    // goes 65 + 68 = 133, less 94 is 39; then 66 + 39 = 105, less 32 is 73. Adding 1 to each gives
    // 40 and 74, "(J".
    int first = bytes[0] + shiftOf(key);
    bytes[0] = static_cast<signed char>(first >= 126 ? first - 94 : first);
    size_t length = strlen(text);
    for (size_t i = 1; i < length; ++i) {
        int s = bytes[i] + bytes[i - 1];
        bytes[i] = static_cast<signed char>(s < 158 ? s - 32 : s - 126);
    }
    // Printable characters lie in 32 to 125 by now, and one more makes them 33 to 126. No blank is
    // left, so the first blank in a line ends its header.
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<signed char>(bytes[i] + 1);
    }
    return 1;
}

int decryptRecord(char* text, int key, int length) {
    if (text == nullptr) {
        vy_syslog(7, "%s: no record need to be decrypted", "decryptRecord");
        return -1;
    }
    if (length <= 0) {
        return 1;
    }
    auto* bytes = reinterpret_cast<signed char*>(text);
    for (int i = 0; i < length; ++i) {
        bytes[i] = static_cast<signed char>(bytes[i] - 1);
    }
    // Runs from the end because each step needs its left neighbour still scrambled. For "(J" under
    // key 1, 73 - 39 = 34 gives 66, and then 39 - 68 = -29 gives 65: "AB" again.
    for (int i = length - 1; i >= 1; --i) {
        int d = bytes[i] - bytes[i - 1];
        bytes[i] = static_cast<signed char>(d >= 0 ? d + 32 : d + 126);
    }
    int first = bytes[0] - shiftOf(key);
    bytes[0] = static_cast<signed char>(first < 32 ? first + 94 : first);
    return 1;
}

int decryptLine(char** linePtr, struct eventRec* rec) {
    const char* const name = "decryptLine";
    if (linePtr == nullptr || *linePtr == nullptr || rec == nullptr) {
        return refuse(46);
    }
    char* line = *linePtr;
    std::vector<char> work;
    try {
        work.resize(strlen(line) + 1);
    } catch (...) {
        return refuse(55);
    }
    // The limit covers the whole word: with a ten-digit time, the "_", two quotes and the blank
    // between take 4 of the 20, which leaves 6 for the version.
    size_t word = strcspn(line, " ");
    if (word > kMaxHeaderWord || word < 1) {
        return refuse(46);
    }
    decryptRecord(line + 1, kHeaderKey, static_cast<int>(word) - 1);
    char* p = line + 1;
    int taken = getQuotedStr_(p, work.data(), static_cast<int>(work.size()));
    // Eleven characters and the closing null, 12 bytes, are the most the copy below puts into
    // rec->version.
    if (taken < 0 || strlen(work.data()) > 11) {
        return refuse(46);
    }
    memcpy(rec->version, work.data(), strlen(work.data()) + 1);
    version = eventVersionValue_(rec->version);
    if (!(version > 0)) {
        return refuse(46);
    }
    p += taken;
    if (*p != '\0') {
        ++p;
    }
    const char* end = p;
    if (!scanNumber_(p, asTime32_(&rec->eventTime), &end)) {
        return refuse(46);
    }
    p = const_cast<char*>(end);
    if (*p != '\0') {
        ++p;
    }
    // The time just read is the key for the rest, so the header must be restored and scanned
    // first. The text changes in place, so a line can go through here only once.
    decryptRecord(p, static_cast<int>(rec->eventTime), static_cast<int>(strlen(p)));
    if (logclass & LC_TRACE) {
        vy_syslog(9, "%s: line=%s", name, p);
    }
    memset(vyqEventErrMsg, 0, sizeof vyqEventErrMsg);
    eventLineStart = p;
    taken = getQuotedStr_(p, work.data(), static_cast<int>(work.size()));
    if (taken < 0 || strlen(work.data()) > 59) {
        return refuse(46);
    }
    snprintf(vyqEventErrMsg, sizeof vyqEventErrMsg, "%s", work.data());
    p += taken;
    if (*p != '\0') {
        ++p;
    }
    int jobEvent = 0;
    rec->type = eventTypeCode_(work.data(), &jobEvent);
    if (rec->type < 0) {
        return -1;
    }
    if (logclass & LC_TRACE) {
        vy_syslog(9, "%s: log.type=%x", name, rec->type);
    }
    *linePtr = p;
    return 1;
}

int vyq_puteventrec_encrypt(FILE* file, const struct eventRec* rec) {
    if (file == nullptr || rec == nullptr || !scrambledType(rec->type)) {
        return refuse(45);
    }
    std::string line;
    int result = plainLine(rec, &line);
    if (result != 0) {
        // A record whose body does not write is not appended in part.
        return refuse(result);
    }
    // One byte longer than the field and zeroed, so the text ends even when rec->version is filled
    // to its last byte.
    char version[sizeof rec->version + 1] = {};
    memcpy(version, rec->version, sizeof rec->version);
    char header[40];
    snprintf(header, sizeof header, "\"%s\" %d", version, time32_(rec->eventTime));
    const std::string plainHeader = header;
    encryptRecord(header, kHeaderKey);
    if (line.size() < 2) {
        vyqerrno = 0;
        return 0;
    }
    size_t typeEnd = line.find('"', 1);
    // The plain form has the header behind the type name. In "T" 5 6 the closing quote is at 2 and
    // rest starts at 4, giving "T", the header, then 5 6. The size test keeps substr from throwing
    // when nothing follows the quote.
    std::string rest =
        typeEnd != std::string::npos && typeEnd + 2 <= line.size() ? line.substr(typeEnd + 2) : "";
    std::string plain = line.substr(0, typeEnd != std::string::npos ? typeEnd + 1 : line.size()) +
                        " " + plainHeader + " " + rest;
    char* kept = strdup(plain.c_str());
    if (kept == nullptr) {
        return refuse(55);
    }
    // Replaced before the file is written, so it holds this record even when the write fails with
    // 54.
    free(vqtapdEventBuf);
    vqtapdEventBuf = kept;
    // Comes after plain is built, since it overwrites the line.
    encryptRecord(&line[0], static_cast<int>(time32_(rec->eventTime)));
    if (fprintf(file, "_%s %s\n", header, line.c_str()) < 0) {
        return refuse(54);
    }
    vyqerrno = 0;
    return 0;
}
