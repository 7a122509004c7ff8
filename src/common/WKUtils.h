#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <string>
#include <vector>

class WKIntSetting;

// One entry of a job array's index list: the indexes start, start + step, ...
// up to end.
struct WKIndexRange {
    int start = 0;
    int end = 0;
    int step = 1;
};

// The stateless helpers the daemon's parts share: escaping, splitting, number
// and time texts, running commands, identities and descriptor I/O.
class WKUtils {
  public:
    // Numbers and version comparison.
    static int compareDouble(double a, double b);
    static int isSameVersion(const char* version);

    // Tests and in-place edits.
    static bool containsHash(const std::string& text);
    static bool containsVariableReference(const std::string& text);
    static std::string& stripChars(std::string& text, const std::string& chars);
    static void replaceAll(std::string& text, const std::string& search,
                           const std::string& replacement);

    // Escaping and encoding.
    static std::string escapeXML(const std::string& text);
    static std::string unescapeXML(const std::string& text);
    // A client's text made safe for one log line: control characters and
    // the backslash become backslash escapes ("\\n", "\\x1b", "\\\\").
    static std::string escapeControlChars(const std::string& text);
    static void encodeHyphen(std::string& text);
    static void decodeHyphen(std::string& text);
    static void encodeCalendarNameDashes(std::string& expression);
    static void decodeUnicodeEscapes(std::string& text);

    // Trimming, case and splitting.
    static void trim(std::string& text);
    static void trimWhitespace(std::string& text);
    static std::string toUpper(const std::string& text);
    static std::string toLower(const std::string& text);
    static void split(std::list<std::string>& out, const std::string& text,
                      const std::string& delimiters);
    static void splitAtChar(const std::string& text, char delimiter, std::list<std::string>& out);
    static void splitArguments(std::list<std::string>& out, const std::string& commandLine);

    // Numbers and names.
    static bool intToString(int value, std::string& out);
    static bool parseInt(const std::string& text, int& out);
    static bool hasNumericPrefix(const std::string& text);
    static void splitDomainUser(const std::string& text, std::string& user, std::string& domain);
    static std::string afterFirstColon(const std::string& text);
    static std::string afterLastColon(const std::string& text);
    // The instance id of a scoped item name ("123:job1" gives 123); logs 26027
    // and gives 0 for a name without ":". The event definitions call it.
    static int64_t instanceIdOf(const std::string& scopedName);
    // The largest id an instance has: a request writes an id as a long, but
    // an instance's id is an int.
    static constexpr int64_t kMaxInstanceId = 2147483647;
    // The instance id a request writes: a whole decimal number, blanks
    // around it allowed. Anything else (12abc, 30x, abc, "") names no
    // instance and reads as 0, which no instance has, so that a slip never
    // reaches the instance whose number it begins with. A number above
    // kMaxInstanceId names none either and reads as 0: narrowed to an int
    // it would name the instance of its low bits.
    static int64_t readInstanceId(const std::string& text);
    // The text is a whole decimal number, blanks around it allowed, above
    // kMaxInstanceId: however many digits it has.
    static bool isInstanceIdTooLarge(const std::string& text);

    // Lists of assignments.
    static bool joinAssignments(std::string& joined, const std::string& commaList);
    static std::string joinAssignmentValues(const std::string& commaList);
    static void insertAll(std::map<std::string, std::string>& into,
                          const std::map<std::string, std::string>& from);

    // Time texts.
    static std::string timeText(time_t seconds);
    static std::string maskedTimeText(time_t seconds);
    static std::string nowToMaskedText();
    static std::string ctimeText(const time_t* seconds);

    // Paths and directories.
    // The file of a flow (kind 0), global (1) or parent-flow (2) variable in the
    // directory; any other kind has no prefix. Characters that would leave the
    // directory or break the name are replaced.
    static std::string getVariableFilePath(const std::string& name, const std::string& directory,
                                           int kind);
    // Creates every missing directory of the path (mode 0755): 0, -1 when a
    // directory cannot be created, -2 for no path.
    [[nodiscard]] static int makeDirectories(const char* path);

    // Flow names, job names and array index lists.
    // The digits from position from up to (not including) position to: their
    // value, 0 for an empty stretch, -1 when one is not a digit or the value
    // does not fit an int.
    static int parseIndexNumber(int from, int to, const std::string& text);
    static int countIndexes(const std::string& entry);
    static bool sameArrayShape(const std::string& a, const std::string& b);
    // Element names and number ranges "a-b"; a bad piece empties the list.
    static void parseArrayElements(const std::string& text, std::list<std::string>& out);
    // The owner part of a full flow name in the one form used for owners; the
    // next three are defined with the users they need (security/WKUtilsOwner.cpp).
    static bool replaceUserNameInFlowName(std::string& out, const std::string& fullName);
    static void normalizeFlowOwner(std::string& fullName);
    static std::string moveCalendarOwner(const std::string& definition);
    static bool isValidJobName(const std::string& name);
    static bool isJobNameChar(char c);

