/*
 * Cuts input into logical lines and parses the pieces that configuration files need. One template,
 * readLogical, does the cutting for a stdio stream, a text in memory, a raw descriptor and a
 * lineStream; each caller hands it a function that yields one byte or kEnd, and a buffer to fill.
 * On top of it sit the loops that skip blank lines, join continuations and check #include lines.
 * The lineStream functions share streamNext, which refills the block buffer and keeps the byte
 * count that the range limit is checked against. No locks are taken: the line buffers are per
 * thread, and a lineStream must be used by one thread at a time.
 */
#include "batchlib/base/lineReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/dbcs.h"
#include "batchlib/base/threadBuf.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"

namespace {

constexpr size_t kLineStart = 4352;
constexpr size_t kLineStep = 512;
constexpr int kEnd = -1;

// isspace is defined only for unsigned char values and EOF, so callers must convert a plain char
// first. Tabs, carriage returns and newlines count as space here too.
inline bool isSpace(int c) {
    return c != kEnd && isspace(c) != 0;
}

// One logical line from a source of characters (next() gives a byte or kEnd).
// countLast says whether an unterminated last line adds to the line count.
template <typename Next>
char* readLogical(vyThreadBuf_& buf, Next next, int* lineNum, int filter, bool countLast) {
    // Cleared first, because a null result is told apart by this value alone.
    vyerrno = 0;
    if (!buf.renew(kLineStart)) {
        vyerrno = 23;
        return nullptr;
    }
    size_t n = 0;
    // Counts the characters seen at the top of the loop, whether stored or not. Characters read
    // ahead after '#' or a backslash are not counted.
    size_t raw = 0;
    bool full = false;
    // Stores one character; false when the buffer cannot grow any more.
    auto put = [&](char c) {
        // One byte stays free for the closing NUL. With size 4352 the check fires at n = 4351 and
        // asks for 4864.
        if (n + 1 >= buf.size && !buf.grow(buf.size + kLineStep)) {
            full = true;
            return false;
        }
        buf.data[n++] = c;
        return true;
    };
    auto count = [&]() {
        if (lineNum != nullptr) {
            ++*lineNum;
        }
    };
    bool inQuotes = false;
    bool atEnd = false;
    for (;;) {
        int c = next();
        if (c == kEnd) {
            atEnd = true;
            break;
        }
        ++raw;
        if (c == '\n') {
            count();
            break;
        }
        // Quotes are kept in the line; the flag only decides whether a later '#' starts a comment.
        if (c == '"') {
            inQuotes = !inQuotes;
            if (!put('"')) {
                break;
            }
            continue;
        }
        if (filter && c == '#' && !inQuotes) {
            int d;
            // The comment runs to the physical end of the line, so a backslash at its end does not
            // continue the line.
            while ((d = next()) != kEnd && d != '\n') {
            }
            if (d == '\n') {
                count();
            } else {
                atEnd = true;
            }
            break;
        }
        // Without the filter a backslash is an ordinary character, which joinContinuation_ relies
        // on to find it at the end of a line.
        if (filter && c == '\\') {
            int d = next();
            if (d == kEnd) {
                atEnd = true;
                break;
            }
            bool stored;
            if (d == '\n') {
                // The swallowed newline still counts, so a logical line made of two physical ones
                // moves the line number by 2.
                count();
                stored = put(' ');
            } else if (isSpace(d)) {
                stored = put(' ');
            } else {
                // The pair is stored as it stands. A quote after a backslash comes through here
                // and so does not toggle inQuotes.
                stored = put('\\') && put(static_cast<char>(d));
            }
            if (!stored) {
                break;
            }
            continue;
        }
        if (!put(isSpace(c) ? ' ' : static_cast<char>(c))) {
            break;
        }
    }
    // Trailing blanks go, but the first character stays: three blanks become one blank, and "ab  "
    // becomes "ab".
    while (n > 1 && buf.data[n - 1] == ' ') {
        --n;
    }
    buf.data[n] = '\0';
    // A line ended by a newline is returned even when it is empty, so a null result never stands
    // for a blank line.
    if (!atEnd || full) {
        return buf.data;
    }
    // The end of the input: what was read is a last line when it holds a
    // non-blank character, or is one character alone. A last word followed by
    // blanks is a line too, so no setting is lost for a missing newline.
    bool nonBlank = n > 0 && strspn(buf.data, " ") < n;
    // Two blanks before the end give raw = 2 and no non-blank character, hence null; a single
    // blank gives raw = 1 and is returned as a line.
    if (raw == 1 || nonBlank) {
        if (countLast) {
            count();
        }
        return buf.data;
    }
    return nullptr;
}

// Testing for ' ' is enough, because readLogical has already turned other white space into blanks.
bool hasNonBlank(const char* line) {
    return line != nullptr && strspn(line, " ") < strlen(line);
}

// Separate buffers let a thread hold a line from one kind of reader while it calls another.
// takeNextLine_ goes through readLine_, so those two share t_streamLine.
thread_local vyThreadBuf_ t_streamLine;
thread_local vyThreadBuf_ t_textLine;
thread_local vyThreadBuf_ t_fdLine;
thread_local vyThreadBuf_ t_joined;

struct ReadAhead {
    char data[32768];
    // The unread bytes are data[pos] up to data[len - 1]; equal values mean that the next
    // character needs a read.
    int pos = 0;
    int len = 0;
};
thread_local ReadAhead t_readAhead;

void logInclude(const char* function, const char* text, const char* fileName, int lineNum) {
    vy_syslog(LOG_ERR, "%s: %s around line %d: %s", function, fileName != nullptr ? fileName : "",
              lineNum, text);
}

// Fills the stream's buffer from the file within its byte limit, skipping NUL
// bytes at the start and the end of the block; false at the end.
bool refill(lineStream* s, bool* realEnd) {
    *realEnd = false;
    // Goes round again when a block held nothing but NUL bytes.
    for (;;) {
        size_t want = static_cast<size_t>(s->bufSize);
        // By the time of a refill the previous block is wholly counted in consumed, so the
        // difference is what may still be read. With a limit of 100000 and blocks of 32768, the
        // fourth read asks for 1696 bytes.
        if (s->limit > 0) {
            if (s->consumed >= s->limit) {
                // Reaching the limit leaves realEnd false, so streamNext does not report it as the
                // end of the file.
                return false;
            }
            int64_t left = s->limit - s->consumed;
            if (left < static_cast<int64_t>(want)) {
                want = static_cast<size_t>(left);
            }
        }
        size_t got = fread(s->buf, 1, want, s->fp);
        // A read error gives 0 as well and is treated like the end of the file.
        if (got == 0) {
            *realEnd = true;
            return false;
        }
        int start = 0;
        int end = static_cast<int>(got);
        while (start < end && s->buf[start] == '\0') {
            ++start;
        }
        while (end > start && s->buf[end - 1] == '\0') {
            --end;
        }
        // Only the skipped bytes are added here; streamNext adds the others one by one. A block of
        // 10 with 2 leading and 3 trailing NULs adds 5 now and 5 as they are delivered. NULs
        // between other bytes are delivered.
        s->consumed += start + (static_cast<int>(got) - end);
        if (start < end) {
            s->pos = start;
            s->len = end;
            return true;
        }
    }
}

int streamNext(lineStream* s, int* atEof) {
    if (s->pos >= s->len) {
        bool realEnd = false;
        if (!refill(s, &realEnd)) {
            // The flag is set but never cleared, so the caller has to start it at 0.
            if (realEnd && atEof != nullptr) {
                *atEof = 1;
            }
            return kEnd;
        }
    }
    ++s->consumed;
    // The cast keeps a byte of 0xFF at 255, distinct from kEnd.
    return static_cast<unsigned char>(s->buf[s->pos++]);
}

}  // namespace

