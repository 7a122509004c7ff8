#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/hashTable.h"
#include "batchlib/base/timeSource.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/rsv/rsvTable.h"
#include "batchlib/rsv/rsvText.h"

namespace {

// A prefix's last number, and when the prefix was first met: the ids file
// lists prefixes in that order, so it reads back to the same file.
struct IdCounter {
    int last;
    long order;
};

hTable* g_ids = nullptr;
long g_nextOrder = 0;

hTable* idTable() {
    if (g_ids == nullptr) {
        g_ids = static_cast<hTable*>(calloc(1, sizeof(hTable)));
        if (g_ids == nullptr) {
            return nullptr;
        }
        h_initTab(g_ids, 37);
    }
    return g_ids;
}

// The file under a temporary name beside it; renamed over the path by
// commit, removed when dropped unfinished.
class FileWriter {
  public:
    explicit FileWriter(const std::string& path) : path_(path), temp_(path + ".new") {
        int fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            file_ = fdopen(fd, "w");
            if (file_ == nullptr) {
                close(fd);
            }
        }
    }
    ~FileWriter() {
        if (file_ != nullptr) {
            fclose(file_);
            unlink(temp_.c_str());
        }
    }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    FILE* file() { return file_; }
    bool commit() {
        bool ok = fflush(file_) == 0 && fsync(fileno(file_)) == 0;
        ok = fclose(file_) == 0 && ok;
        file_ = nullptr;
        if (!ok || rename(temp_.c_str(), path_.c_str()) != 0) {
            unlink(temp_.c_str());
            return false;
        }
        return true;
    }

  private:
    std::string path_;
    std::string temp_;
    FILE* file_ = nullptr;
};

}  // namespace

void RsvId_set_(const char* prefix, int last) {
    hTable* table = idTable();
    if (table == nullptr || prefix == nullptr) {
        return;
    }
    int isNew = 0;
    hEnt* h = h_addEnt_(table, prefix, &isNew);
    if (h->hData == nullptr) {
        auto* counter = static_cast<IdCounter*>(calloc(1, sizeof(IdCounter)));
        if (counter == nullptr) {
            h_removeEnt_(table, h);
            return;
        }
        counter->order = g_nextOrder++;
        h->hData = counter;
    }
    static_cast<IdCounter*>(h->hData)->last = last;
}

int RsvId_get_(const char* prefix) {
    if (g_ids == nullptr || prefix == nullptr) {
        return -1;
    }
    hEnt* h = h_getEnt_(g_ids, prefix);
    return h != nullptr ? static_cast<IdCounter*>(h->hData)->last : -1;
}

void RsvId_clear_(void) {
    if (g_ids != nullptr) {
        h_freeTabWith_(g_ids, nullptr);
        free(g_ids);
        g_ids = nullptr;
    }
    g_nextOrder = 0;
}

void RsvId_setCur(const char* rsvId) {
    const char* hash = rsvId != nullptr ? strchr(rsvId, '#') : nullptr;
    if (hash == nullptr) {
        return;
    }
    char* end = nullptr;
    long number = strtol(hash + 1, &end, 10);
    if (end == hash + 1 || number < 0 || number > 2147483647L) {
        return;
    }
    std::string prefix(rsvId, static_cast<size_t>(hash - rsvId));
    RsvId_set_(prefix.c_str(), static_cast<int>(number));
}

