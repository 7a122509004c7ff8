// Who may use a queue and where its jobs go: USERS, FWD_USERS, HOSTS and
// ADMINISTRATORS, and the links to other clusters and NQS systems.
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordLists.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/conf/hostLookups.h"
#include "batchlib/conf/hostPatterns.h"
#include "batchlib/conf/memberLists.h"
#include "batchlib/conf/queueValues.h"
#include "batchlib/conf/queuesFile.h"
#include "batchlib/conf/readerFrame.h"
#include "batchlib/conf/userGroups.h"

// Turns the keyword values of one Queue section into checked fields of the queue record: user and
// host lists, NQS destinations, remote queues and clusters, import backlogs. The functions return
// nothing and report through the read context: dropQueue gives up this queue, abortRead gives up
// the read, and lesser faults are logged while the keyword is ignored. queueUsersAndHosts has to
// run before queueRemoteQueues, which reads the hostList and fwdUsers it filled and may take
// fwdUsers away again. The NQS total is shared by the queues and grows as each one with
// destinations is accepted.
int numNqsQueues = 0;
// The ceiling for numNqsQueues. At zero no queue may name NQS destinations, and queueNqsQueues
// drops one that does.
int maxNqsQueues = 0;

namespace {

bool isYes(const char* value) {
    return value != nullptr && (strcasecmp(value, "y") == 0 || strcasecmp(value, "yes") == 0);
}

// A checked user list into the cell; false when the queue goes.
bool userList(queueReadCtx* ctx, const char* key, char** cell) {
    const char* value = queueValue(ctx, key);
    // An absent keyword counts as success and leaves the cell untouched, so the callers simply go
    // on.
    if (value == nullptr) {
        return true;
    }
    // The parser gets a copy of the line number, so whatever it does with it cannot alter
    // ctx->lineNum, which later messages print.
    int lineNum = ctx->lineNum;
    *cell = extractUserList(value, ctx->fileName, &lineNum, ctx->options);
    if (*cell != nullptr) {
        return true;
    }
    // Error 55 is treated as a failure of the whole read, whereas a list without a usable name
    // costs this one queue.
    if (vyqerrno == 55) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "do_Queues", "parseUConfig");
        ctx->abortRead = 1;
        return false;
    }
    // The queue goes in both cases; numofugroups just picks the message, so that with 4096 or more
    // groups the log points at the group limit instead of at the names.
    if (numofugroups < 4096) {
        queueWarn(ctx, "do_Queues",
                  "No valid user or user group specified in %s for <%s>; ignoring the queue", key,
                  ctx->queue->queue);
    } else {
        queueWarn(ctx, "do_Queues",
                  " Number of user group <%d> is equal to or greater than MAX_GROUPS <%d>; "
                  "ignoring the queue for <%s>; ignoring the queue",
                  numofugroups, 4096, ctx->queue->queue);
    }
    ctx->dropQueue = 1;
    return false;
}

// Settles a queue that ended up without hosts. With CPU_REQ given it survives with the literal
// host list "none"; otherwise it is dropped. The old list is freed here, so the cell must hold
// null or memory from malloc.
void noValidHosts(queueReadCtx* ctx, char** hostList) {
    queueWarn(ctx, "do_Queues",
              "No valid hosts or host group specified in HOSTS for <%s>; "
              "ignoring the queue",
              ctx->queue->queue);
    if (queueValue(ctx, "CPU_REQ") != nullptr) {
        free(*hostList);
        *hostList = strdup("none");
        ctx->abortRead = *hostList == nullptr;
    } else {
        ctx->dropQueue = 1;
    }
}

// Puts function, file and line in front of the message. Those three conversions are filled here,
// which leaves one string for format; a caller with nothing to insert still passes an empty arg
// for its %s.
void lineWarn(queueReadCtx* ctx, const char* format, const char* arg) {
    std::string full = std::string("%s: File %s in section Queue at line %d: ") + format;
    vy_syslog(LOG_ERR, full.c_str(), "do_Queues", ctx->fileName, ctx->lineNum, arg);
    vyqerrno = 98;
}