char* readLine_(FILE* stream, int* lineNum, int filter) {
    if (stream == nullptr) {
        return nullptr;
    }
    char* line = readLogical(
        t_streamLine,
        [stream]() {
            int c = getc(stream);
            return c == EOF ? kEnd : c;
        },
        lineNum, filter, true);
    // With no line returned, nothing points into the buffer any more; readLogical renews it on the
    // next call.
    if (line == nullptr) {
        t_streamLine.release();
    }
    return line;
}

char* takeNextLine_(FILE* stream, int* lineNum, int filter) {
    char* line;
    // Skipped blank lines still advance the line number. The loop ends on lack of memory as well
    // as on the end of the input.
    while ((line = readLine_(stream, lineNum, filter)) != nullptr) {
        if (hasNonBlank(line)) {
            return line;
        }
    }
    return nullptr;
}

char* getNextLine_(FILE* stream, int filter) {
    // The count is not handed out, so this variant suits callers that need no line numbers.
    thread_local int lineNum = 0;
    return takeNextLine_(stream, &lineNum, filter);
}

char* readLineFromText_(char** cursor, int* lineNum, int filter) {
    if (cursor == nullptr || *cursor == nullptr) {
        return nullptr;
    }
    return readLogical(
        t_textLine,
        [cursor]() {
            // The cursor stops on the NUL and is not moved past it, so further calls keep
            // returning null.
            unsigned char c = static_cast<unsigned char>(**cursor);
            if (c == '\0') {
                return kEnd;
            }
            ++*cursor;
            return static_cast<int>(c);
        },
        lineNum, filter, false);
}

