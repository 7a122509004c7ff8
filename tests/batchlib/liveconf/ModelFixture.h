/*
 * Gives each test a fresh global configuration model and the means to fill it and read it back.
 * SetUp creates the model and registers which section belongs to which object type and file; load
 * then hands text to the listener line by line, and written prints the resulting line list. The
 * remaining helpers look into the same model. Pointers they return belong to it and end with it.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batchlib/liveconf/confListener.h"
#include "batchlib/liveconf/confModel.h"
#include "batchlib/liveconf/persistState.h"
#include "batchlib/support/ResolverHook.h"
#include "support/TempDir.h"

// A model with the object types of the stand-in cluster's files, filled by
// handing a file's lines to the listener as the daemon's reader does.
class ModelFixture : public ::testing::Test {
  public:
    // User and UserGroup share one id because both sections stand in the same file. Tests may use
    // other ids to load more texts.
    enum { USERS = 1, HOSTS = 2, QUEUES = 3, CLUSTER = 4 };

  protected:
    void SetUp() override {
        LiC_Psis_confMappingFile = LiC_createConfMappingFile();
        ASSERT_NE(LiC_Psis_confMappingFile, nullptr);
        addType(0, "User", USERS, "vyq.users");
        addType(1, "UserGroup", USERS, "vyq.users");
        addType(2, "Host", HOSTS, "vyq.hosts");
        addType(3, "HostGroup", HOSTS, "vyq.hosts");
        addType(5, "Queue", QUEUES, "vyq.queues");
        // Types 2 and 14 both name their section Host; the file id tells them apart.
        addType(14, "Host", CLUSTER, "vyr.cluster.wkcluster");
    }
    // These are globals of the library, so whatever one test leaves would reach the next, such as
    // a raised failure flag or a registered naming callback.
    void TearDown() override {
        LiC_destroyConfMappingFile(LiC_Psis_confMappingFile);
        LiC_Psis_confMappingFile = nullptr;
        LiC_finishConfFile(0);
        LiC_setPersistFailFlag(0, nullptr);
        LiC_Psis_getName4LimitV = nullptr;
        LiC_Psis_persistCheckMode = 0;
    }

    // calloc leaves the other fields zero. The table and its two strings are handed over at
    // registration and are not freed here.
    static void addType(int type, const char* section, int fileId, const char* fileName) {
        auto* op = static_cast<LiC_operationTable*>(calloc(1, sizeof(LiC_operationTable)));
        op->objectType = type;
        op->sectionName = strdup(section);
        op->fileId = fileId;
        op->fileName = strdup(fileName);
        ASSERT_EQ(LiC_registerOperationTable(op), 0);
    }

    // The lines of the text, each without its newline, every one in effect
    // unless listed in outOfTime (0-based line numbers).
    static void load(int fileId, const std::string& text, const std::vector<int>& outOfTime = {}) {
        // A second load with the same id adds its lines behind the first, since the list is
        // created only when there is none.
        if (LiC_getLineListReg(fileId) == nullptr) {
            ASSERT_EQ(LiC_registerLineList(fileId, listCreate("fileLineList")), 0);
        }
        size_t start = 0;
        for (int n = 0; start < text.size(); ++n) {
            size_t stop = text.find('\n', start);
            std::string line =
                text.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
            bool active = std::find(outOfTime.begin(), outOfTime.end(), n) == outOfTime.end();
            ASSERT_EQ(LiC_lineListenerFunc(fileId, line.c_str(), active ? 1 : 0), 0) << line;
            // A final newline does not produce an extra empty line: "a\n" gives one line, while
            // "a\n\nb" gives three, the middle one empty. Without a newline at the end the rest of
            // the text is the last line.
            start = stop == std::string::npos ? text.size() : stop + 1;
        }
        // The listener cannot tell which line is the last, so a section still open is only noticed
        // here.
        LiC_finishConfFile(fileId);
    }

    // What the writer of working copies would put into the file.
    static std::string written(int fileId) {
        LiC_lineListReg* reg = LiC_getLineListReg(fileId);
        if (reg == nullptr) {
            return "<no line list>";
        }
        char* buffer = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&buffer, &size);
        // Cleared first, so a test that checks the flag afterwards sees the result of this call
        // alone.
        LiC_Psis_writeFailed = 0;
        listDisplay(reg->lineList, LIST_TRAVERSE_FORWARD, LiC_printLineEntry, out);
        // The stream must be closed before buffer and size are read; until it is flushed or closed
        // they need not show what was written.
        fclose(out);
        std::string text(buffer, size);
        free(buffer);
        return text;
    }

    // Null stands both for a missing key and for an entry without an item.
    static LiC_item* item(const std::string& key) {
        hEnt* ent = h_getEnt_(&LiC_Psis_confMappingFile->itemTable, key.c_str());
        return ent != nullptr ? static_cast<LiC_item*>(ent->hData) : nullptr;
    }

    static std::vector<std::string> itemKeys() {
        std::vector<std::string> keys;
        hWalk walk;
        for (hEnt* e = h_walkFirst_(&LiC_Psis_confMappingFile->itemTable, &walk); e != nullptr;
             e = h_walkNext_(&walk)) {
            keys.push_back(e->keyname);
        }
        // A hash walk has no useful order, so the keys are sorted and can be compared with a fixed
        // list.
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // The sections of a file, in order.
    static std::vector<LiC_section*> sections(int fileId) {
        std::vector<LiC_section*> out;
        vyList* list = LiC_getLineListReg(fileId)->lineList;
        // The list is a ring through its head, so the walk ends when it is back there, and an
        // empty list yields nothing. The file needs a registered list, as no check is made here.
        for (auto* e = reinterpret_cast<LiC_lineEntry*>(list->forw); e != LiC_lineHead_(list);
             e = e->forw) {
            // Only a section line carries a LiC_section in data. An item line carries its key as
            // text there, so the cast must follow this test.
            if (e->lineType == LIC_LINE_SECTION) {
                out.push_back(static_cast<LiC_section*>(e->data));
            }
        }
        return out;
    }

    static std::vector<int> lineTypes(vyList* lines) {
        std::vector<int> out;
        for (auto* e = reinterpret_cast<LiC_lineEntry*>(lines->forw); e != LiC_lineHead_(lines);
             e = e->forw) {
            out.push_back(e->lineType);
        }
        return out;
    }

    static std::vector<int> tokenTypes(vyList* tokens) {
        std::vector<int> out;
        for (LiC_itemInfoEntry* t = LiC_firstToken_(tokens); t != LiC_tokenHead_(tokens);
             t = t->forw) {
            out.push_back(t->type);
        }
        return out;
    }

    static std::string text(vyList* tokens) {
        // The joined text is the caller's to free; null is taken as empty.
        char* joined = LiC_getStringFromItemInfoList(tokens);
        std::string out = joined != nullptr ? joined : "";
        free(joined);
        return out;
    }

    // A configuration file of the stand-in cluster with its markers filled.
    static std::string confFile(const std::string& name) {
        std::string text = readFile(std::string(WK_SOURCE_DIR) + "/conf/" + name);
        for (size_t at; (at = text.find("@WK_HOST@")) != std::string::npos;) {
            // 9 is the length of the marker. The name put in does not contain it, so the search
            // from the start comes to an end.
            text.replace(at, 9, "hostA");
        }
        return text;
    }
    // Host names resolve through the test's own name server, which knows none.
    ResolverHook m_names;

    static std::string fixture(const std::string& name) {
        return readFile(std::string(WK_SOURCE_DIR) + "/tests/fixtures/batchlib/liveconf/" + name);
    }
};
