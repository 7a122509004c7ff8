/*
 * Turns a job request into the "NAME=value" lines that submission programs read. A table ties
 * names to a kind, a field and a bit; the writer walks its leading rows in order and lets the kind
 * decide where a value is fetched and how it is printed. As a rule a set option gives its value, a
 * cleared one gives SUB_RESET, and one the request does not mention gives no line. Lines without a
 * row of their own, such as file transfers, follow the table. The two script helpers at the end
 * return per-thread text that their next call overwrites.
 */
#include "batchlib/submit/esubParams.h"

#include <ctype.h>
#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/calls/requirements.h"
#include "batchlib/xdr/valuePairs.h"
#include "batchlib/submit/esubMethods.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/submit/resReqCheck.h"

// Gives a member's byte offset as a long, so that it fits the column shared with limit indexes,
// pair ids and -1. fieldOf adds it to the request's address again.
#define ESUB_FIELD(member) static_cast<long>(offsetof(jobSubReq, member))

// Row order is output order, and a row moved past ESUB_PARAM_WRITTEN_ROWS is no longer written.
// The member must have the type its kind reads: long for kind 1, int for 3, 5 and 12, time_t for
// 14, char* for 2, 6, 10 and 18 (askedClusters, a list, is handled apart). A bit value may recur
// in another word: 0x40 is VYQ_SUB_EXCLUSIVE in the first word (kind 4) and VYQ_SUB3_CWD in the
// third (kind 10).
const esubParam esubParamTable[ESUB_PARAM_ROWS + 1] = {
    {"VYQ_SUB_JOB_NAME", 2, ESUB_FIELD(jobName), 0x1},
    {"VYQ_SUB_QUEUE", 2, ESUB_FIELD(queue), 0x2},
    {"VYQ_SUB_IN_FILE", 2, ESUB_FIELD(inFile), 0x8},
    {"VYQ_SUB_OUT_FILE", 2, ESUB_FIELD(outFile), 0x10},
    {"VYQ_SUB_ERR_FILE", 2, ESUB_FIELD(errFile), 0x20},
    {"VYQ_SUB_EXCLUSIVE", 4, -1, 0x40},
    {"VYQ_SUB_NOTIFY_END", 4, -1, 0x80},
    {"VYQ_SUB_NOTIFY_BEGIN", 4, -1, 0x100},
    {"VYQ_SUB_USER_GROUP", 2, ESUB_FIELD(userGroup), 0x200},
    {"VYQ_SUB_CHKPNT_PERIOD", 1, ESUB_FIELD(chkpntPeriod), 0x400},
    {"VYQ_SUB_CHKPNT_DIR", 2, ESUB_FIELD(chkpntDir), 0x800},
    {"VYQ_SUB_RESTART_FORCE", 4, -1, 0x1000},
    {"VYQ_SUB_RESTART", 4, -1, 0x2000},
    {"VYQ_SUB_RERUNNABLE", 11, -1, 0x4000},
    {"VYQ_SUB_WINDOW_SIG", 4, -1, 0x8000},
    {"VYQ_SUB_HOST_SPEC", 2, ESUB_FIELD(hostSpec), 0x10000},
    {"VYQ_SUB_DEPEND_COND", 2, ESUB_FIELD(dependCond), 0x20000},
    {"VYQ_SUB_RES_REQ", 2, ESUB_FIELD(resReq), 0x40000},
    {"VYQ_SUB_PRE_EXEC", 2, ESUB_FIELD(preExecCmd), 0x100000},
    {"VYQ_SUB_LOGIN_SHELL", 2, ESUB_FIELD(loginShell), 0x200000},
    {"VYQ_SUB_MAIL_USER", 2, ESUB_FIELD(mailUser), 0x400000},
    {"VYQ_SUB_MODIFY", 4, -1, 0x800000},
    {"VYQ_SUB_MODIFY_ONCE", 4, -1, 0x1000000},
    {"VYQ_SUB_PROJECT_NAME", 2, ESUB_FIELD(projectName), 0x2000000},
    {"VYQ_SUB_INTERACTIVE", 4, -1, 0x4000000},
    {"VYQ_SUB_PTY", 4, -1, 0x8000000},
    {"VYQ_SUB_PTY_SHELL", 4, -1, 0x10000000},
    {"VYQ_SUB_TIME_EVENT", 2, ESUB_FIELD(timeEvent), 0x40000000},
    {"VYQ_SUB_EXCEPTION", 2, ESUB_FIELD(exceptList), 0x20000000},
    {"VYQ_SUB_HOLD", 7, -1, 0x1},
    {"VYQ_SUB2_JOB_PRIORITY", 5, ESUB_FIELD(userPriority), 0x200},
    {"VYQ_SUB2_USE_RSV", 6, ESUB_FIELD(rsvId), 0x8000},
    {"VYQ_SUB2_JOB_GROUP", 6, ESUB_FIELD(jobGroup), 0x40000},
    {"VYQ_SUB2_SLA", 6, ESUB_FIELD(sla), 0x80000},
    {"VYQ_SUB_JOB_WARNING_ACTION", 6, ESUB_FIELD(warningAction), 0x4000},
    {"VYQ_SUB_JOB_ACTION_WARNING_TIME", 5, ESUB_FIELD(warningTimePeriod), 0x2000},
    {"VYQ_SUB2_LICENSE_PROJECT", 6, ESUB_FIELD(licenseProject), 0x200000},
    {"VYQ_SUB3_APP", 10, ESUB_FIELD(app), 0x1},
    {"VYQ_SUB3_ABSOLUTE_PRIORITY", 10, ESUB_FIELD(apsString), 0x4},
    {"VYQ_SUB3_POST_EXEC", 10, ESUB_FIELD(postExecCmd), 0x10},
    {"VYQ_SUB3_USER_SHELL_LIMITS", 13, -1, 0x20},
    {"VYQ_SUB3_CWD", 10, ESUB_FIELD(cwd), 0x40},
    {"VYQ_SUB3_RUNTIME_ESTIMATION", 12, ESUB_FIELD(runtimeEstimation), 0x80},
    {"VYQ_SUB3_JOB_REQUEUE", 10, ESUB_FIELD(requeueEValues), 0x200},
    {"VYQ_SUB3_INIT_CHKPNT_PERIOD", 12, ESUB_FIELD(initChkpntPeriod), 0x400},
    {"VYQ_SUB3_MIG", 12, ESUB_FIELD(migThreshold), 0x800},
    {"VYQ_SUB3_RUNTIME_ESTIMATION_ACC", 12, ESUB_FIELD(runtimeEstimation), 0x4080},
    {"VYQ_SUB3_RUNTIME_ESTIMATION_PERC", 12, ESUB_FIELD(runtimeEstimation), 0x8080},
    {"VYQ_SUB3_INTERACTIVE_SSH", 13, -1, 0x10000},
    {"VYQ_SUB3_XJOB_SSH", 13, -1, 0x20000},
    {"VYQ_SUB3_AUTO_RESIZABLE", 13, -1, 0x40000},
    {"VYQ_SUB3_RESIZE_NOTIFY_CMD", 10, ESUB_FIELD(notifyCmd), 0x80000},
    {"VYQ_SUB3_INTERACTIVE_TTY", 13, -1, 0x200000},
    {"VYQ_SUB3_XFJOB", 13, -1, 0x800000},
    {"VYQ_SUB3_XFJOB_EXCLUSIVE", 13, -1, 0x1000000},
    {"VYQ_SUB_JOB_DESCRIPTION", 10, ESUB_FIELD(jobDescription), 0x2000000},
    {"VYQ_SUB4_OUTDIR", 18, ESUB_FIELD(outdir), 0x40},
    {"VYQ_SUB4_MG_MTYPE_VM", 16, -1, 0x4},
    {"VYQ_SUB4_MG_MTYPE_PM", 16, -1, 0x8},
    {"VYQ_SUB4_MG_MTYPE_ANY", 16, -1, 0x20},
    {"VYQ_SUB4_MG_TEMPLATE", 18, ESUB_FIELD(mgTmpls), 0x2},
    {"VYQ_SUB4_MG_PREEMPTACTION_VM", 18, ESUB_FIELD(mgVmActions), 0x10},
    {"VYQ_SUB4_MG_MIGRATABLE", 16, -1, 0x80000},
    {"VYQ_SUB4_MG_NOT_MIGRATABLE", 16, -1, 0x100000},
    {"VYQ_SUB4_NETWORK", 18, ESUB_FIELD(network), 0x200},
    {"VYQ_SUB4_ORPHAN_TERM_NO_WAIT", 16, -1, 0x8000},
    {"VYQ_SUB4_HOST_FILE", 18, ESUB_FIELD(allocHostfilePath), 0x10000},
    {"VYQ_SUB4_DATA_REQ", 18, ESUB_FIELD(dataReq), 0x200000},
    {"VYQ_SUB4_DATA_USER_GROUP", 18, ESUB_FIELD(dataGrp), 0x800000},
    {"VYR_SUB4_SUB_ENV_VARS", 18, ESUB_FIELD(env), 0x40000},
    {"VYQ_SUB5_JSM", 19, 1049, VYQ_SUB5_JSM},
    {"VYQ_SUB5_STEP_CGROUP", 19, 1050, VYQ_SUB5_STEP_CGROUP},
    {"VYQ_SUB5_CORE_ISOLATION", 21, 1047, VYQ_SUB5_CORE_ISOLATION},
    {"VYQ_SUB5_CN_MEM", 21, 1048, VYQ_SUB5_CN_MEM},
    {"VYQ_SUB5_ALLOC_FLAGS", 20, 1051, VYQ_SUB5_ALLOC_FLAGS},
    // The stage requirement is marked in the fourth option word, where the
    // option parser puts it; the fifth word's bit there is a reset mark.
    {"VYQ_SUB4_STAGE", 20, 1063, VYQ_SUB4_STAGE},
    {"VYQ_SUB4_GPU_REQ", 17, 1036, VYQ_SUB4_GPU_REQ},
    {"VYQ_SWITCH_QUEUE", 2, ESUB_FIELD(queue), 0x2},
    {"VYQ_SUB_COMMAND_LINE", 2, ESUB_FIELD(command), 0},
    {"VYQ_SUB_HOSTS", 9, ESUB_FIELD(askedHosts), 0x4},
    {"VYQ_PYD_SUB_CLUSTERS", 18, ESUB_FIELD(askedClusters), 0x80},
    {"VYQ_SUB_RLIMIT_CPU", 8, 0, 0},
    {"VYQ_SUB_RLIMIT_FSIZE", 8, 1, 0},
    {"VYQ_SUB_RLIMIT_DATA", 8, 2, 0},
    {"VYQ_SUB_RLIMIT_STACK", 8, 3, 0},
    {"VYQ_SUB_RLIMIT_CORE", 8, 4, 0},
    {"VYQ_SUB_RLIMIT_RSS", 8, 5, 0},
    {"VYQ_SUB_RLIMIT_NOFILE", 8, 6, 0},
    {"VYQ_SUB_RLIMIT_OPEN_MAX", 8, 7, 0},
    {"VYQ_SUB_RLIMIT_SWAP", 8, 8, 0},
    {"VYQ_SUB_RLIMIT_RUN", 8, 9, 0},
    {"VYQ_SUB_RLIMIT_PROCESS", 8, 10, 0},
    {"VYQ_SUB_RLIMIT_THREAD", 8, 11, 0},
    {"VYQ_SUB_NUM_PROCESSORS", 3, ESUB_FIELD(numProcessors), 2147483646},
    {"VYQ_SUB_MAX_NUM_PROCESSORS", 3, ESUB_FIELD(maxNumProcessors), 2147483646},
    {"VYQ_SUB_NUM_TASKS", 3, ESUB_FIELD(numProcessors), 2147483646},
    {"VYQ_SUB_MAX_NUM_TASKS", 3, ESUB_FIELD(maxNumProcessors), 2147483646},
    {"VYQ_SUB_BEGIN_TIME", 14, ESUB_FIELD(beginTime), 0},
    {"VYQ_SUB_TERM_TIME", 14, ESUB_FIELD(termTime), 0},
    // Answers only.
    {"VYQ_SUB_FREQUENCY", 17, 1012, 0x800},
    {"VYQ_SUB_ENERGY_POLICY_DATA", 17, 1015, 0x2000},
    {"VYQ_SUB_ENERGY_POLICY", 17, 1016, 0x4000},
    {"VYQ_SUB_MEM_SWAP_HOST_LIMIT", 16, -1, 0x20000},
    {"VYQ_SUB4_COLLECT_ENERGY_USAGE", 17, 1028, 0x1000000},
    {"VYQ_SUB4_PEND_TIME_LIMIT", 17, 1030, 0x2000000},
    {"VYQ_SUB4_ELIGIBLE_PEND_TIME_LIMIT", 17, 1031, 0x4000000},
    {nullptr, 0, -1, 0},
};