char* takeNextLineFromText_(char** cursor, int* lineNum, int filter) {
    char* line;
    while ((line = readLineFromText_(cursor, lineNum, filter)) != nullptr) {
        if (hasNonBlank(line)) {
            return line;
        }
    }
    return nullptr;
}

char* readLineFd_(FILE* stream, int* lineNum, int filter) {
    if (stream == nullptr) {
        return nullptr;
    }
    int fd = fileno(stream);
    ReadAhead& ahead = t_readAhead;
    char* line = readLogical(
        t_fdLine,
        [fd, &ahead]() {
            if (ahead.pos >= ahead.len) {
                ssize_t got;
                // A signal can interrupt the read before any byte arrives; that is not the end of
                // the input.
                do {
                    got = read(fd, ahead.data, sizeof ahead.data);
                } while (got < 0 && errno == EINTR);
                // Errors other than EINTR end the input just as a 0 does. The emptied buffer makes
                // the next call try the descriptor again.
                if (got <= 0) {
                    ahead.pos = 0;
                    ahead.len = 0;
                    return kEnd;
                }
                ahead.pos = 0;
                ahead.len = static_cast<int>(got);
            }
            return static_cast<int>(static_cast<unsigned char>(ahead.data[ahead.pos++]));
        },
        lineNum, filter, false);
    return line;
}

// Copies into t_joined, since the reader's buffer is overwritten by each further line. If that
// buffer cannot be had, the line comes back unjoined.
char* joinContinuation_(char* line, FILE* stream, int* lineNum) {
    if (line == nullptr) {
        return nullptr;
    }
    if (!t_joined.renew(4096)) {
        return line;
    }
    size_t n = 0;
    const char* p = line;
    for (;;) {
        // In lines from readLogical a carriage return has become a blank and been trimmed, so the
        // backslash stands last; the '\r' test matters for lines from elsewhere.
        if (*p == '\\' && (p[1] == '\r' || p[1] == '\0')) {
            // The current line may be the reader's own buffer: it is done with
            // before the next line is read.
            char* next = takeNextLine_(stream, lineNum, 0);
            // A backslash on the last line is dropped, and what was gathered so far is the result.
            if (next == nullptr) {
                break;
            }
            if (n + 1 >= t_joined.size && !t_joined.grow(t_joined.size * 2)) {
                break;
            }
            t_joined.data[n++] = ' ';
            p = next;
            continue;
        }
        if (*p == '\0') {
            break;
        }
        if (n + 1 >= t_joined.size && !t_joined.grow(t_joined.size * 2)) {
            break;
        }
        t_joined.data[n++] = *p++;
    }
    t_joined.data[n] = '\0';
    return t_joined.data;
}