void RsvTimeTbl_logStat(RsvTimeTbl* table) {
    static const char* const kName = "RsvTimeTbl_logStat";
    if (logclass & (LC_ADVRSV | LC_TRACE)) {
        vy_syslog(LOG_DEBUG, "%s: Entering...", kName);
    }
    if (table == nullptr) {
        return;
    }
    if (getTimeMode() != 0) {
        vy_syslog(LOG_DEBUG, "%s: disable rsv log in VYR estimator", kName);
        return;
    }
    // A table made without files keeps its reservations in memory only.
    if (table->entriesPath == nullptr || *table->entriesPath == '\0') {
        return;
    }
    FileWriter out(table->entriesPath);
    if (out.file() == nullptr) {
        vy_syslog(LOG_ERR, "%s: failed to open %s for writing", kName, table->entriesPath);
        return;
    }
    hWalk walk{};
    for (hEnt* h = h_walkFirst_(table->nameTbl, &walk); h != nullptr; h = h_walkNext_(&walk)) {
        auto* entry = static_cast<RsvEnt*>(h->hData);
        if (strchr(h->keyname, '@') != nullptr) {
            continue;
        }
        char* line = RsvEnt_ToString(entry);
        if (line == nullptr) {
            continue;
        }
        fprintf(out.file(), "%s\n", line);
        fflush(out.file());
        free(line);
    }
    if (!out.commit()) {
        vy_syslog(LOG_ERR, "%s: failed to open %s for writing", kName, table->entriesPath);
        return;
    }
    RsvTimeTbl_logId(table);
}

void RsvTimeTbl_logId(RsvTimeTbl* table) {
    static const char* const kName = "RsvTimeTbl_logId";
    if (table == nullptr || table->idsPath == nullptr || *table->idsPath == '\0') {
        return;
    }
    FileWriter out(table->idsPath);
    if (out.file() == nullptr) {
        vy_syslog(LOG_ERR, "%s: failed to open %s for writing", kName, table->idsPath);
        return;
    }
    std::vector<std::pair<long, hEnt*>> records;
    hWalk walk{};
    for (hEnt* h = h_walkFirst_(g_ids, &walk); h != nullptr; h = h_walkNext_(&walk)) {
        records.emplace_back(static_cast<IdCounter*>(h->hData)->order, h);
    }
    std::sort(records.begin(), records.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    fprintf(out.file(), "%s\n", RSV_ENTRY_VERSION);
    fprintf(out.file(), "%d\n", static_cast<int>(records.size()));
    for (const auto& record : records) {
        fprintf(out.file(), "%s %d \n ", record.second->keyname,
                static_cast<IdCounter*>(record.second->hData)->last);
    }
    if (!out.commit()) {
        vy_syslog(LOG_ERR, "%s: failed to open %s for writing", kName, table->idsPath);
    }
}

void initRsvIdTbl(const char* idsPath) {
    static const char* const kName = "initRsvIdTbl";
    if (idTable() == nullptr || idsPath == nullptr) {
        return;
    }
    FILE* in = fopen(idsPath, "re");
    if (in == nullptr) {
        if (errno == ENOENT) {
            vy_syslog(LOG_INFO,
                      "%s: %s file doesn't exist, no advance reservation configuration found for "
                      "now",
                      kName, idsPath);
        } else if (errno == EACCES) {
            vy_syslog(LOG_ERR, "%s: failed to open <%s> for reading: ", kName, idsPath);
        }
        return;
    }
    char line[2048];
    int count = 0;
    if (fgets(line, sizeof(line), in) == nullptr || fgets(line, sizeof(line), in) == nullptr) {
        fclose(in);
        return;
    }
    count = atoi(line);
    for (int i = 0; i < count; ++i) {
        if (fgets(line, sizeof(line), in) == nullptr) {
            break;
        }
        char prefix[2048];
        int number = 0;
        if (sscanf(line, "%2047s %d", prefix, &number) == 2) {
            RsvId_set_(prefix, number);
        } else {
            line[strcspn(line, "\n")] = '\0';
            vy_syslog(LOG_ERR, "%s: failed to convert line %d <%s>, skip the line", kName, i + 2,
                      line);
        }
    }
    fclose(in);
}

void RsvEnt_setActive(RsvTimeTbl* table, RsvEnt* entry) {
    if (entry == nullptr) {
        return;
    }
    entry->state = RSV_STATE_ACTIVE;
    if (entry->activeTime == 0) {
        entry->activeTime = time(nullptr);
        RsvTimeTbl_logStat(table);
    }
}

void RsvEnt_setInactive(RsvTimeTbl* table, RsvEnt* entry) {
    if (entry == nullptr) {
        return;
    }
    entry->state = RSV_STATE_INACTIVE;
    if (entry->activeTime != 0) {
        entry->activeTime = 0;
        RsvTimeTbl_logStat(table);
    }
}
