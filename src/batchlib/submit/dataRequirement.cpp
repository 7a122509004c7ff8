#include "batchlib/submit/dataRequirement.h"

#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/exitValues.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/submit/dataFileInfo.h"

namespace {

constexpr size_t kDetailSize = 5120;
constexpr size_t kWordMax = 4095;
constexpr size_t kExpandedPathMax = 8191;
constexpr int kJobNamePair = 11;
constexpr int64_t kSizeLimitMb = 8796093022207;
constexpr int64_t kMebibyte = 1024 * 1024;
const char* const kBlanks = " \t";
const char* const kWordBlanks = " \t\n";
const char* const kDigits = "0123456789";

void setDetail(char* detail, size_t size, const std::string& text) {
    if (detail != nullptr && size > 0) {
        snprintf(detail, size, "%s", text.c_str());
    }
}

bool endsWith(const std::string& text, char c) {
    return !text.empty() && text.back() == c;
}

bool thisHostName(std::string* name) {
    char buffer[1025] = "";
    if (gethostname(buffer, sizeof buffer - 1) != 0) {
        return false;
    }
    *name = buffer;
    return true;
}

// A host part that names an address or the loopback name says nothing about
// which machine holds the file once the job runs elsewhere.
bool isAddressOrLoopback(const std::string& host) {
    struct in_addr v4 {};
    struct in6_addr v6 {};
    return inet_aton(host.c_str(), &v4) != 0 || inet_pton(AF_INET6, host.c_str(), &v6) == 1 ||
           strcasecmp(host.c_str(), "localhost") == 0;
}

// floor(0.<digits> times 2^20), exactly: the decimal fraction is doubled
// twenty times and each carry out of it is the next bit.
int64_t mebibyteFraction(std::string digits) {
    int64_t bits = 0;
    for (int i = 0; i < 20; ++i) {
        int carry = 0;
        for (size_t k = digits.size(); k-- > 0;) {
            int doubled = (digits[k] - '0') * 2 + carry;
            digits[k] = static_cast<char>('0' + doubled % 10);
            carry = doubled / 10;
        }
        bits = bits * 2 + carry;
    }
    return bits;
}

// A size in MB (digits with at most one ".", at most 8796093022207) in bytes.
bool sizeInBytes(const std::string& text, int64_t* bytes) {
    size_t dot = text.find('.');
    std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    if ((whole.empty() && fraction.empty()) ||
        whole.find_first_not_of(kDigits) != std::string::npos ||
        fraction.find_first_not_of(kDigits) != std::string::npos) {
        return false;
    }
    whole.erase(0, whole.find_first_not_of('0'));
    if (whole.size() > 13) {
        return false;
    }
    int64_t megabytes = whole.empty() ? 0 : std::stoll(whole);
    bool fractional = fraction.find_first_not_of('0') != std::string::npos;
    if (megabytes > kSizeLimitMb || (megabytes == kSizeLimitMb && fractional)) {
        return false;
    }
    *bytes = megabytes * kMebibyte + mebibyteFraction(fraction);
    return true;
}

// The file, signature and size of a requirement.
struct EntryTokens {
    std::string file;
    bool hasSignature = false;
    std::string signature;
    bool hasSize = false;
    int64_t sizeBytes = 0;
};

// 0, 697 (no file, or a fourth token) or 706 (a bad size). A token that
// begins with "#" starts a comment.
int splitEntry(const char* text, EntryTokens* tokens) {
    std::string words[3];
    int count = 0;
    for (const char* p = text;;) {
        p += strspn(p, kBlanks);
        if (*p == '\0' || *p == '#') {
            break;
        }
        if (count == 3) {
            return 697;
        }
        size_t n = strcspn(p, kBlanks);
        words[count++].assign(p, n);
        p += n;
    }
    if (count == 0) {
        return 697;
    }
    tokens->file = words[0];
    tokens->hasSignature = count > 1;
    tokens->signature = words[1];
    tokens->hasSize = count > 2;
    if (tokens->hasSize && !sizeInBytes(words[2], &tokens->sizeBytes)) {
        return 706;
    }
    return 0;
}

// Whether an earlier range of the list than the given one holds the index.
bool producedBefore(const IdxItem* first, const IdxItem* range, int64_t index) {
    for (const IdxItem* q = first; q != range; q = q->next) {
        if (index >= q->start && index <= q->end && (index - q->start) % q->step == 0) {
            return true;
        }
    }
    return false;
}

std::string withIndex(const std::string& path, int64_t index) {
    std::string number = std::to_string(index);
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path.compare(i, 2, "%I") == 0) {
            out += number;
            ++i;
        } else {
            out += path[i];
        }
    }
    return out;
}