char* getNextLineFilterInclude(FILE* stream, int* lineNum, int /*unused*/, const char* fileName,
                               int* included, int* includeSeen) {
    static const char kFn[] = "getNextLineFilterInclude()";
    for (;;) {
        // The reader's filter is off, so backslash-newline is left to joinContinuation_, and a '#'
        // inside quotes is cut below like any other.
        char* line = takeNextLine_(stream, lineNum, 0);
        if (line == nullptr) {
            return nullptr;
        }
        // Joining comes before the '#' test, so a comment line that ends in a backslash takes the
        // next non-blank line with it.
        line = joinContinuation_(line, stream, lineNum);
        while (isSpace(static_cast<unsigned char>(*line))) {
            ++line;
        }
        if (*line == '\0') {
            continue;
        }
        if (*line != '#') {
            // Blanks before the '#' are not trimmed again: "a = b # c" is returned as "a = b ".
            char* hash = dbcsStrchr_(line, '#');
            if (hash != nullptr) {
                *hash = '\0';
            }
            return line;
        }
        char* cursor = line;
        const char* word = takeNextWord_(&cursor);
        // Other lines starting with '#' are comments and are skipped silently; the word is matched
        // in any letter case.
        if (word == nullptr || strcasecmp(word, "#include") != 0) {
            continue;
        }
        // Read after joining, so it is the number of the last physical line taken, not of the
        // first.
        int lineNow = lineNum != nullptr ? *lineNum : 0;
        if (included != nullptr && *included == 1) {
            logInclude(kFn,
                       "Cannot use #include syntax in a file that is already included in "
                       "configuration. #include line ignored.",
                       fileName, lineNow);
        } else {
            logInclude(kFn,
                       "All configuration #include lines must come before any sections in the "
                       "configuration file. #include line ignored.",
                       fileName, lineNow);
        }
        // Set in both cases, and the loop then goes on to the next content line.
        if (includeSeen != nullptr) {
            *includeSeen = 1;
        }
    }
}

