/*
 * Turns a job's GPU allocation into up to five compact texts and back, and copies, counts, dumps
 * and frees the tree of hosts, tasks and GPU records behind it. Writing runs from
 * generateGPUPersistAllocString through encodeGPULogMessage to a single message; reading runs from
 * decodeGPULogMessage to parseGPUPersistAllocString. The parser builds the records from GPU_ALLOC
 * first, and the attribute texts then refer to them by GPU id and host position. Tasks of a host
 * may share a record, which ref counts. Names are escaped on writing and unescaped only after a
 * text has been split.
 */
#include "batchlib/xdr/gpuAlloc.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/containers.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/comm/describedStruct.h"
#include "batchlib/xdr/gpuRecordOps.h"

// Indexed by the slot constants: encoding takes the name at a slot and decoding maps a name back
// to its slot, so the order here and the constants must agree.
const char* const gpuAllocHeader[GPU_ALLOC_SLOTS] = {"GPU_ALLOC", "GPU_MODELS", "GPU_FACTORS",
                                                     "GPU_SOCKETS", "GPU_NVLINK"};

namespace {

// The most GPUs an NVLink bit text may name: far above any host, low enough
// that the mask it sizes is small.
constexpr size_t kMaxNvlinkBits = 65536;
// The widest task number and GPU list of a task list group.
constexpr size_t kMaxTaskListField = 63;

bool gpuTrace() {
    return logclassArray[LC2_GPU] != 0;
}

// A non-negative decimal that uses the whole text and fits an int.
bool wholeDecimal(const char* text, int* out) {
    // The digit test comes first because strtol would also take leading blanks and a sign. " 5",
    // "+5" and "-1" are refused here, and so is an empty text.
    if (text == nullptr || !isdigit(static_cast<unsigned char>(*text))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    // The whole text must be used: "12" gives 12, "12a" fails. The INT_MAX test matters where long
    // is wider than int.
    if (*end != '\0' || errno == ERANGE || value > INT_MAX) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

// The decimal at the start of the text (0 when there is none), as the
// strings write a number before a separator; false when it does not fit.
bool leadingDecimal(const char* text, int* out) {
    *out = 0;
    if (text == nullptr) {
        return true;
    }
    errno = 0;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    // Nothing to convert leaves 0 and still succeeds. "512:" gives 512, since what follows the
    // digits is ignored.
    if (end == text) {
        return true;
    }
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

// The characters the strings' grammar is made of, and the backslash that
// escapes them: a name (host, model, socket) holding one is written with a
// backslash before it. Writers before the escape never put a backslash
// before these, so their text reads as it always did, and a name without
// any of them is written as it always was.
bool isAllocSpecial(char c) {
    // strchr also finds the terminator of its search set, so the end of a text has to be excluded
    // here. The scanners rely on this when they look one character past a backslash.
    return c != '\0' && strchr("{}[]:,#\"\\", c) != nullptr;
}

// "a:b" becomes "a\:b", and a backslash is itself doubled. Callers escape a name before they add
// their own delimiters, which must stay bare.
std::string escapeAllocText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isAllocSpecial(c)) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// Removes the escapes in place; a backslash before any other character
// stays, as older text may hold one.
void unescapeAllocText(char* text) {
    if (text == nullptr) {
        return;
    }
    // The result is never longer than the input, so the write position cannot pass the read
    // position.
    char* to = text;
    for (const char* from = text; *from != '\0'; ++from) {
        // A lone backslash at the end is kept: from[1] is then the terminator, which is not
        // special.
        if (*from == '\\' && isAllocSpecial(from[1])) {
            ++from;
        }
        *to++ = *from;
    }
    *to = '\0';
}

// The first c of the text that no backslash escapes, or null.
char* findUnescaped(char* text, char c) {
    for (char* p = text; *p != '\0'; ++p) {
        // An escaped character is stepped over as a pair, so in "a\{b{" a search for "{" finds the
        // second one.
        if (*p == '\\' && isAllocSpecial(p[1])) {
            ++p;
        } else if (*p == c) {
            return p;
        }
    }
    return nullptr;
}

// The segments of a text, split in place on a copy the holder owns.
struct segments {
    // The entries of prefixes and contents point into this string, so it must stay unchanged in
    // place as long as they are used. A copied holder would point into the other's text and free
    // the same arrays twice, which is why copying is deleted.
    std::string text;
    char** prefixes = nullptr;
    char** contents = nullptr;
    int count = 0;
    segments() = default;
    segments(const segments&) = delete;
    segments& operator=(const segments&) = delete;
    ~segments() {
        free(prefixes);
        free(contents);
    }
    // A null text is split as an empty one and gives a count of 0. A repeated split frees the
    // earlier arrays, so the pointers have to start as null.
    int split(const char* from, int kind) {
        text = from != nullptr ? from : "";
        return parseGPUAllocSegment(&text[0], &prefixes, &contents, &count, kind);
    }
};

// An attribute's entries per host index: (GPU id, NVLink text or "").
using hostEntries = std::vector<std::vector<std::pair<int, std::string>>>;

int appendText(char** buffer, int* size, const std::string& text) {
    return addGPUPersistAllocString(buffer, size, text.c_str(), static_cast<int>(text.size()),
                                    "generateGPUPersistAllocString");
}

// One attribute's text: per key (in braces when wanted), per host "%d[" and
// the entries.
int generateGPUAllocStringFromTab(const std::map<std::string, hostEntries>& table, bool braces,
                                  char** result) {
    *result = nullptr;
    // No GPU had this attribute: the text stays null, and encodeGPULogMessage then leaves the slot
    // out.
    if (table.empty()) {
        return 0;
    }
    int size = 512;
    char* buffer = nullptr;
    // With GPUs 0 and 1 of host 0 and GPU 3 of host 2 under the key "m-16", the text is
    // "m-16{0[0,1]2[3]}". Without braces the key is not written either, which suits a table that
    // has a single key.
    for (const auto& key : table) {
        if (braces && appendText(&buffer, &size, key.first + "{") < 0) {
            free(buffer);
            return -1;
        }
        for (size_t host = 0; host < key.second.size(); ++host) {
            const auto& entries = key.second[host];
            // Hosts without an entry are left out. The index before the bracket, not the order,
            // tells which host a list is for.
            if (entries.empty()) {
                continue;
            }
            std::string part = std::to_string(host) + "[";
            for (size_t i = 0; i < entries.size(); ++i) {
                part += (i > 0 ? "," : "") + std::to_string(entries[i].first);
                // With no link text just the id is written, and decodeNvlink passes over such a
                // GPU.
                if (!entries[i].second.empty()) {
                    part += "#" + entries[i].second;
                }
            }
            part += "]";
            if (appendText(&buffer, &size, part) < 0) {
                free(buffer);
                return -1;
            }
        }
        if (braces && appendText(&buffer, &size, "}") < 0) {
            free(buffer);
            return -1;
        }
    }
    *result = buffer;
    return 0;
}

// The attributes of a GPU met for the first time on host `host`.
struct attributeTables {
    std::map<std::string, hostEntries> models, factors, sockets, nvlink;
};

void saveGPUAllocTmpInfo(std::map<std::string, hostEntries>* table, const std::string& key,
                         int numHosts, int host, int id, const std::string& nvlinkText) {
    hostEntries& entries = (*table)[key];
    // A key's vector is sized once, when it is new, to one slot per host. The indexing below needs
    // host to be less than numHosts.
    if (entries.empty()) {
        entries.resize(static_cast<size_t>(numHosts));
    }
    entries[static_cast<size_t>(host)].emplace_back(id, nvlinkText);
}

// Files one GPU under each attribute it has. A null text, a zero major factor or a zero
// nvbits.ngpus means that the attribute is absent. bdata must not be null, which the caller
// checks.
bool saveAttributes(attributeTables* tables, const gpuData* gpu, int numHosts, int host) {
    const gpuBasicData* b = gpu->bdata;
    if (b->model != nullptr) {
        saveGPUAllocTmpInfo(&tables->models,
                            escapeAllocText(b->model) + "-" + std::to_string(b->mtotal), numHosts,
                            host, gpu->id, "");
    }
    if (b->major_factor != 0) {
        saveGPUAllocTmpInfo(&tables->factors,
                            std::to_string(b->major_factor) + "." + std::to_string(b->minor_factor),
                            numHosts, host, gpu->id, "");
    }
    if (b->socketid != nullptr) {
        saveGPUAllocTmpInfo(&tables->sockets, escapeAllocText(b->socketid), numHosts, host, gpu->id,
                            "");
    }
    if (b->nvbits.ngpus != 0) {
        char* text = nullptr;
        encodeNvlinkStringForGPU(b, &text);
        // All GPUs share one key here, because the bits differ from GPU to GPU and so travel in
        // the entry, after the "#".
        saveGPUAllocTmpInfo(&tables->nvlink, "NVLINK", numHosts, host, gpu->id,
                            escapeAllocText(text != nullptr ? text : ""));
        free(text);
    }
    return true;
}

// The head of a host in GPU_ALLOC.
std::string hostHead(const gpuJobHostData& host, const char* cluster) {
    std::string name = host.hostname != nullptr ? host.hostname : "";
    // With a cluster and a name without "@" the head is "h@c{512:", otherwise "h{512". Both read
    // back as 512, because leadingDecimal stops at the colon.
    if (cluster != nullptr && name.find('@') == std::string::npos) {
        return escapeAllocText(name + "@" + cluster) + "{" + std::to_string(host.memrsv) + ":";
    }
    return escapeAllocText(name) + "{" + std::to_string(host.memrsv);
}

// The job's GPU records by "id@host index" while the strings are parsed.
using recordTable = std::map<std::string, gpuData*>;

// The table only finds records; they belong to the task slots that point to them. A known key
// raises ref, while a new one starts at 1 and raises *added. So *added counts distinct GPUs, and
// ref the slots that hold one.
gpuData* addGPU2JobAlloc(recordTable* table, const std::string& key, int id, int* added) {
    auto found = table->find(key);
    if (found != table->end()) {
        ++found->second->ref;
        return found->second;
    }
    auto* gpu = static_cast<gpuData*>(calloc(1, sizeof(gpuData)));
    if (gpu == nullptr) {
        vy_syslog(3, "%s: %s() failed, %s.", "addGPU2JobAlloc", "calloc", "gdata");
        return nullptr;
    }
    gpu->id = id;
    gpu->ref = 1;
    (*table)[key] = gpu;
    ++*added;
    return gpu;
}

// One host segment of GPU_ALLOC into the host entry.
bool decodeHost(char* name, char* content, int position, gpuJobHostData* host, recordTable* table) {
    host->hostname = strdup(name);
    if (host->hostname == nullptr) {
        return false;
    }
    segments tasks;
    if (tasks.split(content, 2) < 0) {
        return false;
    }
    if (tasks.count == 1 && tasks.prefixes[0] == nullptr) {
        // "host{512}": the reserved memory of a host whose tasks hold no GPU.
        return leadingDecimal(tasks.contents[0], &host->memrsv);
    }
    if (tasks.count > 0) {
        host->tdata = static_cast<gpuTaskData*>(
            calloc(static_cast<size_t>(tasks.count), sizeof(gpuTaskData)));
        if (host->tdata == nullptr) {
            vy_syslog(3, "%s: %s() failed, %s.", "decodeGPUAllocString", "calloc", "tData");
            return false;
        }
        // Set only once tdata exists, so that freeing after a later failure walks entries that are
        // there.
        host->num_task = tasks.count;
        if (!leadingDecimal(tasks.prefixes[0], &host->memrsv)) {
            return false;
        }
    }
    int added = 0;
    for (int t = 0; t < tasks.count; ++t) {
        gpuTaskData* task = &host->tdata[t];
        segments items;
        if (items.split(tasks.contents[t], 3) < 0) {
            return false;
        }
        if (items.count > 0) {
            task->gdata =
                static_cast<gpuData**>(calloc(static_cast<size_t>(items.count), sizeof(gpuData*)));
            if (task->gdata == nullptr) {
                vy_syslog(3, "%s: %s() failed, %s.", "decodeGPUAllocString", "calloc", "gdata");
                return false;
            }
            // The task number is the prefix of the first item: "0:0,1" splits into "0" with the
            // prefix "0", and "1" without one.
            if (!leadingDecimal(items.prefixes[0], &task->taskid)) {
                return false;
            }
        }
        if (items.count == 1 && items.prefixes[0] != nullptr && *items.contents[0] == '\0') {
            continue;  // "[0:]": a task that holds no GPU
        }
        for (int i = 0; i < items.count; ++i) {
            int id = 0;
            if (!wholeDecimal(items.contents[i], &id)) {
                return false;
            }
            // The position in GPU_ALLOC, not the host name, goes into the key, since the attribute
            // texts name hosts by that number.
            gpuData* gpu = addGPU2JobAlloc(
                table, std::to_string(id) + "@" + std::to_string(position), id, &added);
            if (gpu == nullptr) {
                return false;
            }
            task->gdata[i] = gpu;
            // Raised slot by slot, so a failure at item i leaves a count that covers just the
            // filled slots.
            task->ngpus = i + 1;
        }
    }
    // Distinct GPUs, not slots: a GPU that two tasks share counts once.
    host->ngpus = added;
    return true;
}

// A record from GPU_ALLOC has only an id and a count, so the basic data is made when the first
// attribute for it arrives. The routine name serves the log alone.
gpuBasicData* basicOf(gpuData* gpu, const char* routine) {
    if (gpu->bdata == nullptr) {
        gpu->bdata = static_cast<gpuBasicData*>(calloc(1, sizeof(gpuBasicData)));
        if (gpu->bdata == nullptr) {
            vy_syslog(3, "%s: %s() failed, %s.", routine, "calloc", "bdata");
        }
    }
    return gpu->bdata;
}

// Applies an attribute key to a GPU record.
using attributeSetter = bool (*)(const char* key, gpuData* gpu);

bool setModel(const char* key, gpuData* gpu) {
    gpuBasicData* b = basicOf(gpu, "decodeGPUModelString");
    if (b == nullptr) {
        return false;
    }
    // The key is the model, "-" and the memory total: the model may hold
    // dashes itself, so the memory follows the last one, or the one before a
    // negative total ("model--1").
    const char* dash = strrchr(key, '-');
    // For "m--1" strrchr stops at the sign, and the step back makes the model "m" and the total
    // "-1". The dash > key test keeps the look-behind inside the text.
    if (dash != nullptr && dash > key && dash[-1] == '-') {
        --dash;
    }
    // If a GPU is listed again the first model stays, while the total is taken from the latest
    // key.
    if (b->model == nullptr) {
        b->model = dash != nullptr ? strndup(key, static_cast<size_t>(dash - key)) : strdup(key);
        if (b->model == nullptr) {
            return false;
        }
    }
    return leadingDecimal(dash != nullptr ? dash + 1 : nullptr, &b->mtotal);
}

bool setFactor(const char* key, gpuData* gpu) {
    gpuBasicData* b = basicOf(gpu, "decodeGPUFactorString");
    if (b == nullptr) {
        return false;
    }
    // "2.5" gives major 2 and minor 5. Without a dot the null pointer makes the minor 0.
    const char* dot = strchr(key, '.');
    return leadingDecimal(key, &b->major_factor) &&
           leadingDecimal(dot != nullptr ? dot + 1 : nullptr, &b->minor_factor);
}

bool setSocket(const char* key, gpuData* gpu) {
    gpuBasicData* b = basicOf(gpu, "decodeGPUSocketString");
    if (b == nullptr) {
        return false;
    }
    // A socket that is already set is kept, so past this point only a failed strdup makes the call
    // fail.
    if (b->socketid == nullptr) {
        b->socketid = strdup(key);
    }
    return b->socketid != nullptr;
}

// The record of "id@host index"; null (the parse fails) when GPU_ALLOC does
// not hold that GPU for that host.
gpuData* recordOf(recordTable* table, const std::string& id, const std::string& host) {
    auto found = table->find(id + "@" + host);
    return found != table->end() ? found->second : nullptr;
}

// The hosts of one key's content ("0[0,1]1[2]"), those the filter selects.
bool decodeHostLists(char* content, int selected, recordTable* table, const char* key,
                     attributeSetter setter) {
    segments hosts;
    if (hosts.split(content, 2) < 0) {
        return false;
    }
    for (int h = 0; h < hosts.count; ++h) {
        std::string index = hosts.prefixes[h] != nullptr ? hosts.prefixes[h] : "";
        // selected is a host position, or -1 for all hosts. The comparison is between texts, so an
        // index has to be written the way to_string writes it.
        if (selected >= 0 && index != std::to_string(selected)) {
            continue;
        }
        segments ids;
        if (ids.split(hosts.contents[h], 3) < 0) {
            return false;
        }
        for (int i = 0; i < ids.count; ++i) {
            gpuData* gpu = recordOf(table, ids.contents[i], index);
            if (gpu == nullptr || !setter(key, gpu)) {
                return false;
            }
        }
    }
    return true;
}

bool decodeAttribute(const char* text, int selected, recordTable* table, attributeSetter setter) {
    segments keys;
    // An absent text is no error, since a slot stays null when no GPU had that attribute.
    if (text == nullptr) {
        return true;
    }
    if (keys.split(text, 1) < 0) {
        return false;
    }
    for (int k = 0; k < keys.count; ++k) {
        // This must follow the split: unescaped any earlier, a brace inside a name would be taken
        // for a delimiter.
        unescapeAllocText(keys.prefixes[k]);
        const char* key = keys.prefixes[k] != nullptr ? keys.prefixes[k] : "";
        if (!decodeHostLists(keys.contents[k], selected, table, key, setter)) {
            return false;
        }
    }
    return true;
}

bool setNvlink(gpuData* gpu, const char* bits) {
    gpuBasicData* b = basicOf(gpu, "decodeGPUNVLinkString");
    if (b == nullptr) {
        return false;
    }
    // The mask is made once per GPU. A repeated entry is accepted and changes nothing.
    if (b->nvbits.num_seg > 0) {
        return true;
    }
    size_t length = strlen(bits);
    if (length > kMaxNvlinkBits) {
        return false;
    }
    // Rounded up to 32-bit words: 32 characters need 1 word, 33 need 2. Empty bits still get one
    // word, so that num_seg marks the GPU as done.
    int words = length == 0 ? 1 : static_cast<int>((length + 31) / 32);
    b->nvbits.mask = static_cast<int*>(calloc(static_cast<size_t>(words), sizeof(int)));
    if (b->nvbits.mask == nullptr) {
        vy_syslog(3, "%s: %s() failed, %s.", "decodeGPUNVLinkString", "calloc", "nvbits.mask");
        return false;
    }
    b->nvbits.num_seg = words;
    for (size_t j = 0; j < length; ++j) {
        if (bits[j] == '1') {
            // Character j becomes bit j % 32 of word j / 32, so character 33 sets bit 1 of word 1.
            // The work is done unsigned because bit 31 is the sign bit of an int.
            unsigned word = static_cast<unsigned>(b->nvbits.mask[j / 32]) | (1u << (j % 32));
            b->nvbits.mask[j / 32] = static_cast<int>(word);
        }
    }
    b->nvbits.ngpus = static_cast<int>(length);
    return true;
}

// Reads texts such as "0[0#01,1#10]". There is no key level as in the other attributes, so the
// first split is already by host.
bool decodeNvlink(const char* text, int selected, recordTable* table) {
    segments hosts;
    if (text == nullptr) {
        return true;
    }
    if (hosts.split(text, 2) < 0) {
        return false;
    }
    for (int h = 0; h < hosts.count; ++h) {
        std::string index = hosts.prefixes[h] != nullptr ? hosts.prefixes[h] : "";
        if (selected >= 0 && index != std::to_string(selected)) {
            continue;
        }
        segments items;
        if (items.split(hosts.contents[h], 3) < 0) {
            return false;
        }
        for (int i = 0; i < items.count; ++i) {
            char* hash = findUnescaped(items.contents[i], '#');
            if (hash == nullptr) {
                continue;  // a GPU without link bits
            }
            *hash = '\0';
            // Cutting the text at the "#" left the id alone in front, so wholeDecimal can insist
            // on digits to the end.
            int id = 0;
            if (!wholeDecimal(items.contents[i], &id)) {
                return false;
            }
            unescapeAllocText(hash + 1);
            gpuData* gpu = recordOf(table, std::to_string(id), index);
            if (gpu == nullptr || !setNvlink(gpu, hash + 1)) {
                return false;
            }
        }
    }
    return true;
}

// Frees a task's records (a record another task holds stays), its slots and pairs.
void freeTaskRecords(gpuTaskData* task) {
    releaseGPURecords_(task->gdata, task->ngpus);
    free(task->gdata);
    task->gdata = nullptr;
    task->ngpus = 0;
    freeGPUKeyVals_(&task->kvs, &task->numkvs);
}

// The first blank-separated word of the text.
std::string firstWord(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return "";
    }
    size_t end = text.find_first_of(" \t", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

// calloc leaves the slots null, which the other routines read as an absent text.
int allocGPUAllocStrings(struct gpuAllocStrings** set, const char* caller) {
    *set = static_cast<gpuAllocStrings*>(calloc(1, sizeof(gpuAllocStrings)));
    if (*set == nullptr) {
        vy_syslog(3, "%s: %s() failed.", caller, "calloc");
        return -1;
    }
    return 0;
}

// Nulls the caller's pointer as well, so a second call, or one for a set that was never made, does
// nothing.
void freeGPUAllocStrings(struct gpuAllocStrings** set) {
    if (set == nullptr || *set == nullptr) {
        return;
    }
    for (char* text : (*set)->str) {
        free(text);
    }
    free(*set);
    *set = nullptr;
}

void dumpGPUAllocStrings(const struct gpuAllocStrings* set) {
    if (set == nullptr) {
        return;
    }
    for (int i = 0; i < GPU_ALLOC_SLOTS; ++i) {
        vy_syslog(9, "[%s: %s]", gpuAllocHeader[i], set->str[i] != nullptr ? set->str[i] : "-");
    }
}

// Splits text in place into prefixes and contents. Kind 1 takes "a{x}b{y}", kind 2 "0[x]1[y]" and
// kind 3 "0:x,y". Opening and closing characters are overwritten with terminators and the arrays
// point into text, so it must be writable and outlive them. The caller frees the arrays. A segment
// without an opening character has a null prefix.
int parseGPUAllocSegment(char* text, char*** prefixes, char*** contents, int* count, int kind) {
    static const char kOpen[] = {'{', '[', ':'};
    static const char kClose[] = {'}', ']', ','};
    if (kind < 1 || kind > 3) {
        return -1;
    }
    const char open = kOpen[kind - 1];
    const char close = kClose[kind - 1];
    *count = 0;
    if (text == nullptr) {
        return 0;
    }
    int wanted = 0;
    const char* afterLast = text;
    // The segments are counted before anything is allocated, one for each unescaped closing
    // character: "a{x}b{y}" gives 2.
    for (char* p = findUnescaped(text, close); p != nullptr; p = findUnescaped(p + 1, close)) {
        ++wanted;
        afterLast = p + 1;
    }
    // Text after the last closing character is a segment too. "0:1,2" has one comma and a tail,
    // which makes 2, and "512" alone is one content without a prefix.
    if (*afterLast != '\0') {
        ++wanted;
    }
    // Nothing to split is a success with a count of 0. Arrays from an earlier call are then left
    // as they were.
    if (wanted == 0) {
        return 0;
    }
    // Arrays of an earlier split are released here, so on entry both pointers must be null or come
    // from such a call.
    free(*prefixes);
    free(*contents);
    *prefixes = static_cast<char**>(calloc(static_cast<size_t>(wanted), sizeof(char*)));
    *contents = static_cast<char**>(calloc(static_cast<size_t>(wanted), sizeof(char*)));
    if (*prefixes == nullptr || *contents == nullptr) {
        vy_syslog(3, "%s: %s() failed, %s.", "parseGPUAllocSegment", "calloc",
                  *prefixes == nullptr ? "prefix" : "content");
        free(*prefixes);
        free(*contents);
        *prefixes = *contents = nullptr;
        return -1;
    }
    int made = 0;
    char* p = text;
    while (*p != '\0' && made < wanted) {
        char* end = findUnescaped(p, close);
        // The opening character counts only within this segment: "1,2:3"
        // is two items, not one with a prefix.
        char* start = findUnescaped(p, open);
        if (start != nullptr && (end == nullptr || start < end)) {
            *start = '\0';
            (*prefixes)[made] = p;
            p = start + 1;
        }
        // The content may be empty, as for "[]", and still counts as a segment.
        if (end != nullptr) {
            *end = '\0';
            (*contents)[made++] = p;
            p = end + 1;
        } else if (*p != '\0' || (kind == 3 && (*prefixes)[made] != nullptr)) {
            // The last segment; an item may be a prefix alone: the "0:" of a
            // task that holds no GPU.
            (*contents)[made++] = p;
            break;
        } else {
            break;
        }
    }
    // Fewer segments were made than counted, as for "a{", where nothing follows the open brace.
    // The arrays are dropped so that the caller sees no half result.
    if (made != wanted) {
        free(*prefixes);
        free(*contents);
        *prefixes = *contents = nullptr;
        return -1;
    }
    *count = made;
    return 0;
}

// Appends text to a growing buffer. The first call allocates *size bytes, and later ones find the
// end with strlen, so the buffer must stay terminated. After a failure what *buffer holds is still
// the caller's to free.
int addGPUPersistAllocString(char** buffer, int* size, const char* text, int length,
                             const char* caller) {
    static const char* const kRoutine = "addGPUPersistAllocString";
    if (buffer == nullptr || size == nullptr || text == nullptr || length < 0 || *size <= 0) {
        return -1;
    }
    if (*buffer == nullptr) {
        *buffer = static_cast<char*>(calloc(static_cast<size_t>(*size), 1));
        if (*buffer == nullptr) {
            vy_syslog(3, "%s: %s() failed, %s.", kRoutine, "calloc", caller);
            return -1;
        }
    }
    size_t used = strlen(*buffer);
    size_t needed = used + static_cast<size_t>(length);
    // Equality also grows the buffer, because the terminator needs a byte. With size 512, 500
    // bytes used and 20 to add, needed is 520 and the new size 1032.
    if (needed >= static_cast<size_t>(*size)) {
        size_t grown = needed + 512;
        // The size is handed back as an int, so a larger buffer could not be recorded.
        if (grown > INT_MAX) {
            return -1;
        }
        // Taken into a separate pointer: if realloc fails, the old block is still valid and
        // *buffer still reaches it.
        char* bigger = static_cast<char*>(realloc(*buffer, grown));
        if (bigger == nullptr) {
            vy_syslog(3, "%s: %s() failed, %s.", kRoutine, "realloc", caller);
            return -1;
        }
        *buffer = bigger;
        *size = static_cast<int>(grown);
    }
    memcpy(*buffer + used, text, static_cast<size_t>(length));
    (*buffer)[needed] = '\0';
    return 0;
}

// Writes the texts of a job. Each host becomes one segment such as "h{512[0:0,1][1:1]}", and its
// index in hData is the number that the attribute texts use. Mode 2 adds the attributes; any other
// mode fills GPU_ALLOC alone. On success the caller owns *result.
int generateGPUPersistAllocString(struct gpuAllocStrings** result, const struct gpuJobData* data,
                                  int mode, const char* cluster) {
    if (result == nullptr || data == nullptr) {
        return -1;
    }
    *result = nullptr;
    gpuAllocStrings* set = nullptr;
    if (allocGPUAllocStrings(&set, "generateGPUPersistAllocString") < 0) {
        return -1;
    }
    attributeTables tables;
    std::set<std::string> seen;
    int size = 512;
    char* alloc = nullptr;
    bool ok = true;
    for (int h = 0; ok && data->hData != nullptr && h < data->num_hosts; ++h) {
        const gpuJobHostData& host = data->hData[h];
        std::string text = hostHead(host, cluster);
        for (int t = 0; ok && host.tdata != nullptr && t < host.num_task; ++t) {
            const gpuTaskData& task = host.tdata[t];
            text += "[" + std::to_string(task.taskid) + ":";
            for (int g = 0; ok && task.gdata != nullptr && g < task.ngpus; ++g) {
                const gpuData* gpu = task.gdata[g];
                // A null slot cannot be written as an id, so it fails the whole call.
                if (gpu == nullptr) {
                    ok = false;
                    break;
                }
                text += (g > 0 ? "," : "") + std::to_string(gpu->id);
                // A GPU that several tasks of a host share gets its attributes filed once. The
                // keys have the same "id@host index" form as the parser's table.
                if (mode == 2 &&
                    seen.insert(std::to_string(gpu->id) + "@" + std::to_string(h)).second) {
                    // Mode 2 needs the basic data: a GPU without it makes the call fail instead of
                    // being written without attributes.
                    ok = gpu->bdata != nullptr && saveAttributes(&tables, gpu, data->num_hosts, h);
                }
            }
            text += "]";
        }
        text += "}";
        ok = ok && appendText(&alloc, &size, text) == 0;
    }
    // Handed to the set even after a failure, so that freeGPUAllocStrings releases it with the
    // rest.
    set->str[GPU_ALLOC_SLOT] = alloc;
    if (ok && mode == 2) {
        ok =
            generateGPUAllocStringFromTab(tables.models, true, &set->str[GPU_MODELS_SLOT]) == 0 &&
            generateGPUAllocStringFromTab(tables.factors, true, &set->str[GPU_FACTORS_SLOT]) == 0 &&
            generateGPUAllocStringFromTab(tables.sockets, true, &set->str[GPU_SOCKETS_SLOT]) == 0 &&
            generateGPUAllocStringFromTab(tables.nvlink, false, &set->str[GPU_NVLINK_SLOT]) == 0;
    }
    if (!ok) {
        freeGPUAllocStrings(&set);
        return -1;
    }
    *result = set;
    return 0;
}

// Fills data from the texts: hosts, tasks and records from GPU_ALLOC, then the attributes onto
// those records. A host name limits the result to that host; null takes all of them. data should
// come in empty, because hData is overwritten without being freed. A failure while decoding
// empties it again but leaves the struct to the caller.
int parseGPUPersistAllocString(const struct gpuAllocStrings* set, struct gpuJobData* data,
                               const char* host) {
    static const char* const kRoutine = "parseGPUPersistAllocString";
    if (set == nullptr || data == nullptr || set->str[GPU_ALLOC_SLOT] == nullptr) {
        return -1;
    }
    if ((logclass & LC_TRACE) && gpuTrace()) {
        vy_syslog(7, "%s: Entering ...", kRoutine);
    }
    dumpGPUAllocStrings(set);
    recordTable table;
    segments hosts;
    if (hosts.split(set->str[GPU_ALLOC_SLOT], 1) < 0) {
        return -1;
    }
    // With a filter one entry is made even if no host matches. It then stays zeroed, with a null
    // name.
    int entries = host != nullptr ? 1 : hosts.count;
    if (entries > 0) {
        data->hData = static_cast<gpuJobHostData*>(
            calloc(static_cast<size_t>(entries), sizeof(gpuJobHostData)));
        if (data->hData == nullptr) {
            vy_syslog(3, "%s: %s() failed, %s.", "decodeGPUAllocString", "calloc", "hData");
            return -1;
        }
    }
    // Set before the decoding, so that freeGpuJobData reaches the entries after a failure.
    data->num_hosts = entries;
    int selected = -1;
    int next = 0;
    bool ok = true;
    for (int p = 0; ok && p < hosts.count; ++p) {
        // Unescaped before the comparison below, because the filter is a plain name.
        unescapeAllocText(hosts.prefixes[p]);
        const char* name = hosts.prefixes[p];
        if (name == nullptr || *name == '\0') {
            ok = false;
            break;
        }
        if (host != nullptr && strcmp(host, name) != 0) {
            continue;
        }
        // Under a filter p and next differ: a match at the third host is stored in entry 0 but
        // keeps position 2 in the record keys, as the attribute texts count it.
        ok = decodeHost(hosts.prefixes[p], hosts.contents[p], p, &data->hData[next++], &table);
        if (host != nullptr) {
            selected = p;
            break;
        }
    }
    // With a filter that matched no host every host's list is looked at:
    // an attribute naming any GPU fails the parse, as no record exists.
    int filter = selected;
    // The attributes have to come after GPU_ALLOC, since each setter works on a record that is
    // already in the table. The table ends with this call, and the tasks keep the records.
    ok = ok && decodeAttribute(set->str[GPU_MODELS_SLOT], filter, &table, setModel) &&
         decodeAttribute(set->str[GPU_FACTORS_SLOT], filter, &table, setFactor) &&
         decodeAttribute(set->str[GPU_SOCKETS_SLOT], filter, &table, setSocket) &&
         decodeNvlink(set->str[GPU_NVLINK_SLOT], filter, &table);
    if (!ok) {
        freeGpuJobData(data);
        return -1;
    }
    return 0;
}

// Joins the texts that are present as NAME="text" with nothing between them. Quotes inside names
// were escaped when the texts were made, so a bare quote ends a value. The caller frees the
// result.
char* encodeGPULogMessage(const struct gpuAllocStrings* set) {
    if (set == nullptr) {
        return nullptr;
    }
    std::string message;
    for (int i = 0; i < GPU_ALLOC_SLOTS; ++i) {
        if (set->str[i] != nullptr) {
            message += std::string(gpuAllocHeader[i]) + "=\"" + set->str[i] + "\"";
        }
    }
    return strdup(message.c_str());
}

// Reverses encodeGPULogMessage. An unknown name or a value without a closing quote fails the whole
// message. The texts keep their escapes, which parseGPUPersistAllocString still needs for
// splitting.
int decodeGPULogMessage(struct gpuAllocStrings** result, const char* message) {
    static const char* const kRoutine = "decodeGPULogMessage";
    if (result == nullptr) {
        return -1;
    }
    *result = nullptr;
    if (message == nullptr || *message == '\0') {
        return -1;
    }
    gpuAllocStrings* set = nullptr;
    if (allocGPUAllocStrings(&set, kRoutine) < 0) {
        return -1;
    }
    const char* p = message;
    for (;;) {
        const char* eq = strchr(p, '=');
        // A message without any "=" gives an empty set and success. parseGPUPersistAllocString
        // then refuses that set for lack of a GPU_ALLOC text.
        if (eq == nullptr) {
            break;
        }
        // Whatever stands between the last closing quote and the "=" is the name, so even a blank
        // between two entries makes it unknown.
        std::string name(p, static_cast<size_t>(eq - p));
        int slot = -1;
        for (int i = 0; i < GPU_ALLOC_SLOTS; ++i) {
            slot = name == gpuAllocHeader[i] ? i : slot;
        }
        if (slot < 0) {
            if (gpuTrace()) {
                vy_syslog(7, "%s: GPU allocation message <%s> format error", kRoutine,
                          name.c_str());
            }
            freeGPUAllocStrings(&set);
            return -1;
        }
        // The value's opening quote; a message that ends at the "=" has none.
        const char* value = eq[1] != '\0' ? eq + 2 : nullptr;
        const char* end = nullptr;
        for (const char* q = value; q != nullptr && *q != '\0'; ++q) {
            // An escaped quote belongs to the value: the pair is skipped, and only a bare quote
            // sets end.
            if (*q == '\\' && isAllocSpecial(q[1])) {
                ++q;
            } else if (*q == '"') {
                end = q;
                break;
            }
        }
        if (end == nullptr) {
            if (gpuTrace()) {
                vy_syslog(7, "%s: fail to get the end of allocation string <%s>", kRoutine, eq + 1);
            }
            freeGPUAllocStrings(&set);
            return -1;
        }
        char* copy = strndup(value, static_cast<size_t>(end - value));
        if (copy == nullptr) {
            freeGPUAllocStrings(&set);
            return -1;
        }
        // A name given twice keeps its last text, and the earlier one is freed here.
        free(set->str[slot]);
        set->str[slot] = copy;
        p = end + 1;
    }
    *result = set;
    return 0;
}

// Hands back two things that the caller frees: the message and, in *result, the set. A null return
// can still leave a set behind when only the message could not be made, so the set has to be freed
// in that case too.
char* convertGPUAlloc2Msg(struct gpuAllocStrings** result, const struct gpuJobData* data,
                          const char* jobIdText, const char* cluster) {
    if (result == nullptr) {
        return nullptr;
    }
    *result = nullptr;
    if (data == nullptr || data->num_hosts <= 0) {
        return nullptr;
    }
    if (generateGPUPersistAllocString(result, data, 2, cluster) < 0) {
        if (gpuTrace()) {
            vy_syslog(7, "%s: Generate GPU ALLOC IDs string failure for job <%s>",
                      "convertGPUAlloc2Msg", jobIdText != nullptr ? jobIdText : "");
        }
        freeGPUAllocStrings(result);
        return nullptr;
    }
    dumpGPUAllocStrings(*result);
    return encodeGPULogMessage(*result);
}

// Stores the allocation message under JOB_GPU_ALLOC in the first usage entry, and makes that entry
// for host if there is none. An existing first entry is used whatever its host name is. Null count
// or lists return 0 with nothing done.
int fillGPUAllocForPersistence(const char* host, int* count, struct GPURusage** lists,
                               const struct gpuJobData* data, const char* jobIdText) {
    if (count == nullptr || lists == nullptr) {
        return 0;
    }
    gpuAllocStrings* set = nullptr;
    char* message = convertGPUAlloc2Msg(&set, data, jobIdText, nullptr);
    if (message == nullptr) {
        freeGPUAllocStrings(&set);
        return -1;
    }
    bool made = false;
    if (*count <= 0 || *lists == nullptr) {
        *lists = static_cast<GPURusage*>(calloc(1, sizeof(GPURusage)));
        if (*lists == nullptr || ((*lists)->hostname = putstr_(host)) == nullptr) {
            free(*lists);
            *lists = nullptr;
            *count = 0;
            free(message);
            freeGPUAllocStrings(&set);
            return -1;
        }
        *count = 1;
        made = true;
    }
    int rc = appendKeyValuePair(&(*lists)[0].kvs, &(*lists)[0].numkvs, "JOB_GPU_ALLOC", message);
    if (rc < 0) {
        if (gpuTrace()) {
            vy_syslog(7, "%s: Fail to add GPU allocation to key/val pair for job <%s>",
                      "fillGPUAllocForPersistence", jobIdText != nullptr ? jobIdText : "");
        }
        // Only an entry made here is taken back; lists that the caller brought stay.
        if (made) {
            freeNamedPairLists(count, lists);
        }
    }
    free(message);
    freeGPUAllocStrings(&set);
    return rc;
}

// Replaces *gpuData with the allocation in message. The new data is built apart and swapped in at
// the end, so after a failure the caller still has the old one. A null message is a success and
// changes nothing.
int fillJobGpuAllocFromEventMsg(const char* message, int64_t jobId, struct gpuJobData** gpuData) {
    static const char* const kRoutine = "fillJobGpuAllocFromEventMsg";
    if (message == nullptr) {
        return 0;
    }
    if (gpuData == nullptr) {
        return -1;
    }
    gpuAllocStrings* set = nullptr;
    if (decodeGPULogMessage(&set, message) < 0) {
        if (gpuTrace()) {
            vy_syslog(7, "%s: fail to decode the GPU allocation message for job <%s>", kRoutine,
                      jobId2Str(jobId));
        }
        return -1;
    }
    auto* fresh = static_cast<gpuJobData*>(calloc(1, sizeof(gpuJobData)));
    if (fresh == nullptr || parseGPUPersistAllocString(set, fresh, nullptr) < 0) {
        if (gpuTrace()) {
            vy_syslog(7, "%s: fail to parse the GPU allocation strings for job <%s>", kRoutine,
                      jobId2Str(jobId));
        }
        // A failed parse leaves no hosts in fresh, so only the struct itself remains to be freed.
        free(fresh);
        freeGPUAllocStrings(&set);
        return -1;
    }
    if (*gpuData != nullptr) {
        freeGpuJobData(*gpuData);
        free(*gpuData);
    }
    *gpuData = fresh;
    freeGPUAllocStrings(&set);
    return 0;
}

// Parses the first JOB_GPU_ALLOC pair and does not try later ones. Returns 0 when that worked or
// when there is no usage record, -1 when the parse failed and -2 when the key is missing, so that
// a caller can tell the last two apart.
int parsePersistenceLogToGPUAlloc(const struct GPURusage* usage, int64_t jobId,
                                  struct gpuJobData** gpuData) {
    static const char* const kRoutine = "parsePersistenceLogToGPUAlloc";
    if (usage == nullptr) {
        return 0;
    }
    for (int i = 0; usage->kvs != nullptr && i < usage->numkvs; ++i) {
        if (usage->kvs[i].key == nullptr || strcmp(usage->kvs[i].key, "JOB_GPU_ALLOC") != 0) {
            continue;
        }
        if (fillJobGpuAllocFromEventMsg(usage->kvs[i].value, jobId, gpuData) < 0) {
            if (gpuTrace()) {
                vy_syslog(7, "%s: fillJobGpuAllocFromEventMsg() failed ", kRoutine);
            }
            return -1;
        }
        return 0;
    }
    if (gpuTrace()) {
        vy_syslog(7, "%s: Not find JOB_GPU_ALLOC in gpuRusage kvs for job <%s>", kRoutine,
                  jobId2Str(jobId));
    }
    return -2;
}

// Counts ref afresh and joins no records. The first slot with a given id and host name sets it to
// 1 and each further slot adds 1, so a GPU held by three tasks ends at 3 whatever ref held before.
// The count relies on those slots pointing to one record, as hostFromReply arranges.
int mergeGpuData4Job(struct gpuJobData* data) {
    if (data == nullptr) {
        if (gpuTrace()) {
            vy_syslog(10, "%s: gjdata is NULL. ", "mergeGpuData4Job");
        }
        return -1;
    }
    std::set<std::string> entered;
    for (int h = 0; data->hData != nullptr && h < data->num_hosts; ++h) {
        gpuJobHostData& host = data->hData[h];
        std::string name = host.hostname != nullptr ? host.hostname : "";
        for (int t = 0; host.tdata != nullptr && t < host.num_task; ++t) {
            gpuTaskData& task = host.tdata[t];
            for (int g = 0; task.gdata != nullptr && g < task.ngpus; ++g) {
                gpuData* gpu = task.gdata[g];
                if (gpu == nullptr) {
                    continue;
                }
                if (entered.insert(std::to_string(gpu->id) + "@" + name).second) {
                    gpu->ref = 1;
                } else {
                    ++gpu->ref;
                }
            }
        }
    }
    return 0;
}

namespace {

// The pairs of a reply's record as library pairs: the same two texts.
std::vector<keyVal> asKeyVals(const KVPair* pairs, int count) {
    std::vector<keyVal> out;
    for (int i = 0; pairs != nullptr && i < count; ++i) {
        out.push_back({pairs[i].key, pairs[i].val});
    }
    return out;
}

// A GPU of the reply as a new library record; null when memory runs out.
gpuData* gpuFromReply(const jobGpu& from) {
    // A view of the reply's GPU that borrows its texts and arrays: the copy
    // below makes them the record's own.
    gpuBasicData basic{};
    if (from.bdata != nullptr) {
        const jobGpuBasic& b = *from.bdata;
        basic = {b.model,        b.mtotal,
                 b.major_factor, b.minor_factor,
                 b.avail_mem,    b.rsv_mem,
                 b.socketid,     {b.nvbits_ngpus, b.nvbits_num_seg, b.nvbits_mask}};
    }
    gpuExtData ext{};
    if (from.edata != nullptr) {
        const jobGpuExt& e = *from.edata;
        ext.jexcl = e.jexcl;
        ext.mode = e.mode;
        ext.temp = e.temp;
        ext.ecc = e.ecc;
        ext.pstate = e.pstate;
        ext.ut = e.ut;
        ext.mut = e.mut;
        // The reply's texts fill their fields without a terminator.
        memcpy(ext.status, e.status, sizeof e.status);
        memcpy(ext.error, e.error, sizeof e.error);
        ext.numRUN = e.numRUN;
        ext.runJobIDs = e.runJobIDs;
        ext.numSUSP = e.numSUSP;
        ext.suspJobIDs = e.suspJobIDs;
        ext.numPEND = e.numPEND;
        ext.pendJobIDs = e.pendJobIDs;
    }
    // The view below points into this vector and into basic and ext, so all three have to live
    // until copyGPUData returns.
    std::vector<keyVal> pairs = asKeyVals(from.kvs, from.numkvs);
    gpuData view{};
    view.id = from.id;
    view.bdata = from.bdata != nullptr ? &basic : nullptr;
    view.edata = from.edata != nullptr ? &ext : nullptr;
    view.numkvs = static_cast<int>(pairs.size());
    view.kvs = pairs.empty() ? nullptr : pairs.data();
    auto* gpu = static_cast<gpuData*>(calloc(1, sizeof(gpuData)));
    if (gpu == nullptr || copyGPUData(gpu, &view) < 0) {
        free(gpu);
        return nullptr;
    }
    return gpu;
}

// Copies a host of the reply into library form. A false return can leave it partly filled;
// num_task and numkvs are set only after their arrays exist, so the caller can release it as it
// stands.
bool hostFromReply(gpuJobHostData& to, const jobGpuHost& from) {
    to.hostname = putstr_(from.hostname);
    to.flag = from.flag;
    to.ngpus = from.ngpus;
    to.memrsv = from.memrsv;
    std::vector<keyVal> pairs = asKeyVals(from.kvs, from.numkvs);
    if (to.hostname == nullptr || copyGPUKeyVals_(&to.kvs, pairs.empty() ? nullptr : pairs.data(),
                                                  static_cast<int>(pairs.size())) < 0) {
        return false;
    }
    to.numkvs = to.kvs != nullptr ? static_cast<int>(pairs.size()) : 0;
    // A host without tasks is complete with its name and pairs.
    if (from.tdata == nullptr || from.num_task <= 0) {
        return true;
    }
    to.tdata =
        static_cast<gpuTaskData*>(calloc(static_cast<size_t>(from.num_task), sizeof(gpuTaskData)));
    if (to.tdata == nullptr) {
        return false;
    }
    to.num_task = from.num_task;
    // The host's GPUs by id: a GPU several tasks hold is one record.
    std::map<int, gpuData*> held;
    for (int t = 0; t < from.num_task; ++t) {
        const jobGpuTask& task = from.tdata[t];
        gpuTaskData& into = to.tdata[t];
        into.taskid = task.taskid;
        std::vector<keyVal> taskPairs = asKeyVals(task.kvs, task.numkvs);
        if (copyGPUKeyVals_(&into.kvs, taskPairs.empty() ? nullptr : taskPairs.data(),
                            static_cast<int>(taskPairs.size())) < 0) {
            return false;
        }
        into.numkvs = into.kvs != nullptr ? static_cast<int>(taskPairs.size()) : 0;
        if (task.gdata == nullptr || task.ngpus <= 0) {
            continue;
        }
        into.gdata =
            static_cast<gpuData**>(calloc(static_cast<size_t>(task.ngpus), sizeof(gpuData*)));
        if (into.gdata == nullptr) {
            return false;
        }
        // The slots are null from calloc until they are filled, so a failure midway leaves nulls,
        // which mergeGpuData4Job skips.
        into.ngpus = task.ngpus;
        for (int g = 0; g < task.ngpus; ++g) {
            // The map covers one host, as the same id on another host is another GPU. A repeated
            // id gets the first record, and the reply's further details for it are not looked at.
            auto found = held.find(task.gdata[g].id);
            if (found != held.end()) {
                into.gdata[g] = found->second;
                continue;
            }
            into.gdata[g] = gpuFromReply(task.gdata[g]);
            if (into.gdata[g] == nullptr) {
                return false;
            }
            held[task.gdata[g].id] = into.gdata[g];
        }
    }
    return true;
}

}  // namespace

// dst is overwritten without being freed. A reply without hosts is a success and leaves dst empty.
int gpuJobDataFromReply_(struct gpuJobData* dst, const struct jobGpuAlloc* src) {
    *dst = gpuJobData{};
    if (src == nullptr || src->hData == nullptr || src->num_hosts <= 0) {
        return 0;
    }
    dst->hData = static_cast<gpuJobHostData*>(
        calloc(static_cast<size_t>(src->num_hosts), sizeof(gpuJobHostData)));
    if (dst->hData == nullptr) {
        vy_syslog(3, "%s: %s() failed.", "gpuJobDataFromReply_", "calloc");
        return -1;
    }
    // Set before the loop so that the clean-up covers the whole array; entries not reached yet are
    // still zeroed.
    dst->num_hosts = src->num_hosts;
    for (int h = 0; h < src->num_hosts; ++h) {
        if (!hostFromReply(dst->hData[h], src->hData[h])) {
            vy_syslog(3, "%s: %s() failed.", "gpuJobDataFromReply_", "calloc");
            // Counted first, so that a record two tasks share goes once.
            mergeGpuData4Job(dst);
            freeGpuJobData(dst);
            return -1;
        }
    }
    return 0;
}

// Makes a deep copy over dst without freeing what dst held. A host without a name or without tasks
// is refused before dst is touched. Each slot gets a record of its own, so a GPU that two tasks
// share becomes two records here, unlike in hostFromReply.
int copyGPUJobHostData(struct gpuJobHostData* dst, const struct gpuJobHostData* src) {
    static const char* const kRoutine = "copyGPUJobHostData";
    if (dst == nullptr || src == nullptr || src->hostname == nullptr || src->num_task <= 0 ||
        src->tdata == nullptr) {
        return -1;
    }
    *dst = gpuJobHostData{};
    dst->tdata =
        static_cast<gpuTaskData*>(calloc(static_cast<size_t>(src->num_task), sizeof(gpuTaskData)));
    if (dst->tdata == nullptr) {
        vy_syslog(3, "%s: %s() failed, %s.", kRoutine, "calloc", "dst->tdata");
        return -1;
    }
    dst->num_task = src->num_task;
    dst->hostname = strdup(src->hostname);
    dst->ngpus = src->ngpus;
    dst->memrsv = src->memrsv;
    bool ok = dst->hostname != nullptr;
    for (int t = 0; ok && t < src->num_task; ++t) {
        const gpuTaskData& from = src->tdata[t];
        gpuTaskData& to = dst->tdata[t];
        to.taskid = from.taskid;
        if (from.gdata != nullptr && from.ngpus > 0) {
            to.gdata =
                static_cast<gpuData**>(calloc(static_cast<size_t>(from.ngpus), sizeof(gpuData*)));
            if (to.gdata == nullptr) {
                vy_syslog(3, "%s: %s() failed, %s.", kRoutine, "calloc", "gdata");
                ok = false;
                break;
            }
            to.ngpus = from.ngpus;
            for (int g = 0; ok && g < from.ngpus; ++g) {
                // An empty slot stays empty in the copy, so the slot numbers match the source.
                if (from.gdata[g] == nullptr) {
                    continue;
                }
                to.gdata[g] = static_cast<gpuData*>(calloc(1, sizeof(gpuData)));
                if (to.gdata[g] == nullptr) {
                    vy_syslog(3, "%s: %s() failed, %s.", kRoutine, "calloc", "gdata[j]");
                    ok = false;
                } else if (copyGPUData(to.gdata[g], from.gdata[g]) < 0) {
                    ok = false;
                }
            }
        }
        ok = ok && copyGPUKeyVals_(&to.kvs, from.kvs, from.numkvs) == 0;
        // The count follows the pointer, so a copy that holds no pairs does not claim any.
        to.numkvs = to.kvs != nullptr ? from.numkvs : 0;
    }
    ok = ok && copyGPUKeyVals_(&dst->kvs, src->kvs, src->numkvs) == 0;
    dst->numkvs = dst->kvs != nullptr ? src->numkvs : 0;
    if (!ok) {
        freeGPUJobHostData(dst);
        return -1;
    }
    return 0;
}

// Copies all hosts or none: they are built in a separate array, and dst is written only at the
// end. What dst held before is not released. One host that copyGPUJobHostData refuses makes the
// whole copy fail.
int copyGPUJobData(struct gpuJobData* dst, const struct gpuJobData* src) {
    if (dst == nullptr || src == nullptr || src->num_hosts <= 0 || src->hData == nullptr) {
        return -1;
    }
    auto* hosts = static_cast<gpuJobHostData*>(
        calloc(static_cast<size_t>(src->num_hosts), sizeof(gpuJobHostData)));
    if (hosts == nullptr) {
        vy_syslog(3, "%s: %s() failed, %s.", "copyGPUJobData", "calloc", "hData");
        return -1;
    }
    for (int h = 0; h < src->num_hosts; ++h) {
        if (copyGPUJobHostData(&hosts[h], &src->hData[h]) < 0) {
            // The hosts before h are released here; host h was already cleaned up by the call that
            // failed.
            for (int done = 0; done < h; ++done) {
                freeGPUJobHostData(&hosts[done]);
            }
            free(hosts);
            return -1;
        }
    }
    dst->hData = hosts;
    dst->num_hosts = src->num_hosts;
    return 0;
}

// Empties the host but does not free the struct, which may sit inside an array. Pointers and
// counts are reset, so a second call finds nothing to release.
void freeGPUJobHostData(struct gpuJobHostData* host) {
    if (host == nullptr) {
        return;
    }
    for (int t = 0; host->tdata != nullptr && t < host->num_task; ++t) {
        freeTaskRecords(&host->tdata[t]);
    }
    free(host->tdata);
    host->tdata = nullptr;
    free(host->hostname);
    host->hostname = nullptr;
    freeGPUKeyVals_(&host->kvs, &host->numkvs);
    host->num_task = 0;
    host->ngpus = 0;
    host->memrsv = 0;
}

// Frees the hosts and their array, not data itself; fillJobGpuAllocFromEventMsg frees the struct
// in a step of its own.
void freeGpuJobData(struct gpuJobData* data) {
    if (data == nullptr) {
        return;
    }
    for (int h = 0; data->hData != nullptr && h < data->num_hosts; ++h) {
        freeGPUJobHostData(&data->hData[h]);
    }
    free(data->hData);
    data->hData = nullptr;
    data->num_hosts = 0;
}

void dumpGPUJobHostData(const struct gpuJobHostData* host) {
    static const char* const kRoutine = "dumpGPUJobHostData";
    if (host == nullptr) {
        return;
    }
    vy_syslog(9, "%s: [Host: %s, %d GPUs, %d Tasks, %d KB memrsv]", kRoutine,
              host->hostname != nullptr ? host->hostname : "", host->ngpus, host->num_task,
              host->memrsv);
    for (int t = 0; host->tdata != nullptr && t < host->num_task; ++t) {
        const gpuTaskData& task = host->tdata[t];
        vy_syslog(9, "%s: \t[Task %d: %d GPUs]", kRoutine, task.taskid, task.ngpus);
        for (int g = 0; task.gdata != nullptr && g < task.ngpus; ++g) {
            dumpGPUData(task.gdata[g]);
        }
    }
}

void dumpGPUJobData(const struct gpuJobData* data, int64_t jobId) {
    static const char* const kRoutine = "dumpGPUJobData";
    if (data == nullptr) {
        vy_syslog(9, "%s: =====Job <%s> GPU ALLOC[NA]=====", kRoutine, jobId2Str(jobId));
        return;
    }
    vy_syslog(9, "%s: =====Job <%s> GPU ALLOC[%d hosts]=====", kRoutine, jobId2Str(jobId),
              data->num_hosts);
    for (int h = 0; data->hData != nullptr && h < data->num_hosts; ++h) {
        dumpGPUJobHostData(&data->hData[h]);
    }
    vy_syslog(9, "%s: =====End of GPU ALLOC=====", kRoutine);
}

// Sets one variable per task: "x[[0:0,1][1:2]]" makes CUDA_VISIBLE_DEVICES0 "0,1" and
// CUDA_VISIBLE_DEVICES1 "2". The first "[" opens the list and groups are looked for after it, so
// "[0:1]" alone sets nothing. -1 means that there was no list; 0 is returned even if no group was
// usable.
int setGPUEnvFromAlloc(const char* text) {
    static const char* const kRoutine = "setGPUEnvFromAlloc";
    if (text == nullptr) {
        return -1;
    }
    const char* list = strchr(text, '[');
    if (list == nullptr) {
        return -1;
    }
    const char* group = nullptr;
    for (const char* p = list + 1; *p != '\0'; ++p) {
        // A further "[" starts the group anew. The list's own closing "]" meets a null group and
        // is passed over.
        if (*p == '[') {
            group = p + 1;
            continue;
        }
        if (*p != ']' || group == nullptr) {
            continue;
        }
        std::string inside(group, static_cast<size_t>(p - group));
        group = nullptr;
        // "task:gpus", digits and then digits and commas, each at most 63
        // characters; a group that is not is passed over.
        size_t colon = inside.find(':');
        if (colon == std::string::npos || colon == 0 || colon > kMaxTaskListField) {
            continue;
        }
        std::string task = inside.substr(0, colon);
        std::string gpus = inside.substr(colon + 1);
        // The GPU list ends at the first character that is neither a digit nor a comma: "0,1 x"
        // gives "0,1".
        size_t gpuChars = gpus.find_first_not_of("0123456789,");
        gpus = gpus.substr(0, gpuChars);
        if (task.find_first_not_of("0123456789") != std::string::npos || gpus.empty() ||
            gpus.size() > kMaxTaskListField) {
            continue;
        }
        std::string name = "CUDA_VISIBLE_DEVICES" + task;
        if (logclass & LC_TRACE) {
            vy_syslog(10, "%s: putEnv(%s, %s)", kRoutine, name.c_str(), gpus.c_str());
        }
        setEnv_(name.c_str(), gpus.c_str());
    }
    return 0;
}

// The first NGPUS_NEW_TASK_LIST pair with a value decides, and its result is returned. -1 also
// means that no such pair was found.
int setGPUEnv4Tasks(const struct keyValue* pairs, int count) {
    static const char* const kRoutine = "setGPUEnv4Tasks";
    if (logclass & LC_TRACE) {
        vy_syslog(10, "%s: Entering...", kRoutine);
    }
    for (int i = 0; pairs != nullptr && i < count; ++i) {
        if (pairs[i].key == nullptr || strcmp(pairs[i].key, "NGPUS_NEW_TASK_LIST") != 0 ||
            pairs[i].value == nullptr) {
            continue;
        }
        std::string value = pairs[i].value;
        if (logclass & LC_TRACE) {
            vy_syslog(9, "%s: taskListEnvStr=%s", kRoutine, value.c_str());
        }
        return setGPUEnvFromAlloc(value.c_str());
    }
    return -1;
}

// Returns 0 when the word is in the list and 1 when it is not or an argument is null. Only the
// first blank-separated word on either side is compared: "a, b c" holds "a" and "b" but not "c".
int notInCommaList(const char* list, const char* word) {
    if (list == nullptr || word == nullptr) {
        return 1;
    }
    std::string wanted = firstWord(word);
    std::string items = list;
    size_t start = 0;
    // The last item has no comma after it: end becomes the size and start then size + 1, which
    // ends the loop.
    while (start <= items.size()) {
        size_t end = items.find(',', start);
        if (end == std::string::npos) {
            end = items.size();
        }
        std::string item = firstWord(items.substr(start, end - start));
        // Empty items are passed over, so a blank word is never found, not even in "a,,b".
        if (!item.empty() && item == wanted) {
            return 0;
        }
        start = end + 1;
    }
    return 1;
}