// Scans the table from the top with an exact, case-sensitive comparison and stops at the nameless
// last row, so that row must stay. A null name ends the loop before the first comparison.
const esubParam* findEsubParam(const char* name) {
    for (const esubParam* row = esubParamTable; name != nullptr && row->name != nullptr; ++row) {
        if (strcmp(row->name, name) == 0) {
            return row;
        }
    }
    return nullptr;
}

namespace {

// Stands in place of a value when the request clears a parameter, which a program can thus tell
// from one that is merely absent.
const char kReset[] = "SUB_RESET";
// A processor or task count with this value is written as SUB_RESET; the one below it, like 0,
// means that no line is written.
const int kResetCount = 2147483647;
const int kUnsetCount = 2147483646;

// The option and reset words a kind's bit lives in (0 none, 5 the fifth).
int wordOfKind(int kind) {
    // Kinds 3, 8 and 14 end in the default: their stored value, not a bit, says whether there is
    // something to write, so one() works with empty words for them.
    switch (kind) {
        case 1:
        case 2:
        case 4:
        case 9:
        case 11:
            return 1;
        case 5:
        case 6:
        case 7:
            return 2;
        case 10:
        case 12:
        case 13:
            return 3;
        case 16:
        case 17:
        case 18:
            return 4;
        case 19:
        case 20:
        case 21:
            return 5;
        default:
            return 0;
    }
}

// The fifth word is not a member of its own but is taken from the request's extension pairs. Word
// 0 yields no bits, so a mask on it fails.
unsigned int optionWord(const jobSubReq* req, int word) {
    switch (word) {
        case 1:
            return req->options;
        case 2:
            return req->options2;
        case 3:
            return req->options3;
        case 4:
            return req->options4;
        case 5:
            return getOptions5(req->submitExt);
        default:
            return 0;
    }
}

// Words 0 and 5 yield 0 here, so kinds 19 to 21 have no reset line; pairLine is given the option
// word alone.
unsigned int resetWord(const jobSubReq* req, int word) {
    switch (word) {
        case 1:
            return req->delOptions;
        case 2:
            return req->delOptions2;
        case 3:
            return req->delOptions3;
        case 4:
            return req->delOptions4;
        default:
            return 0;
    }
}

// Reads a member at a byte offset without any check of its type. T must be the member's declared
// type and the offset must come from ESUB_FIELD; a limit index, a pair id or -1 would read
// unrelated bytes, so the kind has to be known first.
template <typename T>
const T& fieldOf(const jobSubReq* req, long offset) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(req) + offset);
}