    // Descriptor I/O with companion programs.
    [[nodiscard]] static int b_write_fix(int fd, const void* bytes, int length);
    [[nodiscard]] static int b_read_fix(int fd, void* buffer, int length);
    [[nodiscard]] static int nb_read_fix(int fd, void* buffer, int length);
    static void setNonBlocking(int fd);
    static void sleepMillis(int milliseconds);
    // Waits until the descriptor is readable: 1 readable, 0 time-out, -1 failure
    // (errno says why). A negative time-out waits without limit; interruptions by
    // a signal are waited through with the time that is left.
    [[nodiscard]] static int waitReadable(int fd, int timeoutMs);
    // The host name as gethostname gives it (128-byte buffer); false when it
    // cannot be read.
    static bool getHostName(std::string& name);
    // The password entry of a user, its texts in the buffer, which grows by 512
    // bytes while the entry does not fit. False when there is no such user or the
    // look-up fails; std::bad_alloc when the buffer cannot grow.
    static bool lookupPassword(const std::string& user, struct passwd& entry,
                               std::vector<char>& buffer);
    static long gettid();
    // The allocator keeps the pages of what was freed for the process's life
    // unless asked to give them back; asked here, when at least `worth` bytes
    // lie free (the walk costs a little each time).
    static void giveBackFreedMemory(size_t worth = 64 * 1024 * 1024);
    // A null-terminated vector of newly allocated C texts, or null when memory
    // runs out; free with freeArgv.
    static char** toArgv(const std::list<std::string>& words);
    static void freeArgv(char** argv);
};

// A new unique file (mode 0600) for temporary data in the directory, or without
// one in QN_WORK_DIR "/tmp/"; TMPDIR, when it names a directory, wins. The
// name is malloc'ed for the caller to free; null on failure.
char* generateTempFileName(const char* directory, const char* prefix);
// The same file left open for writing (created exclusively, never through a
// link, closed on exec): its descriptor, with its name in path; -1 on failure.
[[nodiscard]] int openTempFile(const char* directory, const char* prefix, std::string& path);
// Fills the first "%t" with the time (when not 0) and the first "%u" with the
// user (when not empty).
void resolveDir(const time_t* seconds, const std::string& user, std::string& directory);
// Makes the path a directory, moving a non-directory in the way to path ".bak";
// the operation names the caller in the log line of a failed move.
void setDirectory(const char* path, const char* operation = "setDirectory");
// 0 when the path is a directory, else -1.
[[nodiscard]] int verifyDirectory(const char* path);
// Removes the tree without following symbolic links: 0 or -1.
[[nodiscard]] int deleteDirectory(const char* path);

// Splits "[entries]" into its ranges, appended in order. Throws
// WKCommonException 24 to 27 for a malformed list.
void parseIndexList(const std::string& text, std::vector<WKIndexRange>& ranges);
// Checks one entry against the ranges seen so far in its list and appends it
// to both.
void addIndices(const std::string& entry, std::vector<WKIndexRange>& seen,
                std::vector<WKIndexRange>& ranges);
// The name without its parenthesised parts.
std::string stripFlowArrayIndex(const std::string& name);

// Copy of a text with every byte of 128 or more written as "\x" and three octal digits.
std::string toOctal(const std::string& text);

// Runs a command as a child in its own process group with its output collected;
// the whole group is killed afterwards. Results: the exit status (0 to 255; 127
// when the program could not be executed), 102 time-out, 103 no pipe or process,
// -1 ended on a signal. The further arguments end with a null pointer. A command
// past its time-out is killed with its group and reaped.
[[nodiscard]] int getCommandOutput(const std::string& command, std::string& output,
                                   int timeoutSeconds, int maxLength, bool external,
                                   bool splitCommand, ...);
// The environment entries given ("NAME=value") replace or add to what the
// child inherits; a value that must not be seen by other accounts goes there,
// not among the arguments, which every account can read while it runs.
[[nodiscard]] int getCommandOutputArgs(const std::string& command, std::string& output,
                                       int timeoutSeconds, int maxLength, bool external,
                                       bool splitCommand, const std::vector<std::string>& arguments,
                                       const std::vector<std::string>& environment = {});
// The program of that name in the first absolute folder of PATH that holds it
// as an executable, the way a shell finds it; empty when none does. A relative
// folder of PATH is passed over: it would run whatever lies in the caller's
// current directory.
std::string findOnPath(const std::string& name);
// A command's time-out setting in seconds: the key's value when it is a whole
// number of at least 0 (0: no limit), else five minutes.
int commandTimeoutSetting(const WKIntSetting& setting);
// The batch-command form, with the time-out QN_VYR_COMMAND_TIMEOUT: judged by
// its output, not its exit status.
[[nodiscard]] bool getCommandOutput(const std::string& program, const char* arg1, const char* arg2,
                                    const char* failureMarker, std::string& output, bool external);

// Submits a web-portal form through the portal's command-line client (the
// Java launcher of QN_HOME/QN_VERSION/QN_ARCH "/jre" with "hnxclient.jar"):
// the form template is the parameter "BasedTemplateName", the fields are the
// parameters whose keys begin with "__hnx__" (the prefix dropped, in key
// order), and a flow-based form also gets FLOW_ID. The entry
// "__hnx__JOB_NAME" is removed from the caller's map. Every value reaches the
// client as an argument of its own, never through a shell. True when the
// client ended with status 0; its output is left in output either way.
[[nodiscard]] bool submitHNXTemplateForm(const std::string& jobName, const std::string& token,
                                         bool flowBased,
                                         std::map<std::string, std::string>& parameters,
                                         std::string& output, const std::string& instanceName);

// Takes the identity of a user: mode 1 switches the effective ids only (root
// can be regained), any other mode switches for good. Throws WKCommonException 12.
void setUids(const std::string& user, int mode, bool withGroups);
// Kills a whole process group as root through the shell; 0 when that worked.
int kill_r(pid_t group);
