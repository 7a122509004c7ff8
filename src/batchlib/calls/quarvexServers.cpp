#include "batchlib/calls/quarvexServers.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/wordReader.h"
#include "batchlib/calls/batchInit.h"

int quarvexFd = -1;

namespace {

void freeServer(vyListEntry* entry) {
    free(reinterpret_cast<quarvexInfo*>(entry));
}

}  // namespace

vyList* quarvexServerList_(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    vyList* list = listCreate("quarvexInfo");
    if (list == nullptr) {
        return nullptr;
    }
    std::string copy(text);
    char* cursor = copy.data();
    char* word;
    while ((word = takeNextWord_(&cursor)) != nullptr) {
        char* colon = strchr(word, ':');
        if (colon == nullptr || colon - word > 1024) {
            continue;
        }
        auto* server = static_cast<quarvexInfo*>(calloc(1, sizeof(quarvexInfo)));
        if (server == nullptr) {
            listDestroy(list, freeServer);
            return nullptr;
        }
        memcpy(server->host, word, static_cast<size_t>(colon - word));
        server->port = atoi(colon + 1);
        listInsertEntryAtBack(list, &server->entry);
    }
    return list;
}

void quarvexServerListFree_(vyList* list) {
    if (list != nullptr) {
        listDestroy(list, freeServer);
    }
}

int isQuarvexQueryFunction_(const char* name) {
    const char* functions = vyqParams[VYR_QUERY_ES_FUNCTIONS].paramValue;
    if (functions == nullptr || name == nullptr) {
        return 0;
    }
    std::string copy(functions);
    char* cursor = copy.data();
    char* word;
    while ((word = takeNextWord_(&cursor)) != nullptr) {
        if (strcasecmp(word, name) == 0) {
            return 1;
        }
    }
    return 0;
}