// What the queue names (its FWD_USERS, HOSTS "none") has no meaning without
// SNDJOBS_TO: the queue is dropped then, and true returned.
bool droppedWithoutSend(queueReadCtx* ctx, const char* what) {
    // Tests that the keyword is present, not that its queues are valid. A SNDJOBS_TO from which
    // nothing is accepted is dealt with later, in queueRemoteQueues.
    if (queueValue(ctx, "SNDJOBS_TO") != nullptr) {
        return false;
    }
    lineWarn(ctx,
             "\"%s\" specified but the queue does not have any SNDJOBS_TO specification, "
             "queue ignored",
             what);
    ctx->dropQueue = 1;
    return true;
}

// Takes the forwarding users away once queueRemoteQueues has ended up without a send list. The
// pointer is cleared after the free because the queue record lives on. Without such a list nothing
// is logged.
void dropFwdUsers(queueReadCtx* ctx) {
    if (ctx->queue->fwdUsers == nullptr) {
        return;
    }
    vy_syslog(LOG_ERR,
              "%s: file %s line %d \"FWD_USERS\" specified but the queue does not have any "
              "SNDJOBS_TO specification: ignored %s parameter for queue <%s>",
              "do_Queues", ctx->fileName, ctx->lineNum, "FWD_USERS", ctx->queue->queue);
    vyqerrno = 98;
    free(ctx->queue->fwdUsers);
    ctx->queue->fwdUsers = nullptr;
}

// One word is enough for true: "allremote", a word with '@' such as hostA@east, or a host group
// whose members lead to allremote. A null or empty list gives false.
bool namesRemoteHosts(const char* hostList) {
    if (hostList == nullptr) {
        return false;
    }
    for (const std::string& word : wordsOf_(hostList)) {
        if (word == "allremote" || word.find('@') != std::string::npos) {
            return true;
        }
        groupConfEnt* group = findGroup(word.c_str(), 2);
        if (group != nullptr && group->memberList != nullptr &&
            hostGroupReachesAllremote(group->memberList)) {
            return true;
        }
    }
    return false;
}

// "infinit" or an integer in (low, INT_MAX); false for anything else.
bool backlogValue(const char* text, long long low, int* value) {
    // INT_MAX stands for "infinit" and is excluded as a number, so 2147483647 written out is
    // refused. The lower bound is exclusive too: "0" passes with low -1 and fails with low 0.
    if (strcasecmp(text, "infinit") == 0) {
        *value = INT_MAX;
        return true;
    }
    return intStrBetween(text, low, INT_MAX, value);
}

// The queues a queue sends to (send 1) or the clusters it receives from, as
// the parser accepts them; warned is what the parser left in vyqerrno, which
// keeps an earlier warning when the parser left none.
char* remoteQueues(queueReadCtx* ctx, const char* value, int send, int* warned) {
    int before = vyqerrno;
    // Cleared so that a code found after the call surely comes from this parser run. If it was 98
    // before and the parser sets nothing, *warned is 0 and vyqerrno goes back to 98.
    vyqerrno = 0;
    char* accepted = parseRemoteQ(ctx->queue, value, ctx->fileName, ctx->lineNum,
                                  " in section Queue ending", ctx->options, send);
    *warned = vyqerrno;
    vyqerrno = *warned != 0 ? *warned : before;
    return accepted;
}

}  // namespace