// Works on the text after the word #include. The cursor and the buffer change only on success,
// when the cursor is left on the closing quote.
int getIncludeFileName(char** cursor, char* buffer, const char* fileName, int lineNum) {
    static const char kFn[] = "getIncludeFileName()";
    static const char kQuotes[] =
        "File path must be enclosed by double quotes. #include line ignored.";
    if (cursor == nullptr || *cursor == nullptr || buffer == nullptr) {
        return 0;
    }
    char* p = *cursor;
    while (isSpace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    if (*p == '\0') {
        logInclude(kFn,
                   "There is nothing after #include. Specify a valid absolute file path enclosed "
                   "by double quotes. #include line ignored.",
                   fileName, lineNum);
        return 0;
    }
    if (*p != '"') {
        logInclude(kFn, kQuotes, fileName, lineNum);
        return 0;
    }
    // Looks through the whole rest of the line, a trailing comment included, for a continuation,
    // which is not allowed here.
    for (const char* q = p; *q != '\0'; ++q) {
        if (*q == '\\' && (q[1] == '\r' || q[1] == '\0')) {
            logInclude(kFn,
                       "Include file path cannot contain a line feed character (\"\\\"). "
                       "#include line ignored.",
                       fileName, lineNum);
            return 0;
        }
    }
    // The cut ignores quotes, so a path containing '#' loses its closing quote and is refused
    // below.
    char* end = dbcsStrchr_(p, '#');
    if (end == nullptr) {
        end = p + strlen(p);
    }
    char* last = end - 1;
    while (last > p && isSpace(static_cast<unsigned char>(*last))) {
        --last;
    }
    // A lone quote gives last == p and is refused. An empty pair of quotes passes with length 0,
    // and checkFilePathAndPermission rejects that path.
    if (last <= p || *last != '"') {
        logInclude(kFn, kQuotes, fileName, lineNum);
        return 0;
    }
    size_t length = static_cast<size_t>(last - p - 1);
    // 4095 characters and the NUL fill the 4096 bytes. For "/a/b" in quotes, last - p is 5 and the
    // length is 4.
    if (length > 4095) {
        vy_syslog(LOG_ERR,
                  "%s: %s(%d): The file path cannot be longer that 4096 characters. #include line "
                  "ignored.",
                  kFn, fileName != nullptr ? fileName : "", lineNum);
        return 0;
    }
    memcpy(buffer, p + 1, length);
    buffer[length] = '\0';
    *cursor = p + 1 + length;
    return 1;
}

int checkFilePathAndPermission(const char* fileName, const char* path, int lineNum) {
    static const char kFn[] = "checkFilePathAndPermission()";
    const char* name = fileName != nullptr ? fileName : "";
    if (path == nullptr || path[0] == '\0') {
        vy_syslog(LOG_ERR,
                  "%s: %s around line %d: You must specify a valid absolute file path enclosed by "
                  "double quotes. #include line ignored.",
                  kFn, name, lineNum);
        return -1;
    }
    struct stat st {};
    // A relative path is refused before stat is called. stat follows links, so a link to a regular
    // file passes the type test below.
    if (path[0] != '/' || stat(path, &st) != 0) {
        vy_syslog(LOG_ERR,
                  "%s: %s around line %d: File path <%s> is not valid or does not exist. Specify a "
                  "valid absolute file path enclosed by double quotes. #include line ignored.",
                  kFn, name, lineNum, path);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        vy_syslog(LOG_ERR,
                  "%s: %s around line %d: Include file <%s> is not a regular file or a link to "
                  "regular file. Specify a valid absolute file path enclosed by double quotes. "
                  "#include line ignored.",
                  kFn, name, lineNum, path);
        return -1;
    }
    return 0;
}

// For x "a""b" y the opening quote is at index 2 and the closing one at 7: dest becomes a"b and
// the result is 8, the index just after the field.
int getQuotedStr_(const char* text, char* dest, int size) {
    if (text == nullptr || dest == nullptr || size <= 0) {
        return -1;
    }
    const char* open = strchr(text, '"');
    if (open == nullptr) {
        dest[0] = '\0';
        return -1;
    }
    int n = 0;
    for (const char* p = open + 1; *p != '\0'; ++p) {
        if (*p == '"') {
            if (p[1] == '"') {
                ++p;
            } else {
                dest[n] = '\0';
                return static_cast<int>(p - text) + 1;
            }
        }
        // Keeps room for the NUL: a size of 4 takes three characters.
        if (n + 1 >= size) {
            dest[0] = '\0';
            return -1;
        }
        dest[n++] = *p;
    }
    // With no closing quote, the text read so far stays in dest although the result is -1.
    dest[n] = '\0';
    return -1;
}

int putQuotedStr_(FILE* stream, const char* text) {
    if (stream == nullptr || text == nullptr) {
        return -1;
    }
    if (fputs(" \"", stream) == EOF) {
        return -1;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        // The doubling matches what getQuotedStr_ undoes: a"b is written as "a""b". After a
        // failure, part of the field may already be in the stream.
        if (putc(*p, stream) == EOF || (*p == '"' && putc('"', stream) == EOF)) {
            return -1;
        }
    }
    return putc('"', stream) == EOF ? -1 : 0;
}

void stripNewlines_(char* text) {
    if (text == nullptr) {
        return;
    }
    // Works in place, as out never gets ahead of in. Carriage returns are kept.
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (*in != '\n') {
            *out++ = *in;
        }
    }
    *out = '\0';
}