// Puts a backslash before double quotes and copies the rest unchanged, so a "b" becomes a \"b\".
// addBackSlashs treats three more characters.
std::string escapedQuotes(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '"') {
            out += '\\';
        }
        out += *p;
    }
    return out;
}

// Writes one request to one open file through all(). The file, request and mode are borrowed: they
// must outlive the writer, which neither closes nor frees them.
class Writer {
  public:
    Writer(FILE* file, const jobSubReq* req, const esubWriteMode* how)
        : m_file(file), m_req(req), m_how(how) {}

    // True means that fwrite took each line so far. Text may still sit in the stream's buffer, so
    // the caller has to look at the result of fclose as well.
    bool ok() const { return m_ok; }

    // The line is built whole and handed to a single fwrite. After a short write later calls do
    // nothing, so no further line follows a broken one.
    void line(const std::string& name, const std::string& value) {
        if (!m_ok) {
            return;
        }
        std::string text = name + "=" + value + "\n";
        if (fwrite(text.data(), 1, text.size(), m_file) != text.size()) {
            m_ok = false;
        }
    }
    // Double quotes in the text are escaped under either mark. A queue called night comes out as
    // VYQ_SUB_QUEUE="night".
    void quoted(const char* name, const char* text, bool single = false) {
        char mark = single ? '\'' : '"';
        line(name, mark + escapedQuotes(text) + mark);
    }
    // Meant for text that must keep its form, such as a command line that addBackSlashs has
    // already escaped; quoted() would put a second backslash before its quotes.
    void rawQuoted(const char* name, const char* text) {
        line(name, "\"" + std::string(text) + "\"");
    }