// Hands emit the path once for each index of the job's array, in the order of
// its ranges, "%I" replaced by the index (a job name without index list is
// the single index 0); a path without "%I" goes as it is. One path at a time,
// so a large array costs no memory up front. 0, the index parser's error,
// 134 for a path grown too long, or the first failure of emit.
int forEachIndexedPath(const char* jobName, const std::string& path,
                       const std::function<int(const std::string&)>& emit) {
    if (path.find("%I") == std::string::npos) {
        return emit(path);
    }
    int error = 0;
    int count = 0;
    IdxItem* ranges = parseJobArraySpec(jobName, &error, &count, INT_MAX);
    if (error != 0) {
        return error;
    }
    IdxItem single{0, 0, 1, nullptr};
    const IdxItem* first = ranges != nullptr ? ranges : &single;
    int result = 0;
    for (const IdxItem* range = first; range != nullptr && result == 0; range = range->next) {
        for (int64_t index = range->start; index <= range->end && result == 0;
             index += range->step) {
            if (producedBefore(first, range, index)) {
                continue;
            }
            std::string expanded = withIndex(path, index);
            result = expanded.size() > kExpandedPathMax ? 134 : emit(expanded);
        }
    }
    freeIdxRangeList(ranges);
    return result;
}

struct SpecDeleter {
    void operator()(dataSpecInfo* spec) const { freeDataSpecInfo(spec); }
};
using SpecHolder = std::unique_ptr<dataSpecInfo, SpecDeleter>;

bool replaceHash(stinfile* file, const std::string& text) {
    char* copy = strdup(text.c_str());
    if (copy == nullptr) {
        return false;
    }
    free(file->hash);
    file->hash = copy;
    return true;
}

// Signs, sizes and marks each staged input of a requirement as a file entry.
int completeStinfiles(dataSpecInfo* spec, const EntryTokens& tokens) {
    const char* command = vyqParams[VYQ_DATA_SIGNATURE_CMD].paramValue;
    bool haveCommand = command != nullptr && *command != '\0';
    bool folder = spec->fileType != 0;
    for (vyListEntry* e = spec->stinfiles->forw;
         e != reinterpret_cast<vyListEntry*>(spec->stinfiles); e = e->forw) {
        stinfile* file = reinterpret_cast<stinfileNode*>(e)->file;
        if (!tokens.hasSignature && spec->inspected && (!folder || treatFolderAsFileList) &&
            haveCommand && makeSignature(spec, file) != 0) {
            return 694;
        }
        if (tokens.hasSignature && !replaceHash(file, tokens.signature)) {
            return 55;
        }
        // A folder's summary already is an MD5 digest, of its files' states.
        if (treatFolderAsFileList || !folder || tokens.hasSignature) {
            MD5Sigature(file);
        }
        if (tokens.hasSize) {
            file->size = tokens.sizeBytes;
        }
        file->options = 1;
    }
    return 0;
}

// The detail of a file information failure: the requirement, then what the
// check named when that adds something, else the expanded path when it is
// not the one written.
std::string fileInfoDetail(const std::string& requirement, const std::string& check,
                           const std::string& written, const std::string& expanded) {
    std::string extra = check != requirement ? check : expanded != written ? expanded : "";
    if (endsWith(extra, '*')) {
        extra.pop_back();
    }
    return extra.empty() ? requirement : requirement + ": " + extra;
}

// One expanded path of a requirement: its requirement entry with the staged
// inputs found, appended to the list.
struct EntryContext {
    const char* requirement;
    const EntryTokens* tokens;
    std::string writtenPath;
    std::string host;
    bool resolved;
    vyList* specs;
    char* detail;
    size_t size;
};