// Rewrites each destination as queue@host with the looked-up host name, joined by spaces. Bad
// words are skipped one at a time, but the ceiling applies to the queue as a whole: it gets all
// its good destinations or is dropped.
void queueNqsQueues(queueReadCtx* ctx) {
    const char* value = queueValue(ctx, "NQS_QUEUES");
    if (value == nullptr) {
        return;
    }
    if (maxNqsQueues == 0) {
        vy_syslog(LOG_ERR, "%s: No nqs queue is allowed. Queue %s will be ignored.", "do_Queues",
                  ctx->queue->queue);
        vyqerrno = 98;
        ctx->dropQueue = 1;
        return;
    }
    std::string kept;
    int count = 0;
    for (const std::string& word : wordsOf_(value)) {
        size_t at = word.find('@');
        // Both sides of the first '@' must be non-empty: "night@" and "@hostA" are refused,
        // "night@hostA" passes.
        if (at == std::string::npos || at == 0 || at + 1 == word.size()) {
            queueWarn(ctx, "parseNqsQueues", "Bad destination word definition <%s>; ignored",
                      word.c_str());
            continue;
        }
        // This buffer lasts for one turn of the loop, so the name is copied into kept before the
        // turn ends.
        char official[1025];
        const char* host =
            ns_getHostNameByName_(word.substr(at + 1).c_str(), official, sizeof official);
        if (host == nullptr) {
            queueWarn(ctx, "parseNqsQueues",
                      "Bad host name in destination word definition <%s>; ignored", word.c_str());
            continue;
        }
        kept += word.substr(0, at + 1) + host + " ";
        ++count;
    }
    // With no good destination left the queue is not dropped; it goes on without destinations, and
    // neither the attribute nor the total is touched.
    if (count == 0) {
        return;
    }
    // With a maximum of 10 and 8 already taken, a queue with 2 destinations fits, while one with 3
    // is dropped and the total stays at 8. A destination named twice counts twice.
    if (numNqsQueues + count > maxNqsQueues) {
        vy_syslog(LOG_ERR,
                  "%s: The maximal number of allowed nqs queue is reached. Nqs queue %s will be "
                  "ignored.(MAX:%d Exist:%d Queue:%d)",
                  "do_Queues", ctx->queue->queue, maxNqsQueues, numNqsQueues, count);
        vyqerrno = 98;
        ctx->dropQueue = 1;
        return;
    }
    ctx->queue->nqsDestinations = strdup(kept.c_str());
    if (ctx->queue->nqsDestinations == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed.", "do_Queues", "parseNqsQueues", value);
        ctx->abortRead = 1;
        return;
    }
    // The attribute and the total change after the copy has succeeded, so a failed copy leaves
    // neither behind.
    ctx->queue->qAttrib |= QUEUE_ATTRIB_NQS;
    numNqsQueues += count;
}