    // Three rows are picked out by name, so renaming one in the table without changing it here
    // would send it through one() like an ordinary row. The lines after the loop have no row in
    // the table and keep this fixed order.
    void all() {
        for (int i = 0; i < ESUB_PARAM_WRITTEN_ROWS && m_ok; ++i) {
            const esubParam& row = esubParamTable[i];
            if (strcmp(row.name, "VYQ_SWITCH_QUEUE") == 0) {
                switchLines();
                continue;
            }
            if (strcmp(row.name, "VYQ_SUB_COMMAND_LINE") == 0) {
                commandLines();
                continue;
            }
            // There is no continue here: the spool lines merely come first, and the row itself is
            // still written below.
            if (strcmp(row.name, "VYQ_SUB2_USE_RSV") == 0) {
                spoolLines();
            }
            one(row);
            // The "N" comes from a bit of the third word, not from the row's own bit in the first,
            // and follows whatever one() wrote. A request with the reset bit and this one gives
            // SUB_RESET and then N.
            if (row.kind == 11 && (m_req->options3 & VYQ_SUB3_NOT_RERUNNABLE)) {
                line(row.name, "N");
            }
        }
        usageLines();
        transferLines();
        // Needs both the bit and a text; there is no SUB_RESET form for this parameter.
        if (m_req->options2 & VYQ_SUB2_EXTSCHED) {
            if (m_req->extsched != nullptr) {
                rawQuoted("VYQ_SUB_EXTSCHED_PARAM", m_req->extsched);
            }
        }
        additionalLines();
    }

