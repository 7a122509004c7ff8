/*
 * Keeps two process-wide hash tables of tasks, one for the local host and one for commands that
 * may run elsewhere, keyed by task name with the requirement text as the entry's data. The insert,
 * delete, eligibility and local or remote list calls first go through a lazy load, which rebuilds
 * both tables from the task files in a fixed order. Parsing, adding and removing share one way of
 * cutting a text at the separator, so the same name is found whichever path it came by. A loaded
 * state lasts until a new load or a reset, and edits made in memory reach a file only through the
 * writer.
 */
#include "batchlib/comm/taskLists.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/dbcs.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/comm/clusterName.h"
#include "batchlib/comm/limQueries.h"

hTable ltask_table;
hTable rtask_table;

namespace {

bool g_tablesMade = false;
bool g_loaded = false;
// The array last handed out by listTasks_, which owns it and its texts; callers must not free
// either.
char** g_listed = nullptr;

char separator() {
    const char* trs = getenv("VYR_TRS");
    return trs != nullptr && trs[0] != '\0' ? trs[0] : '/';
}

// The name of a task text: the part before the separator.
std::string taskName(const char* text) {
    // With the default separator "sort/mem>10" gives "sort", and a text without a separator is a
    // name as a whole.
    const char* at = dbcsStrchr_(text, separator());
    return at != nullptr ? std::string(text, static_cast<size_t>(at - text)) : std::string(text);
}

void emptyTable(hTable* table) {
    h_freeTabWith_(table, nullptr);
    h_initTab(table, 11);
}

// The first call only sets the tables up. Later calls must empty them first, or tasks from an
// earlier load would survive into the new one.
void makeTables() {
    if (g_tablesMade) {
        emptyTable(&ltask_table);
        emptyTable(&rtask_table);
        return;
    }
    h_initTab(&ltask_table, 11);
    h_initTab(&rtask_table, 11);
    g_tablesMade = true;
}

// The cluster matters only when this call does the loading; once the tables are loaded, another
// cluster name changes nothing. A failed load leaves g_loaded false, so the next call tries the
// files again.
bool ensureLoaded(const char* cluster) {
    return g_loaded || loadTaskLists_(cluster) == 0;
}

// Puts back together what addTask_ took apart, using the separator in force now.
std::string taskText(const hEnt* entry) {
    std::string text = entry->keyname;
    if (entry->hData != nullptr) {
        text += separator();
        text += static_cast<const char*>(entry->hData);
    }
    return text;
}

// A null table gives no texts, which lets writeTaskFile_ take null for a table the caller does not
// have.
std::vector<std::string> sortedTexts(hTable* table) {
    std::vector<std::string> texts;
    if (table == nullptr) {
        return texts;
    }
    hWalk walk;
    for (hEnt* entry = h_walkFirst_(table, &walk); entry != nullptr; entry = h_walkNext_(&walk)) {
        texts.push_back(taskText(entry));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The next item of a line: a word, or in the remote section a quoted text.
bool nextItem(char** cursor, bool remote, std::string* item) {
    // Cleared first so that the caller can tell two kinds of false apart: vyerrno still 0 means
    // the line has no more items, another value means the item could not be read.
    vyerrno = 0;
    char* found = remote ? getDelimitedValue_(cursor, '"', '"') : takeNextWord_(cursor);
    if (found == nullptr) {
        return false;
    }
    *item = found;
    return true;
}

}  // namespace

int addTask_(const char* text, hTable* table) {
    if (text == nullptr || table == nullptr) {
        vyerrno = 3;
        return -1;
    }
    std::string name = taskName(text);
    const char* at = dbcsStrchr_(text, separator());
    // A separator with nothing behind it counts as no requirement: "sort/" and "sort" both store
    // null.
    const char* resReq = at != nullptr && at[1] != '\0' ? at + 1 : nullptr;
    int isNew = 0;
    hEnt* entry = h_addEnt_(table, name.c_str(), &isNew);
    if (entry == nullptr) {
        vyerrno = 23;
        return -1;
    }
    // A name already in the table keeps its entry and gets the new requirement in place of the
    // old. Adding "sort" after "sort/mem>10" therefore drops the requirement.
    free(entry->hData);
    entry->hData = resReq != nullptr ? putstr_(resReq) : nullptr;
    return 0;
}

int removeTask_(const char* text, hTable* table) {
    // Only the name part is looked up, so removing "sort/mem>10" removes "sort" whatever
    // requirement it holds.
    hEnt* entry =
        text != nullptr && table != nullptr ? h_getEnt_(table, taskName(text).c_str()) : nullptr;
    if (entry == nullptr) {
        vyerrno = 3;
        return -1;
    }
    h_removeEnt_(table, entry);
    return 0;
}

int readTaskFile_(const char* path, hTable* localRemovals, hTable* remoteRemovals,
                  hTable* localTable, hTable* remoteTable, int record) {
    FILE* file = path != nullptr ? fopen(path, "re") : nullptr;
    if (file == nullptr) {
        vyerrno = 69;
        return -1;
    }
    // Closes the file on each early exit. A number of 0 keeps the vyerrno that the failing call
    // has already set.
    auto fail = [&](int number) {
        fclose(file);
        if (number != 0) {
            vyerrno = number;
        }
        return -1;
    };
    // Null between sections, else the name of the open one, which the End line must repeat.
    const char* section = nullptr;
    for (char* line = getNextLine_(file, 1); line != nullptr; line = getNextLine_(file, 1)) {
        char* cursor = line;
        if (section == nullptr) {
            char* first = takeNextWord_(&cursor);
            // Copied before the second word is taken, so the first does not depend on what that
            // call does with its buffer. A missing word becomes an empty text, which matches no
            // keyword and ends in error 9.
            std::string keyword = first != nullptr ? first : "";
            char* second = takeNextWord_(&cursor);
            std::string name = second != nullptr ? second : "";
            if (strcasecmp(keyword.c_str(), "Begin") != 0) {
                return fail(9);
            }
            if (strcasecmp(name.c_str(), "LocalTasks") == 0) {
                section = "LocalTasks";
            } else if (strcasecmp(name.c_str(), "RemoteTasks") == 0) {
                section = "RemoteTasks";
            } else {
                return fail(9);
            }
            continue;
        }
        bool remote = strcmp(section, "RemoteTasks") == 0;
        std::string item;
        if (!nextItem(&cursor, remote, &item)) {
            if (vyerrno != 0) {
                return fail(0);  // an unterminated quote
            }
            continue;
        }
        // Compared without regard to case and before any sign is looked at, so a bare "end" closes
        // the section, while "+ End" adds a task of that name.
        if (strcasecmp(item.c_str(), "End") == 0) {
            char* name = takeNextWord_(&cursor);
            if (name == nullptr || strcasecmp(name, section) != 0) {
                return fail(21);
            }
            section = nullptr;
            continue;
        }
        bool removing = false;
        // The sign may stand alone or be joined to the task: "- sort" and "-sort" both remove
        // "sort". A task without a sign is added.
        if (item == "+" || item == "-") {
            removing = item == "-";
            if (!nextItem(&cursor, remote, &item)) {
                // A sign with nothing behind it is error 21; an unreadable item keeps its own
                // number.
                return fail(vyerrno != 0 ? 0 : 21);
            }
        } else if (item[0] == '+' || item[0] == '-') {
            removing = item[0] == '-';
            item.erase(0, 1);
        }
        hTable* table = remote ? remoteTable : localTable;
        if (!removing) {
            if (addTask_(item.c_str(), table) < 0) {
                // Lines handled before a failure stay in the tables, as nothing is rolled back.
                return fail(0);
            }
        } else if (removeTask_(item.c_str(), table) < 0 && record != 0) {
            // A removal that finds no task does not stop the reading. With record set it is kept,
            // so that writeTaskFile_ can write it out again as a "-" line.
            hTable* removals = remote ? remoteRemovals : localRemovals;
            if (removals != nullptr) {
                addTask_(item.c_str(), removals);
            }
        }
    }
    // Taken before fclose. Of the numbers that can be left when the lines run out, 23, the one
    // addTask_ sets when it gets no entry, makes the read fail.
    int number = vyerrno;
    if (section != nullptr) {
        return fail(9);
    }
    fclose(file);
    if (number == 23) {
        return -1;
    }
    return 0;
}

int loadTaskLists_(const char* cluster) {
    makeTables();
    // Lowered before anything can fail, because the tables are already empty at this point and
    // must not pass for loaded.
    g_loaded = false;
    if (initenv_(nullptr, nullptr) < 0) {
        return -1;
    }
    // The order decides the result, since a later file works on what the earlier ones left: "-
    // sort" in the user's file takes out a "sort" added by the cluster's.
    std::vector<std::string> files;
    const char* confDir = genParams_[GP_VYR_CONFDIR].paramValue;
    if (confDir != nullptr) {
        files.push_back(std::string(confDir) + "/vyr.task");
        const char* name = cluster != nullptr ? cluster : vy_getclustername();
        if (name != nullptr) {
            files.push_back(std::string(confDir) + "/vyr.task." + name);
        }
    }
    const char* home = getenv("HOME");
    if (home != nullptr) {
        files.push_back(std::string(home) + "/.vyrtask");
    }
    bool read = false;
    for (const std::string& path : files) {
        // A file that is absent or unreadable is passed over, and one good file is enough for the
        // load to succeed. The null removal tables and record 0 mean that removals without a match
        // are dropped.
        if (access(path.c_str(), R_OK) == 0 &&
            readTaskFile_(path.c_str(), nullptr, nullptr, &ltask_table, &rtask_table, 0) == 0) {
            read = true;
        }
    }
    if (!read) {
        vyerrno = 9;
        return -1;
    }
    g_loaded = true;
    return 0;
}

int insertLocalTask_(const char* text) {
    return ensureLoaded(nullptr) ? addTask_(text, &ltask_table) : -1;
}

int deleteLocalTask_(const char* name) {
    return ensureLoaded(nullptr) ? removeTask_(name, &ltask_table) : -1;
}

int insertRemoteTask_(const char* text) {
    if (!ensureLoaded(nullptr) || text == nullptr) {
        return -1;
    }
    // The requirement is checked before the table is touched, so a refused one leaves an existing
    // task of that name as it was.
    const char* at = dbcsStrchr_(text, separator());
    if (at != nullptr && at[1] != '\0' && checkResReqByLim_(at + 1) < 0) {
        return -1;
    }
    return addTask_(text, &rtask_table);
}

int deleteRemoteTask_(const char* name) {
    return ensureLoaded(nullptr) ? removeTask_(name, &rtask_table) : -1;
}

int taskEligible_(const char* command, char** resReq, const char* cluster, int mode) {
    // Done ahead of the load, so a caller's buffer is empty on the failing paths too.
    if (resReq != nullptr && *resReq != nullptr) {
        (*resReq)[0] = '\0';
    }
    if (!ensureLoaded(cluster)) {
        return 0;
    }
    vyerrno = 0;
    if (command == nullptr) {
        return 0;
    }
    const char* name = command;
    // With "/" as the separator no stored name can hold a slash, so a path is looked up by its
    // last part: "/usr/bin/sort" as "sort". When VYR_TRS is set the command is looked up as given.
    if (getenv("VYR_TRS") == nullptr) {
        const char* slash = dbcsStrrchr_(command, '/');
        name = slash != nullptr ? slash + 1 : command;
    }
    // In mode 2 the local list wins over the remote one; in the other modes it is not consulted.
    if (mode == 2 && h_getEnt_(&ltask_table, name) != nullptr) {
        return 0;
    }
    hEnt* remote = h_getEnt_(&rtask_table, name);
    if (remote != nullptr && remote->hData != nullptr && resReq != nullptr && *resReq == nullptr) {
        *resReq = putstr_(static_cast<const char*>(remote->hData));
    }
    // For a command in neither list, mode 2 answers 1 and another mode 0.
    return remote != nullptr || mode == 2 ? 1 : 0;
}

int taskEligibleDefault_(const char* command, char** resReq, int mode) {
    return taskEligible_(command, resReq, nullptr, mode);
}

char* taskResReq_(const char* command) {
    char* resReq = nullptr;
    // Mode 0 asks for an entry in the remote table. A null answer covers both a command that is
    // not there and a remote task without a requirement.
    if (taskEligible_(command, &resReq, nullptr, 0) == 1) {
        return resReq;
    }
    free(resReq);
    return nullptr;
}

int compareTaskText_(const void* a, const void* b) {
    // qsort passes the addresses of the array's elements, hence the extra level of pointer.
    return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

int listTasks_(char*** out, hTable* table, int sort) {
    // An empty table returns before the old list is freed, and leaves the caller's pointer
    // untouched; callers should go by the count.
    if (table == nullptr || table->numEnts == 0) {
        return 0;
    }
    if (g_listed != nullptr) {
        for (char** text = g_listed; *text != nullptr; ++text) {
            free(*text);
        }
        free(g_listed);
        g_listed = nullptr;
    }
    int count = table->numEnts;
    // The additional zeroed element is the null that ends the list, and the loop that frees an old
    // list depends on it.
    auto** array = static_cast<char**>(calloc(static_cast<size_t>(count + 1), sizeof(char*)));
    if (array == nullptr) {
        return 0;
    }
    int n = 0;
    hWalk walk;
    for (hEnt* entry = h_walkFirst_(table, &walk); entry != nullptr && n < count;
         entry = h_walkNext_(&walk)) {
        array[n] = putstr_(taskText(entry).c_str());
        if (array[n] == nullptr) {
            for (int i = 0; i < n; ++i) {
                free(array[i]);
            }
            free(array);
            return 0;
        }
        ++n;
    }
    if (sort != 0) {
        qsort(array, static_cast<size_t>(n), sizeof(char*), compareTaskText_);
    }
    g_listed = array;
    if (out != nullptr) {
        *out = array;
    }
    return count;
}

int listLocalTasks_(char*** out, int sort) {
    return ensureLoaded(nullptr) ? listTasks_(out, &ltask_table, sort) : -1;
}

int listRemoteTasks_(char*** out, int sort) {
    return ensureLoaded(nullptr) ? listTasks_(out, &rtask_table, sort) : -1;
}

int writeTaskFile_(const char* path, hTable* localRemovals, hTable* remoteRemovals,
                   hTable* localTable, hTable* remoteTable) {
    if (path == nullptr) {
        vyerrno = 69;
        return -1;
    }
    // Within a section the additions come before the removals, so a name present in both tables is
    // gone after the file is read back.
    std::string text = "Begin LocalTasks\n";
    for (const std::string& task : sortedTexts(localTable)) {
        text += "+ " + task + "\n";
    }
    for (const std::string& task : sortedTexts(localRemovals)) {
        text += "- " + task + "\n";
    }
    text += "End LocalTasks\n\nBegin RemoteTasks\n";
    for (const std::string& task : sortedTexts(remoteTable)) {
        // Quoted because a remote requirement may contain blanks and the reader must get it back
        // as one item.
        text += "+ \"" + task + "\"\n";
    }
    for (const std::string& task : sortedTexts(remoteRemovals)) {
        text += "- " + task + "\n";
    }
    text += "End RemoteTasks\n\n";
    // A half-written list never replaces the one that was there.
    std::string temporary = std::string(path) + ".tmp." + std::to_string(getpid());
    FILE* file = fopen(temporary.c_str(), "we");
    if (file == nullptr) {
        vyerrno = 69;
        return -1;
    }
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    // The flush and the sync run even after a short write, and the earlier result is joined in
    // last. The data has to be on disk before the rename makes it the current file.
    ok = fflush(file) == 0 && fsync(fileno(file)) == 0 && ok;
    ok = fclose(file) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path) != 0) {
        unlink(temporary.c_str());
        vyerrno = 69;
        return -1;
    }
    return 0;
}

void resetTaskLists_(void) {
    if (g_tablesMade) {
        h_freeTabWith_(&ltask_table, nullptr);
        h_freeTabWith_(&rtask_table, nullptr);
    }
    g_tablesMade = false;
    g_loaded = false;
}
