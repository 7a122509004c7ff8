#include "batchlib/calls/quarvexServers.h"

#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/wordReader.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/comm/chanTable.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/comm/sockAddr.h"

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

int connectQuarvexServer_(const char* host, int port) {
    if (host == nullptr) {
        return -1;
    }
    struct addrinfo* chain = ns_getAddrinfoByName_(host);
    if (chain == nullptr) {
        return -1;
    }
    struct sockaddr_storage peer {};
    memcpy(&peer, chain->ai_addr, std::min(static_cast<size_t>(chain->ai_addrlen), sizeof peer));
    int family = chain->ai_family;
    freeAddrChain_(chain);
    if (family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&peer)->sin_port = htons(static_cast<uint16_t>(port));
    } else if (family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port = htons(static_cast<uint16_t>(port));
    } else {
        return -1;
    }
    int chan = chanClientSocketExt_(family, SOCK_STREAM, 0, 0);
    if (chan < 0) {
        return -1;
    }
    if (chanConnectExt_(chan, reinterpret_cast<sockaddr*>(&peer), 10) < 0) {
        chanClose_(chan);
        return -1;
    }
    return chan;
}

int connectQuarvex_(char* host, int* port) {
    vyList* list = quarvexServerList_(vyqParams[VYR_QUERY_ES_SERVERS].paramValue);
    if (list == nullptr) {
        return -1;
    }
    int chan = -1;
    for (vyListEntry* e = list->forw; e != reinterpret_cast<vyListEntry*>(list); e = e->forw) {
        auto* server = reinterpret_cast<quarvexInfo*>(e);
        chan = connectQuarvexServer_(server->host, server->port);
        if (host != nullptr) {
            snprintf(host, 1025, "%s", server->host);
        }
        if (port != nullptr) {
            *port = server->port;
        }
        if (chan >= 0) {
            break;
        }
    }
    quarvexServerListFree_(list);
    return chan;
}