  private:
    // Fetches the whole option and reset words for the row's kind and leaves the masking to the
    // cases. A kind without a case writes nothing.
    void one(const esubParam& row) {
        int word = wordOfKind(row.kind);
        unsigned int set = optionWord(m_req, word);
        unsigned int reset = resetWord(m_req, word);
        switch (row.kind) {
            case 2:
            case 6:
            case 10:
            case 18:
                // This row shares kind 18 with plain texts, but its field is a list of names;
                // text() would take the list's address for a string.
                if (strcmp(row.name, "VYQ_PYD_SUB_CLUSTERS") == 0) {
                    nameList(row.name, m_req->options4 & row.bit, m_req->delOptions4 & row.bit,
                             m_req->numAskedClusters, m_req->askedClusters);
                } else {
                    text(row, set, reset);
                }
                return;
            case 4:
            case 7:
            case 11:
            case 13:
            case 16:
                // A set bit wins over a reset bit. With neither, the flag is left out, so its
                // absence does not mean "no".
                if (set & row.bit) {
                    line(row.name, "Y");
                } else if (reset & row.bit) {
                    line(row.name, kReset);
                }
                return;
            case 1:
            case 5:
            case 12:
                number(row, set, reset);
                return;
            case 3: {
                // The table lists each of the two count fields twice, so a numProcessors of 4
                // gives both VYQ_SUB_NUM_PROCESSORS=4 and VYQ_SUB_NUM_TASKS=4.
                int value = fieldOf<int>(m_req, row.field);
                if (value != 0 && value != kUnsetCount && value != kResetCount) {
                    line(row.name, std::to_string(value));
                } else if (value == kResetCount) {
                    line(row.name, kReset);
                }
                return;
            }
            case 14: {
                // 0 stands for no time and -2 for a cleared one. Other values are printed as plain
                // decimal numbers, through long long so that the width of time_t does not matter.
                time_t value = fieldOf<time_t>(m_req, row.field);
                if (value != 0 && value != -2) {
                    line(row.name, std::to_string(static_cast<long long>(value)));
                } else if (value == -2) {
                    line(row.name, kReset);
                }
                return;
            }
            case 8: {
                // Here the field is an index into rLimits, not a byte offset. -1 writes no line
                // and -2 writes SUB_RESET, while 0 is an ordinary value and is printed. A switch
                // writes no limits at all.
                int value = m_req->rLimits[row.field];
                if (m_how->mode == 2 || value == -1) {
                    return;
                }
                line(row.name, value == -2 ? std::string(kReset) : std::to_string(value));
                return;
            }
            case 9:
                nameList(row.name, m_req->options & row.bit, m_req->delOptions & row.bit,
                         m_req->numAskedHosts, m_req->askedHosts);
                return;
            case 17:
                // VYQ_SUB4_GPU_REQ is the one row of kind 17 among those written, so gpuLine can
                // serve the kind without looking at the row's pair id. Another kind 17 row moved
                // up among them would be printed with the GPU text.
                if (m_req->options4 & row.bit) {
                    gpuLine(row.name);
                }
                return;
            case 19:
            case 20:
            case 21:
                pairLine(row, set);
                return;
            default:
                return;
        }
    }

    // A set bit with a null text falls through to the reset test, whereas an empty text is written
    // as NAME="". The single-quote setting touches just the project name and the job description.
    void text(const esubParam& row, unsigned int set, unsigned int reset) {
        const char* value = fieldOf<char*>(m_req, row.field);
        if ((set & row.bit) && value != nullptr) {
            bool single = m_how->singleQuote && (strcmp(row.name, "VYQ_SUB_PROJECT_NAME") == 0 ||
                                                 strcmp(row.name, "VYQ_SUB_JOB_DESCRIPTION") == 0);
            quoted(row.name, value, single);
        } else if (reset & row.bit) {
            line(row.name, kReset);
        }
    }

    void number(const esubParam& row, unsigned int set, unsigned int reset) {
        // The estimate's accuracy and percentage forms carry the estimation
        // bit with them; their own bit alone marks them.
        unsigned int bit = row.kind == 12 && row.bit != 0x80 ? row.bit & ~0x80u : row.bit;
        // The mask turns 0x4080 into 0x4000 and 0x8080 into 0x8000. Without it a plain estimate,
        // which sets 0x80, would also be written under the accuracy and percentage names, since
        // all three rows read runtimeEstimation.
        if (set & bit) {
            // chkpntPeriod, the kind 1 field, is read as long and the fields of kinds 5 and 12 as
            // int; the wrong width would take in neighbouring bytes.
            long long value =
                row.kind == 1 ? fieldOf<long>(m_req, row.field) : fieldOf<int>(m_req, row.field);
            line(row.name, std::to_string(value));
        } else if (reset & bit) {
            line(row.name, kReset);
        }
    }

    // Joins the names with blanks: hosts a and b give "a b". The first name must not be empty,
    // while a null one further on counts as empty and keeps its blank. With the option set but no
    // usable names nothing is written, not even a reset.
    void nameList(const char* name, bool set, bool reset, int count, char* const* names) {
        if (set && count > 0 && names != nullptr && names[0] != nullptr && names[0][0] != '\0') {
            std::string joined;
            for (int i = 0; i < count; ++i) {
                joined += (i > 0 ? " " : "") + std::string(names[i] != nullptr ? names[i] : "");
            }
            rawQuoted(name, joined.c_str());
        } else if (!set && reset) {
            line(name, kReset);
        }
    }