// Reads USERS, FWD_USERS and HOSTS in that order and stops at the first fault that drops the queue
// or aborts the read. Lists stored by then stay in the queue record.
void queueUsersAndHosts(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    if (!userList(ctx, "USERS", &q->userList)) {
        return;
    }
    if (queueValue(ctx, "FWD_USERS") != nullptr) {
        if (droppedWithoutSend(ctx, "FWD_USERS")) {
            return;
        }
        if (!userList(ctx, "FWD_USERS", &q->fwdUsers)) {
            return;
        }
    }
    const char* hosts = queueValue(ctx, "HOSTS");
    if (hosts == nullptr) {
        return;
    }
    if (queueIsNqs(ctx)) {
        queueWarn(ctx, "do_Queues", "HOSTS cannot be specified for an NQS queue; ignored");
        return;
    }
    // Compares the whole value, so "none" beside other words takes the ordinary way. A "none" that
    // passes both checks is not stored here but goes on to parseGroups like other values.
    if (strcmp(hosts, "none") == 0) {
        if (isYes(queueValue(ctx, "DATA_TRANSFER"))) {
            lineWarn(ctx,
                     "You cannot specify \"HOSTS = none\" in a data transfer queue. Queue "
                     "ignored.%s",
                     "");
            ctx->dropQueue = 1;
            return;
        }
        if (droppedWithoutSend(ctx, "none")) {
            return;
        }
    }
    std::string value = hosts;
    // Exclusions are resolved into a plain list before parseGroups sees the value, unless the
    // caller asked for the list as written.
    if (value.find('~') != std::string::npos && !(ctx->options & VYQ_QUEUE_OPT_AS_WRITTEN)) {
        for (const std::string& word : wordsOf_(value.c_str())) {
            // The ~ is stripped for the lookup. A known host of that name takes precedence, so the
            // refusal hits a name that is no host but a group defined by a pattern.
            std::string name = word[0] == '~' ? word.substr(1) : word;
            groupConfEnt* group = findGroup(name.c_str(), 2);
            if (findHostEntry(name.c_str()) == nullptr && group != nullptr &&
                group->pattern != nullptr) {
                vy_syslog(LOG_ERR,
                          "%s: File %s at line %d: not operator (~) cannot be used with group "
                          "<%s> which defines regular expression; ignoring the queue",
                          "do_Queues", ctx->fileName, ctx->lineNum, name.c_str());
                vyqerrno = 98;
                ctx->dropQueue = 1;
                return;
            }
        }
        // Keeps the text with its exclusions before value is replaced below. Both
        // resolveBatchNegHosts and parseGroups are handed the address of this field.
        q->hostListSpec = strdup(value.c_str());
        if (q->hostListSpec == nullptr) {
            ctx->abortRead = 1;
            return;
        }
        vy_syslog(LOG_DEBUG, "resolveBatchNegHosts: for do_Queues the string is '%s'",
                  value.c_str());
        char* resolved = nullptr;
        int removed = resolveBatchNegHosts(value.c_str(), &resolved, 1, &q->hostListSpec);
        // A result of -1 aborts the read. The other negative ones leave the queue without valid
        // hosts, and -3, where the exclusions cover all hosts, gets a warning of its own first.
        if (removed < 0) {
            free(resolved);
            if (removed == -1) {
                ctx->abortRead = 1;
                return;
            }
            if (removed == -3) {
                vy_syslog(LOG_WARNING,
                          "%s: '%s' The result is that all the hosts are to be excluded.",
                          "do_Queues", value.c_str());
            }
            noValidHosts(ctx, &q->hostList);
            return;
        }
        // Zero means that the exclusions matched nothing. That earns a warning, but the replaced
        // list is used all the same.
        if (removed == 0) {
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: there are no hosts found to exclude, replaced "
                      "with '%s'",
                      "do_Queues", ctx->fileName, ctx->lineNum, resolved ? resolved : "");
            vyqerrno = 98;
        } else {
            vy_syslog(LOG_DEBUG,
                      "resolveBatchNegHosts: for do_Queues the string is replaced "
                      "with '%s'",
                      resolved ? resolved : "");
        }
        // The string copies the text, so this has to come before the free.
        value = resolved != nullptr ? resolved : "";
        free(resolved);
    }
    int lineNum = ctx->lineNum;
    q->hostList = parseGroups(value.c_str(), ctx->fileName, &lineNum, " in section Queue ending",
                              LIST_QUEUE_HOSTS, ctx->options, &q->hostListSpec);
    if (q->hostList == nullptr) {
        if (vyqerrno == 55) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "do_Queues", "parseGroups");
            ctx->abortRead = 1;
            return;
        }
        // May set hostList to "none" again, so a null from parseGroups does not mean that the
        // field stays null.
        noValidHosts(ctx, &q->hostList);
    }
}

// Stores a copy of the text as written; the names are not looked up here. An absent keyword leaves
// the field as it was.
void queueAdministrators(queueReadCtx* ctx) {
    const char* value = queueValue(ctx, "ADMINISTRATORS");
    if (value != nullptr && (ctx->queue->administrators = strdup(value)) == nullptr) {
        ctx->abortRead = 1;
    }
}