lineStream* streamOpen_(const char* path, const char* mode, int bufSize, int64_t startOffset,
                        int64_t limit) {
    if (path == nullptr || mode == nullptr || bufSize < 0) {
        return nullptr;
    }
    // Zeroed memory lets streamClose_ clean up a half-built stream, and pos == len == 0 makes the
    // first read refill the buffer.
    auto* s = static_cast<lineStream*>(calloc(1, sizeof(lineStream)));
    if (s == nullptr) {
        return nullptr;
    }
    s->bufSize = bufSize == 0 ? 32768 : bufSize;
    s->path = strdup(path);
    s->buf = static_cast<char*>(malloc(static_cast<size_t>(s->bufSize)));
    // The file is opened only when both allocations worked, so the one test of fp below covers all
    // three failures.
    s->fp = s->path != nullptr && s->buf != nullptr ? fopen(path, mode) : nullptr;
    if (s->fp == nullptr ||
        (startOffset > 0 && fseeko(s->fp, static_cast<off_t>(startOffset), SEEK_SET) != 0)) {
        streamClose_(s);
        return nullptr;
    }
    s->startOffset = startOffset;
    s->limit = limit;
    s->consumed = 0;
    return s;
}

void streamClose_(lineStream* stream) {
    if (stream == nullptr) {
        return;
    }
    if (stream->fp != nullptr) {
        fclose(stream->fp);
    }
    free(stream->path);
    free(stream->buf);
    free(stream->line);
    free(stream);
}

char* streamReadLine_(lineStream* stream, int* lineNum, int filter, int* atEof) {
    if (stream == nullptr) {
        return nullptr;
    }
    // Lends the stream's own line buffer to readLogical. The result therefore lives until the next
    // call on this stream or streamClose_, not per thread.
    vyThreadBuf_ line;
    line.data = stream->line;
    line.size = static_cast<size_t>(stream->lineSize);
    char* result = readLogical(
        line, [stream, atEof]() { return streamNext(stream, atEof); }, lineNum, filter, true);
    stream->line = line.data;
    stream->lineSize = static_cast<int>(line.size);
    // The buffer, perhaps moved by growing, is the stream's again; clearing the temporary leaves
    // it a single owner.
    line.data = nullptr;
    line.size = 0;
    return result;
}

char* streamReadWord_(lineStream* stream, char* buffer, int size, int* lineNum, int* atEof) {
    if (stream == nullptr || buffer == nullptr || size <= 0) {
        return nullptr;
    }
    int c;
    // Blanks, tabs and newlines separate words; a carriage return does not and becomes part of the
    // word.
    while ((c = streamNext(stream, atEof)) != kEnd && (c == ' ' || c == '\t' || c == '\n')) {
        if (c == '\n' && lineNum != nullptr) {
            ++*lineNum;
        }
    }
    if (c == kEnd) {
        return nullptr;
    }
    int n = 0;
    buffer[n++] = static_cast<char>(c);
    // A longer word is cut and its rest comes with the next call: with size 4, "abcdef" gives
    // "abc" and then "def".
    while (n < size - 1) {
        if (stream->pos >= stream->len) {
            // Refills the buffer only to look at the next byte, then steps back. The separator
            // stays unread, so its newline is counted by the next call.
            int next = streamNext(stream, nullptr);
            if (next == kEnd) {
                break;
            }
            --stream->pos;
            --stream->consumed;
        }
        char d = stream->buf[stream->pos];
        if (d == ' ' || d == '\t' || d == '\n') {
            break;
        }
        ++stream->pos;
        ++stream->consumed;
        buffer[n++] = d;
    }
    buffer[n] = '\0';
    return buffer;
}

int streamReadBytes_(lineStream* stream, char* buffer, int count, int* lineNum, int* atEof) {
    if (stream == nullptr || buffer == nullptr || count < 0) {
        return -1;
    }
    int n = 0;
    while (n < count) {
        int c = streamNext(stream, nullptr);
        if (c == kEnd) {
            break;
        }
        if (c == '\n' && lineNum != nullptr) {
            ++*lineNum;
        }
        buffer[n++] = static_cast<char>(c);
    }
    // The flag is set only when nothing at all was read, and here reaching the byte limit sets it
    // too. The buffer gets no closing NUL.
    if (n == 0 && count > 0 && atEof != nullptr) {
        *atEof = 1;
    }
    return n;
}