    // These values live in the request's extension pairs, with row.field as the id. Both the mark
    // and the pair are needed. Kind 20 is written quoted, kind 21 without quotes, and kind 19 as Y
    // or N.
    void pairLine(const esubParam& row, unsigned int options5) {
        // The stage row is known by its bit value, so another row of these kinds with the same
        // value would be looked up in the fourth word too.
        bool marked = row.bit == VYQ_SUB4_STAGE ? (m_req->options4 & VYQ_SUB4_STAGE) != 0
                                                : (options5 & row.bit) != 0;
        const char* pair = getValuePair(m_req->submitExt, static_cast<int>(row.field));
        if (!marked || pair == nullptr) {
            return;
        }
        if (row.kind == 20) {
            quoted(row.name, pair);
            return;
        }
        // dupUnquoted is given the pair with quotes put around it and hands back an allocated
        // text, freed below once copied. When it leaves value null, the pair is used as it stands.
        char* value = nullptr;
        std::string wrapped = "\"" + std::string(pair) + "\"";
        dupUnquoted(wrapped.c_str(), &value);
        std::string plain = value != nullptr ? value : pair;
        free(value);
        // For kind 19, y and n are accepted in either case and written as capitals; a pair with
        // other text writes no line.
        if (row.kind == 21) {
            line(row.name, plain);
        } else if (strcasecmp(plain.c_str(), "Y") == 0 || strcasecmp(plain.c_str(), "N") == 0) {
            line(row.name, toupper(static_cast<unsigned char>(plain[0])) == 'Y' ? "Y" : "N");
        }
    }

    // Puts a GPU request together from its separate pairs and lets gpuReq2Str turn it into text.
    // initGpuReq comes first so that members without a pair still have a starting value.
    void gpuLine(const char* name) {
        struct gpuReq gpu;
        initGpuReq(&gpu);
        // The fallback applies when the pair is missing. A pair that does not begin with a number
        // gives 0, as atoi does.
        auto number = [this](int id, int fallback) {
            const char* text = getValuePair(m_req->submitExt, id);
            return text != nullptr ? atoi(text) : fallback;
        };
        gpu.num = number(1036, -1);
        gpu.mode = number(1037, 4);
        gpu.mps = number(1038, -1);
        gpu.j_exclusive = number(1040, -1);
        // The order must match the ids 1070 to 1073, gmodel being 1070 and nvlink 1073. The size
        // of gmodel bounds all four copies, so the other three members must not be smaller; longer
        // texts are cut.
        char* texts[] = {gpu.gmodel, gpu.gmem, gpu.gtile, gpu.nvlink};
        for (int i = 0; i < 4; ++i) {
            const char* text = getValuePair(m_req->submitExt, 1070 + i);
            if (text != nullptr) {
                snprintf(texts[i], sizeof gpu.gmodel, "%s", text);
            }
        }
        char* out = gpuReq2Str(&gpu);
        // If the collected values cannot be turned into text, a second try asks for one GPU with
        // the other three numbers at 0; the copied texts stay as they are. If that fails too, no
        // line is written.
        if (out == nullptr) {
            gpu.num = 1;
            gpu.mode = 0;
            gpu.mps = 0;
            gpu.j_exclusive = 0;
            out = gpuReq2Str(&gpu);
        }
        if (out != nullptr) {
            quoted(name, out);
            free(out);
        }
    }

    // For the input file the line carries the path itself, for the job command just Y. A set input
    // bit with a null path falls through to the reset test.
    void spoolLines() {
        if ((m_req->options2 & VYQ_SUB2_IN_FILE_SPOOL) && m_req->inFile != nullptr) {
            quoted("VYQ_SUB2_IN_FILE_SPOOL", m_req->inFile);
        } else if (m_req->delOptions2 & VYQ_SUB2_IN_FILE_SPOOL) {
            line("VYQ_SUB2_IN_FILE_SPOOL", kReset);
        }
        if (m_req->options2 & VYQ_SUB2_JOB_CMD_SPOOL) {
            line("VYQ_SUB2_JOB_CMD_SPOOL", "Y");
        } else if (m_req->delOptions2 & VYQ_SUB2_JOB_CMD_SPOOL) {
            line("VYQ_SUB2_JOB_CMD_SPOOL", kReset);
        }
    }

    // The queue is written on the strength of its pointer, because the request that runEswitch
    // builds has no option bits set. That function also stores pair 1003, the job text.
    void switchLines() {
        if (m_how->mode != 2) {
            return;
        }
        if (m_req->queue != nullptr) {
            quoted("VYQ_SWITCH_QUEUE", m_req->queue);
        }
        line("VYQ_SWITCH", "Y");
        const char* job = getValuePair(m_req->submitExt, 1003);
        if (job != nullptr) {
            quoted("VYQ_SWITCH_JOB", job);
        }
    }