int addRequirement(const EntryContext& c, const std::string& path) {
    int tested = dataPathTest_(path.c_str());
    if (tested != 0) {
        return tested;
    }
    SpecHolder spec(newDataSpecInfo_(c.requirement, path.c_str(), c.host.c_str()));
    if (spec == nullptr) {
        return 55;
    }
    if (c.resolved) {
        spec->inspected = 1;
        if (c.tokens->hasSignature) {
            spec->signature = strdup(c.tokens->signature.c_str());
            if (spec->signature == nullptr) {
                return 55;
            }
        }
        std::string thisHost;
        if (!thisHostName(&thisHost)) {
            return 54;
        }
        int error = 0;
        char check[kDetailSize] = "";
        int gathered = isSameHost_(c.host.c_str(), thisHost.c_str())
                           ? localGetFileInfo(spec.get(), &error, check, sizeof check)
                           : mtabGetFileInfo(spec.get(), &error, check, sizeof check);
        if (gathered != 0) {
            setDetail(c.detail, c.size, fileInfoDetail(c.requirement, check, c.writtenPath, path));
            return error != 0 ? error : 52;
        }
    } else {
        if (endsWith(path, '/') || endsWith(path, '*')) {
            return endsWith(path, '/') ? 715 : 716;
        }
        std::string hash = c.host + ":" + path;
        stinfile* file = newStinfile_(c.host.c_str(), path.c_str(), hash.c_str(), -1, 0);
        if (file == nullptr || appendStinfile_(spec.get(), file) != 0) {
            return 55;
        }
    }
    int completed = completeStinfiles(spec.get(), *c.tokens);
    if (completed != 0) {
        return completed;
    }
    if (listInsertEntryAtBack(c.specs, reinterpret_cast<vyListEntry*>(spec.get())) != 0) {
        return 55;
    }
    spec.release();
    return 0;
}

}  // namespace

int parseDataSpecPath(const char* jobName, const char* requirement, vyList* specs, char* detail,
                      size_t size) {
    if (requirement == nullptr || specs == nullptr) {
        return 35;
    }
    // Every failure without a detail of its own names the requirement.
    setDetail(detail, size, requirement);
    EntryTokens tokens;
    int error = splitEntry(requirement, &tokens);
    if (error != 0) {
        return error;
    }
    char* hostPart = nullptr;
    char* pathPart = nullptr;
    if (splitDataHostPath_(tokens.file.c_str(), &hostPart, &pathPart) != 0) {
        return 697;
    }
    EntryContext c{requirement, &tokens, pathPart, hostPart != nullptr ? hostPart : "",
                   false,       specs,   detail,   size};
    bool hasHostPart = hostPart != nullptr;
    free(hostPart);
    free(pathPart);
    if (!hasHostPart) {
        if (!thisHostName(&c.host)) {
            return 54;
        }
    } else if (c.host.find_first_of(" /") != std::string::npos) {
        return 727;
    } else if (c.host.empty()) {
        return 728;
    } else if (isAddressOrLoopback(c.host)) {
        setDetail(detail, size, tokens.file);
        return 698;
    }
    char official[1025];
    c.resolved = ns_getHostNameByNameNoCache_(c.host.c_str(), official, sizeof official) != nullptr;
    if (c.writtenPath.find("%I") != std::string::npos && tokens.hasSignature) {
        return 719;
    }
    return forEachIndexedPath(jobName, c.writtenPath,
                              [&c](const std::string& path) { return addRequirement(c, path); });
}