// Stores the two import backlogs, which need RCVJOBS_FROM on the queue. The tests run in the order
// NQS, value, receiving, so a malformed number on a local queue is reported as malformed. A
// refused value leaves its field untouched.
void queueImportBacklogs(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    if (queueValue(ctx, "PYD_FAST_SCHEDULE") != nullptr) {
        queueWarn(ctx, "do_Queues",
                  "PYD_FAST_SCHEDULE is obsolete. This parameter will be "
                  "ignored.");
    }
    bool receives = queueValue(ctx, "RCVJOBS_FROM") != nullptr;
    const char* jobs = queueValue(ctx, "IMPT_JOBBKLG");
    int number = 0;
    if (jobs != nullptr && queueIsNqs(ctx)) {
        queueWarn(ctx, "do_Queues", "IMPT_JOBBKLG cannot be specified for an NQS queue; ignored");
    } else if (jobs != nullptr) {
        if (!backlogValue(jobs, -1, &number)) {
            queueWarn(ctx, "do_Queues",
                      "IMPT_JOBBKLG value <%s> is not an integer greater than -1; ignored", jobs);
        } else if (!receives) {
            queueWarn(ctx, "do_Queues",
                      "IMPT_JOBBKLG value <%s> does not apply to a local or sent queue; ignored",
                      jobs);
        } else {
            q->importJobBacklog = number;
        }
    }
    const char* tasks = queueValue(ctx, "IMPT_TASKBKLG");
    const char* slots = queueValue(ctx, "IMPT_SLOTBKLG");
    if (slots != nullptr) {
        vy_syslog(LOG_INFO, "%s: File %s in section Queue ending at line %d: %s", "do_Queues",
                  ctx->fileName, ctx->lineNum,
                  "IMPT_SLOTBKLG is obsolete. Please use IMPT_TASKBKLG. IMPT_SLOTBKLG is taken "
                  "as IMPT_TASKBKLG.");
        // When both keywords are given, the value of IMPT_SLOTBKLG replaces that of IMPT_TASKBKLG.
        tasks = slots;
    }
    if (tasks == nullptr) {
        return;
    }
    if (queueIsNqs(ctx)) {
        queueWarn(ctx, "do_Queues",
                  "IMPT_TASKBKLG cannot be specified for an NQS queue. Line ignored.");
    } else if (!backlogValue(tasks, -1, &number)) {
        queueWarn(ctx, "do_Queues",
                  "Value <%s> of IMPT_TASKBKLG is not an integer between 0 and %d. Line ignored",
                  tasks, 2147483646);
    } else if (!receives) {
        queueWarn(ctx, "do_Queues",
                  "IMPT_TASKBKLG must be set on a receive queue. IMPT_TASKBKLG value <%s> cannot "
                  "apply to a local or send queue. Line ignored.",
                  tasks);
    } else {
        q->importTaskBacklog = number;
    }
}