    void commandLines() {
        if (m_how->commandName == nullptr || m_req->command == nullptr) {
            return;
        }
        line("VYQ_SUB_COMMANDNAME", "\"" + shellEscaped(commandName(m_req->command)) + "\"");
        const char* joined = scriptToCommandLine(m_req->command);
        const char* escaped = joined != nullptr ? addBackSlashs(joined) : nullptr;
        // Running out of memory in either helper is logged but does not count as a write failure:
        // the name line above stays and the rest of the request is still written.
        if (escaped == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "runBatchEsub", "addBackSlashs()");
            return;
        }
        rawQuoted("VYQ_SUB_COMMAND_LINE", escaped);
    }

    // Escapes the same four characters as addBackSlashs but returns a string of its own, so it
    // leaves the per-thread buffer alone.
    static std::string shellEscaped(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '"' || c == '`' || c == '\\' || c == '$') {
                out += '\\';
            }
            out += c;
        }
        return out;
    }

    // The program a job runs: in a script, the first word of its first line
    // that is neither blank nor a comment.
    static std::string commandName(const std::string& command) {
        size_t start = 0;
        // A command with this mark is a script, and its first line is passed over. Other commands
        // are read from their first character, so "sleep 60" gives "sleep".
        if (command.find("_USER_\\SCRIPT_") != std::string::npos) {
            start = command.find('\n');
            start = start == std::string::npos ? command.size() : start + 1;
            // Skipping blanks also skips empty lines, and the loop repeats because more of them
            // may follow a comment. From "#!/bin/sh", an empty line and "sleep 5" it stops at
            // "sleep". At the end of the text neither test applies and it ends.
            for (;;) {
                while (start < command.size() &&
                       isspace(static_cast<unsigned char>(command[start]))) {
                    ++start;
                }
                if (start < command.size() && command[start] == '#') {
                    size_t end = command.find('\n', start);
                    start = end == std::string::npos ? command.size() : end + 1;
                    continue;
                }
                break;
            }
            size_t end = command.find('\n', start);
            std::string first = command.substr(start, end == std::string::npos ? end : end - start);
            // When the first line left over holds this mark, no command line came before it, and
            // the name is empty.
            if (first.find("_USER_SCRIPT_") != std::string::npos) {
                return "";
            }
        }
        size_t end = start;
        while (end < command.size() && !isspace(static_cast<unsigned char>(command[end]))) {
            ++end;
        }
        return command.substr(start, end - start);
    }

    // The two maxima come back in the order of the names below. No requirement text, or a nonzero
    // result, means that neither line is written.
    void usageLines() {
        if (m_req->resReq == nullptr) {
            if (logclass & (LC_TRACE | LC_RESREQ)) {
                vy_syslog(LOG_DEBUG, "%s, Empty resource requirement string",
                          "getMaxValFromRusage_r()");
            }
            return;
        }
        float maxima[2] = {0, 0};
        if (getMaxValFromRusage_r(m_req, maxima) != 0) {
            return;
        }
        const char* names[] = {"VYQ_SUB_MEM_USAGE", "VYQ_SUB_SWP_USAGE"};
        for (int i = 0; i < 2; ++i) {
            // Written as a negation so that a NaN is skipped together with 0 and negative values;
            // a test for "at most 0" would let it through to the conversion.
            if (!(maxima[i] > 0)) {
                continue;
            }
            // Rounds up, so 100.2 is written as 101. The wider type keeps values beyond int
            // comparable, and the test below leaves them out: 3000000000 gives no line.
            long long rounded = static_cast<long long>(ceil(static_cast<double>(maxima[i])));
            if (rounded == kResetCount) {
                line(names[i], kReset);
            } else if (rounded != kUnsetCount && rounded < kResetCount) {
                line(names[i], std::to_string(rounded));
            }
        }
    }

    // Here the reset bit is looked at first and wins over the option bit, the other way round from
    // the flags in one(). A set option gives the number of files and then one line per file,
    // counted from 0.
    void transferLines() {
        if (m_req->delOptions & VYQ_SUB_OTHER_FILES) {
            line("VYQ_SUB_OTHER_FILES", kReset);
            return;
        }
        if ((m_req->options & VYQ_SUB_OTHER_FILES) == 0) {
            return;
        }
        line("VYQ_SUB_OTHER_FILES", std::to_string(m_req->nxf));
        for (int i = 0; i < m_req->nxf && m_req->xf != nullptr; ++i) {
            const xFile& xf = m_req->xf[i];
            // The signs come in a fixed order: "@", then the ">" group, then the "<" group, and in
            // each group the doubled sign wins. Options 0x1 with files a and b give "a > b"; 0x1
            // and 0x2 together give "><".
            std::string op = (xf.options & 0x20) ? "@" : "";
            op += (xf.options & 0x4) ? ">>" : (xf.options & 0x1) ? ">" : "";
            op += (xf.options & 0x8) ? "<<" : (xf.options & 0x2) ? "<" : "";
            std::string value = std::string(xf.subFn != nullptr ? xf.subFn : "") + " " + op + " " +
                                (xf.execFn != nullptr ? xf.execFn : "");
            rawQuoted(("VYQ_SUB_OTHER_FILES_" + std::to_string(i)).c_str(), value.c_str());
        }
    }

    // Each text goes into the file and into this process's environment, which programs started
    // afterwards inherit. In pack mode it comes from the request's own pair, because subAdditional
    // is shared by the whole process.
    void additionalLines() {
        if (m_how->packMode) {
            const char* text = getValuePair(m_req->submitExt, 1004);
            if (text != nullptr) {
                rawQuoted("VYQ_SUB_ADDITIONAL", text);
                setenv("VYQ_SUB_ADDITIONAL", text, 1);
            }
            return;
        }
        if (subAdditional != nullptr) {
            rawQuoted("VYQ_SUB_ADDITIONAL", subAdditional);
            setenv("VYQ_SUB_ADDITIONAL", subAdditional, 1);
        }
        if (switchAdditional != nullptr) {
            rawQuoted("VYQ_SWITCH_ADDITIONAL", switchAdditional);
            setenv("VYQ_SWITCH_ADDITIONAL", switchAdditional, 1);
            // Must come after the block above: in the environment a switch's text replaces one set
            // from subAdditional, while the file keeps the two under separate names.
            setenv("VYQ_SUB_ADDITIONAL", switchAdditional, 1);
        }
    }

    FILE* m_file;
    const jobSubReq* m_req;
    const esubWriteMode* m_how;
    bool m_ok = true;
};