namespace {

void traceDas(int level, const char* format, const char* text) {
    if (logclassArray[LC2_DAS]) {
        vy_syslog(level, format, "parseDataReq", text);
    }
}

struct SpecList {
    vyList* list = listCreate("dataspec");
    SpecList() = default;
    SpecList(const SpecList&) = delete;
    SpecList& operator=(const SpecList&) = delete;
    ~SpecList() {
        if (list != nullptr) {
            listDestroy(list, [](vyListEntry* entry) {
                freeDataSpecInfo(reinterpret_cast<dataSpecInfo*>(entry));
            });
        }
    }
};

// Where a word failed: its line in a specification file (0 for the word
// itself) and the detail of the failing check.
void reportFileError(const std::string& word, int line, const char* detail) {
    if (line > 0 && *detail != '\0') {
        fprintf(stderr, "Error in <%s> at line number <%d>: <%s>.\n", word.c_str(), line, detail);
    } else if (line > 0) {
        fprintf(stderr, "Error in <%s> at line number <%d>.\n", word.c_str(), line);
    } else if (*detail != '\0') {
        fprintf(stderr, "Error in <%s>.\n", detail);
    }
}

// Each requirement line of a specification file through the entry parser;
// blank lines and comments are passed over. A read error fails the file
// rather than leaving its later lines out unnoticed.
int readSpecFile(const char* jobName, const std::string& path, vyList* specs, char* detail,
                 size_t size, int* lineNumber) {
    FILE* file = fopen(path.c_str(), "re");
    if (file == nullptr) {
        return 693;
    }
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    int error = 0;
    while (error == 0 && (length = getline(&line, &capacity, file)) >= 0) {
        ++*lineNumber;
        if (length > 0 && line[length - 1] == '\n') {
            line[length - 1] = '\0';
        }
        const char* text = line + strspn(line, kBlanks);
        if (*text != '\0' && *text != '#') {
            error = parseDataSpecPath(jobName, text, specs, detail, size);
        }
    }
    if (error == 0 && ferror(file)) {
        *lineNumber = 0;
        error = 693;
    }
    free(line);
    fclose(file);
    return error;
}

// One file word: the requirement itself or its specification file.
int parseFileWord(const char* jobName, const std::string& word, vyList* specs, char* detail,
                  size_t size, int* lineNumber) {
    setDetail(detail, size, word);
    if (word.size() > kWordMax) {
        return 697;
    }
    char* hostPart = nullptr;
    char* pathPart = nullptr;
    if (splitDataHostPath_(word.c_str(), &hostPart, &pathPart) != 0) {
        return 697;
    }
    std::string path = pathPart;
    bool hasHostPart = hostPart != nullptr;
    std::string host = hasHostPart ? hostPart : "";
    free(hostPart);
    free(pathPart);
    int tested = dataPathTest_(path.c_str());
    if (tested == 697 || tested == 708) {
        return tested;
    }
    if (hasHostPart && host.empty()) {
        return 728;
    }
    if (host.find_first_of(" /") != std::string::npos) {
        return 727;
    }
    if (!hasHostPart && isDataSpecFile(path.c_str())) {
        return readSpecFile(jobName, path, specs, detail, size, lineNumber);
    }
    return parseDataSpecPath(jobName, word.c_str(), specs, detail, size);
}

// Every staged input of every requirement, in order, as the request's list.
int copyToRequest(vyList* specs, struct submitReq* out, const char* dataReq) {
    int count = 0;
    for (vyListEntry* s = specs->forw; s != reinterpret_cast<vyListEntry*>(specs); s = s->forw) {
        count += reinterpret_cast<dataSpecInfo*>(s)->stinfiles->numEnts;
    }
    if (count == 0) {
        return 709;
    }
    auto* files = static_cast<dataFileSpec*>(calloc(count, sizeof(dataFileSpec)));
    if (files == nullptr) {
        return 55;
    }
    auto text = [](const char* value) { return strdup(value != nullptr ? value : ""); };
    int i = 0;
    bool failed = false;
    for (vyListEntry* s = specs->forw; s != reinterpret_cast<vyListEntry*>(specs); s = s->forw) {
        vyList* list = reinterpret_cast<dataSpecInfo*>(s)->stinfiles;
        for (vyListEntry* e = list->forw; e != reinterpret_cast<vyListEntry*>(list); e = e->forw) {
            const stinfile* file = reinterpret_cast<stinfileNode*>(e)->file;
            dataFileSpec& copy = files[i++];
            copy.options = file->options;
            copy.host = text(file->host);
            copy.path = text(file->name);
            copy.hash = text(file->hash);
            copy.size = file->size;
            copy.modTime = static_cast<time_t>(file->modifyTime);
            failed = failed || copy.host == nullptr || copy.path == nullptr || copy.hash == nullptr;
        }
    }
    if (failed) {
        freeDataFiles_(&count, &files);
        return 55;
    }
    freeDataFiles_(&out->numDataFiles, &out->dataFiles);
    out->numDataFiles = count;
    out->dataFiles = files;
    traceDas(7, "%s: data specification file <%s>", dataReq);
    if (logclassArray[LC2_DAS]) {
        for (int k = 0; k < count; ++k) {
            vy_syslog(8, "%s: options=%d host=<%s> path=<%s> hash=<%s> size=<%lld> modTime=<%d>",
                      "parseDataReq", files[k].options, files[k].host, files[k].path, files[k].hash,
                      static_cast<long long>(files[k].size), static_cast<int>(files[k].modTime));
        }
    }
    return 0;
}

int optionsError(const struct jobSubReq* req) {
    bool wanted = (req->options4 & VYQ_SUB4_DATA_REQ) != 0;
    if (wanted && (req->delOptions4 & VYQ_SUB4_DATA_REQ) != 0) {
        return 690;
    }
    if ((req->options4 & VYQ_SUB4_DATA_USER_GROUP) != 0 &&
        (req->delOptions4 & VYQ_SUB4_DATA_USER_GROUP) != 0) {
        return 734;
    }
    if (wanted && (req->options & VYQ_SUB_CHKPNT_DIR) != 0) {
        return 699;
    }
    return 0;
}

// The words of the requirement, each a tag or a file requirement; the first
// failure ends them. 0, or the error number.
int parseWords(const struct jobSubReq* req, const char* jobName, vyList* specs) {
    dataSpecInfo* tags = nullptr;
    bool sawFile = false;
    char detail[kDetailSize] = "";
    const char* p = req->dataReq;
    for (;;) {
        p += strspn(p, kWordBlanks);
        if (*p == '\0') {
            return 0;
        }
        size_t n = strcspn(p, kWordBlanks);
        std::string word(p, n);
        p += n;
        if (word.compare(0, 4, "tag:") == 0) {
            std::string name = word.substr(4);
            if (name.empty()) {
                p += strspn(p, kWordBlanks);
                n = strcspn(p, kWordBlanks);
                name.assign(p, n);
                p += n;
            }
            if (name.empty() || word.size() > kWordMax || name.size() > kWordMax) {
                return 697;
            }
            if (tags == nullptr && (req->options4 & VYQ_SUB4_DATA_USER_GROUP) != 0) {
                return 737;
            }
            if (!dataTagNameOk_(name.c_str())) {
                return 697;
            }
            if (sawFile) {
                return 713;
            }
            if (tags == nullptr) {
                tags = newDataSpecInfo_(word.c_str(), nullptr, nullptr);
                if (tags == nullptr) {
                    return 55;
                }
                if (listInsertEntryAtBack(specs, reinterpret_cast<vyListEntry*>(tags)) != 0) {
                    freeDataSpecInfo(tags);
                    return 55;
                }
            }
            stinfile* tag = newStinfile_(nullptr, name.c_str(), nullptr, -1, 0);
            if (tag == nullptr) {
                return 55;
            }
            tag->options = 2;
            if (appendStinfile_(tags, tag) != 0) {
                return 55;
            }
            continue;
        }
        sawFile = true;
        int lineNumber = 0;
        int error = parseFileWord(jobName, word, specs, detail, sizeof detail, &lineNumber);
        if (error != 0) {
            reportFileError(word, lineNumber, detail);
            return error;
        }
        if (tags != nullptr) {
            return 713;
        }
    }
}

}  // namespace