// Settles the send side, then the receive side, then two settings that need a send list. Those two
// test q->sendToQueues and not the keyword, so they are refused as well when SNDJOBS_TO was given
// but nothing came of it.
void queueRemoteQueues(queueReadCtx* ctx) {
    queueInfoEnt* q = ctx->queue;
    const char* send = queueValue(ctx, "SNDJOBS_TO");
    // With options 0 the text is stored as it stands: no queue name is checked and no conflict
    // with HOSTS is looked for.
    if (send != nullptr && ctx->options == 0) {
        q->sendToQueues = strdup(send);
        ctx->abortRead = q->sendToQueues == nullptr;
    } else if (send != nullptr && namesRemoteHosts(q->hostList)) {
        vy_syslog(LOG_ERR,
                  "%s: file %s line %d HOSTS specifies remote hosts: ignored %s parameter for "
                  "queue <%s>.",
                  "do_Queues", ctx->fileName, ctx->lineNum, "SNDJOBS_TO", q->queue);
        vyqerrno = 98;
        // Forwarding users mean nothing without a send list, so they go together with SNDJOBS_TO.
        dropFwdUsers(ctx);
    } else if (send != nullptr) {
        int warned = 0;
        q->sendToQueues = remoteQueues(ctx, send, 1, &warned);
        if (q->sendToQueues == nullptr) {
            if (warned == 55) {
                vy_syslog(LOG_ERR, "%s: %s(%s) failed, %m.", "do_Queues", "parseRemoteQ", send);
                ctx->abortRead = 1;
                return;
            }
            // HOSTS "none" leaves the queue nowhere to run jobs but the remote queues, so with
            // none accepted the whole queue goes. Other queues live on without the send list and
            // FWD_USERS.
            const char* hosts = queueValue(ctx, "HOSTS");
            if (hosts != nullptr && strcmp(hosts, "none") == 0) {
                queueWarn(ctx, "do_Queues",
                          "\"none\" specified but the queue does not have any SNDJOBS_TO "
                          "specification, queue ignored");
                ctx->dropQueue = 1;
                return;
            }
            // A nonzero code shows that the parser has recorded its own complaint; this message
            // covers the case where it gave nothing back and set no code.
            if (warned == 0) {
                vy_syslog(LOG_ERR,
                          "%s: No valid remote queues specified in SNDJOBS_TO <%s> for queue "
                          "<%s>; ignored.",
                          "do_Queues", send, q->queue);
                vyqerrno = 98;
            }
            dropFwdUsers(ctx);
        }
    }
    const char* receive = queueValue(ctx, "RCVJOBS_FROM");
    if (receive != nullptr && ctx->options == 0) {
        q->receiveFromClusters = strdup(receive);
        // The earlier value is kept in the expression because a plain assignment would erase a
        // failed copy of SNDJOBS_TO just above.
        ctx->abortRead = ctx->abortRead || q->receiveFromClusters == nullptr;
    } else if (receive != nullptr && q->hostList != nullptr && strstr(q->hostList, "none")) {
        vy_syslog(LOG_ERR,
                  "%s: file %s line %d queue %s does not have any local host attempts to "
                  "receive jobs from remote cluster <%s>; RCVJOBS_FROM specification ignored",
                  "do_Queues", ctx->fileName, ctx->lineNum, q->queue, receive);
        vyqerrno = 98;
    } else if (receive != nullptr) {
        int warned = 0;
        q->receiveFromClusters = remoteQueues(ctx, receive, 0, &warned);
        if (q->receiveFromClusters == nullptr && warned == 55) {
            ctx->abortRead = 1;
            return;
        }
        if (q->receiveFromClusters == nullptr && warned == 0) {
            vy_syslog(LOG_ERR,
                      "%s: No valid remote clusters specified in RCVJOBS_FROM <%s> for queue "
                      "<%s>; ignored.",
                      "do_Queues", receive, q->queue);
            vyqerrno = 98;
        }
    }
    const char* rsched = queueValue(ctx, "MAX_RSCHED_TIME");
    if (rsched != nullptr) {
        if (q->sendToQueues == nullptr) {
            queueWarn(ctx, "do_Queues",
                      "MAX_RSCHED_TIME cannot be specified for a queue without SNDJOBS_TO; "
                      "ignored");
        } else {
            std::vector<std::string> words = wordsOf_(rsched);
            // The first word goes to maxRemoteSchedTime, the second to maxWaitTime, which is -1
            // when missing. "5" gives 5 and -1, "5 infinit" gives 5 and INT_MAX, and "0" is
            // refused because the lower bound is exclusive.
            int values[2] = {0, -1};
            bool ok = !words.empty();
            for (size_t i = 0; ok && i < words.size() && i < 2; ++i) {
                ok = backlogValue(words[i].c_str(), 0, &values[i]);
            }
            if (words.size() > 2) {
                vyqerrno = 98;
            } else if (!ok) {
                queueWarn(ctx, "do_Queues", "Invalid value <%s> for MAX_RSCHED_TIME;ignoring",
                          rsched);
                // A refused value resets both fields, so a good first word is not kept when the
                // second is bad.
                q->maxRemoteSchedTime = 0;
                q->maxWaitTime = -1;
            } else {
                q->maxRemoteSchedTime = values[0];
                q->maxWaitTime = words.size() == 2 ? values[1] : -1;
            }
        }
    }
    const char* preference = queueValue(ctx, "ABS_CLUSTER_PREFERENCE");
    if (preference != nullptr) {
        if (q->sendToQueues == nullptr) {
            queueWarn(ctx, "do_Queues",
                      "ABS_CLUSTER_PREFERENCE cannot be specified for a queue without "
                      "SNDJOBS_TO; ignored");
        } else if (isYes(preference)) {
            q->absClusterPreference = 1;
        } else if (strcasecmp(preference, "n") == 0 || strcasecmp(preference, "no") == 0) {
            q->absClusterPreference = 0;
        } else {
            queueWarn(ctx, "do_Queues",
                      "options for ABS_CLUSTER_PREFERENCE of the queue <%s> is not y|yes|n|no; "
                      "ignoring",
                      q->queue);
        }
    }
}