// These hold the texts that the two helpers below hand out. They are separate so that the result
// of one can be the input of the other, as in commandLines, and per thread so that threads do not
// replace each other's text.
thread_local std::string t_commandLine;
thread_local std::string t_backslashed;

}  // namespace

// Neither flushes nor closes the file. A null argument gives -1 before anything is written;
// running out of memory also gives -1 but keeps the lines already out.
int writeEsubParams(FILE* file, const struct jobSubReq* req, const esubWriteMode* how) {
    if (file == nullptr || req == nullptr || how == nullptr) {
        return -1;
    }
    try {
        Writer writer(file, req, how);
        writer.all();
        return writer.ok() ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// The body is what lies between the first two marks. Without a mark the command comes back as a
// copy; with a single one, all the text after it is returned with its line ends kept.
const char* scriptToCommandLine(const char* command) {
    if (command == nullptr) {
        return nullptr;
    }
    try {
        static const char kMark[] = "SCRIPT_\n";
        std::string text = command;
        size_t first = text.find(kMark);
        if (first == std::string::npos) {
            t_commandLine = text;
            return t_commandLine.c_str();
        }
        // sizeof counts the terminating null too, so the mark's length is 9 - 1 = 8.
        size_t from = first + sizeof kMark - 1;
        size_t second = text.find(kMark, from);
        if (second == std::string::npos) {
            t_commandLine = text.substr(from);
            return t_commandLine.c_str();
        }
        // The second mark may stand in the middle of its line, so the body ends at the newline
        // before that line. If that newline belongs to the first mark, there is no body.
        size_t lastNewline = text.rfind('\n', second);
        std::string body = lastNewline == std::string::npos || lastNewline < from
                               ? std::string()
                               : text.substr(from, lastNewline + 1 - from);
        // Each line end becomes ";" before a line with something on it, a
        // blank before an empty one; the last one a blank.
        for (size_t at = body.find('\n'); at != std::string::npos; at = body.find('\n', at + 1)) {
            size_t next = body.find('\n', at + 1);
            std::string following =
                next == std::string::npos ? std::string() : body.substr(at + 1, next - at - 1);
            // For the lines "a", "", "b" the first line end becomes a blank, the second ";" and
            // the last a blank, which gives "a ;b ". A line of blanks counts as empty.
            bool filled = following.find_first_not_of(" \t\r\v\f") != std::string::npos;
            body[at] = next != std::string::npos && filled ? ';' : ' ';
        }
        t_commandLine = body;
        return t_commandLine.c_str();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// A null or empty text comes back as the caller's own pointer, not as the buffer. Otherwise echo
// $HOME becomes echo \$HOME.
const char* addBackSlashs(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        return text;
    }
    try {
        // The text must not be an earlier result of this function on the same thread, since
        // clearing the buffer would wipe it before it is read.
        t_backslashed.clear();
        for (const char* p = text; *p != '\0'; ++p) {
            if (*p == '`' || *p == '"' || *p == '\\' || *p == '$') {
                t_backslashed += '\\';
            }
            t_backslashed += *p;
        }
        return t_backslashed.c_str();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