int parseDataReq(struct jobSubReq* req, struct submitReq* out) {
    auto finish = [](int error) {
        vyqerrno = error;
        return error;
    };
    if (req == nullptr || out == nullptr) {
        return finish(35);
    }
    int error = optionsError(req);
    if (error != 0) {
        return finish(error);
    }
    if ((req->delOptions4 & VYQ_SUB4_DATA_REQ) != 0 || (req->options4 & VYQ_SUB4_DATA_REQ) == 0) {
        freeDataFiles_(&out->numDataFiles, &out->dataFiles);
        return finish(0);
    }
    if (req->dataReq == nullptr || *req->dataReq == '\0') {
        return finish(689);
    }
    SpecList specs;
    if (specs.list == nullptr) {
        return finish(55);
    }
    const char* asFileList = getenv("VYQ_DATA_FOLDER_AS_FILELIST");
    if (asFileList != nullptr && strcasecmp(asFileList, "y") == 0) {
        treatFolderAsFileList = 1;
        if (logclassArray[LC2_DAS]) {
            vy_syslog(7, "%s: setting treatFolderAsFileList=TRUE", "parseDataReq");
        }
    }
    const char* jobName = getValuePair(req->submitExt, kJobNamePair);
    if (jobName == nullptr || *jobName == '\0') {
        jobName = out->jobName;
    }
    if (jobName == nullptr) {
        return finish(52);
    }
    error = parseWords(req, jobName, specs.list);
    if (error == 0) {
        error = copyToRequest(specs.list, out, req->dataReq);
    }
    return finish(error);
}
