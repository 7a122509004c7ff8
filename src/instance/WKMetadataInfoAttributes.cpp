// The tagging of a run's output files through the installation's metascripts.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <new>
#include <vector>

#include "common/WKException.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKSettings.h"
#include "common/WKStringTokenizer.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "instance/WKMetadataInfo.h"

namespace {

// Tags each output file of a captured run with attribute lines made from its values and variables.
// writeExtendedAttributes builds the lines once, then chooses for each file the account to run as
// and calls two metascripts, first for the file's ID and then for its attributes. Each call goes
// through _runMetascript, which writes a short bash script to a temporary file, runs it and
// removes it. A capture must come first, and for an array also setJobStatusInfo, which supplies
// the element's files. Failures that print something go to the history and the log, and the loop
// moves on to the next file.
const char* const kSource = "WKMetadataInfo";
// Used when the setting cannot be read or is negative; a zero is passed on as it is.
constexpr int kDefaultScriptTimeout = 15;

// One shell word that stands for the text as it is: the metascripts run as
// root or as the run's user, and file names and values come from users.
std::string shellWord(const std::string& text) {
    // Inside single quotes the shell expands nothing, but a single quote cannot be escaped there
    // either. Each one therefore closes the quoted part, adds an escaped quote and opens a new
    // part: it's becomes 'it'\''s'.
    std::string word = "'";
    for (char c : text) {
        if (c == '\'') {
            word += "'\\''";
        } else {
            word += c;
        }
    }
    return word + "'";
}

// The file named is removed when the scope ends, on every way out.
class RemovedFile final {
  public:
    explicit RemovedFile(std::string path) : m_path(std::move(path)) {}
    // The result is ignored, since a destructor has no caller to report to.
    ~RemovedFile() { (void)unlink(m_path.c_str()); }
    // A copy would remove the same path a second time, perhaps while the first object still needs
    // the file.
    RemovedFile(const RemovedFile&) = delete;
    RemovedFile& operator=(const RemovedFile&) = delete;

  private:
    std::string m_path;
};

// The two texts fill the message in order and may be left out; callers pass pointers to locals
// that live until the call returns.
void logCatalogue(const char* fn, int level, int number, const std::string* a = nullptr,
                  const std::string* b = nullptr) {
    int saved = errno;
    WKI18NMsg msg(number, level);
    if (a != nullptr) {
        msg << *a;
    }
    if (b != nullptr) {
        msg << *b;
    }
    std::string text = msg.getText();
    // Building the message may change errno, so the value from entry is put back for the %m in the
    // format below.
    errno = saved;
    logMessage(kSource, level, "%s: %s: %m", fn, text.c_str());
}

// An empty name is never found, because the loop ends at the empty text before comparing it.
bool isKey(const char* const* table, const std::string& name) {
    for (; **table != '\0'; ++table) {
        if (name == *table) {
            return true;
        }
    }
    return false;
}

bool accountExists(const std::string& user) {
    struct passwd entry {};
    std::vector<char> buffer;
    try {
        // An empty name is turned down without a lookup. Running out of memory counts as no such
        // account, which makes _getRunAsUser fall back to the submission user.
        return !user.empty() && WKUtils::lookupPassword(user, entry, buffer);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

void WKMetadataInfo::writeExtendedAttributes() {
    static const char* const kFn = "WKMetadataInfo::writeExtendedAttributes()";
    logMessage(kSource, 8, "%s: entered", kFn);
    if (!_provenanceEnabled() || m_values.empty()) {
        return;
    }
    const std::vector<std::string> lines = _buildAttributeLines();
    const std::string submissionUser = getValue("SubmissionUser");
    std::string outputs = getValue("OutputFiles");
    // The list in m_values still has its references, so an element's files come from
    // m_elementValues. If setJobStatusInfo has not run, there is no such entry and nothing is
    // tagged.
    if (m_kind == kJobArray) {
        auto found = m_elementValues.find("OutputFiles");
        outputs = found != m_elementValues.end() ? found->second : std::string();
    }
    std::list<std::string> files;
    WKStringTokenizer::split(outputs, files, ",");
    for (const std::string& file : files) {
        // A name that could not be resolved names no file.
        if (WKUtils::containsVariableReference(file)) {
            continue;
        }
        // For a flow the account is asked from each file, whose attributes may name the job user;
        // a job's files all use its submission user. Both scripts then run for the file, whatever
        // the first one returns.
        const std::string user = m_kind == kFlow ? _getRunAsUser(file) : submissionUser;
        (void)_setGlobalFileID(file, user);
        (void)_setExtendedAttributes(file, lines, user);
    }
    logMessage(kSource, 8, "%s: ended", kFn);
}

// The table's keys come first, in table order and even with an empty value, as in
// "FLOW.Owner=ann". The variables follow in name order, without those whose name is a table key,
// so a variable cannot add a second line for a captured value.
std::vector<std::string> WKMetadataInfo::_buildAttributeLines() const {
    std::vector<std::string> lines;
    if (m_kind == kFlow) {
        for (const char* const* key = s_flowKeys; **key != '\0'; ++key) {
            lines.push_back(std::string("FLOW.") + *key + "=" + getValue(*key));
        }
        for (const auto& [name, value] : m_userVariables) {
            if (!isKey(s_flowKeys, name)) {
                lines.push_back("FLOW." + name + "=" + value);
            }
        }
        return lines;
    }
    const bool element = m_kind == kJobArray;
    const char* const* table = element ? s_jobArrayElementKeys : s_jobKeys;
    for (const char* const* key = table; **key != '\0'; ++key) {
        // Status, times and CurrentIndex are right for an element without a special case, as
        // setJobStatusInfo writes them to m_values itself.
        std::string value = getValue(*key);
        auto own = m_elementValues.find(*key);
        // An element's command, directory and inputs are its own.
        if (element && own != m_elementValues.end() &&
            (own->first == "SubmissionCmd" || own->first == "JobWorkDir" ||
             own->first == "InputFiles")) {
            value = own->second;
        }
        lines.push_back(std::string("JOB.") + *key + "=" + value);
    }
    // Of a name defined twice the first stays: the element's own values,
    // then the user variables, then the environment.
    ValueMap more;
    if (element) {
        for (const auto& entry : m_elementValues) {
            // OutputFiles is not a key of the table, so the isKey test below would let it through
            // as a line of its own. The element's command, directory and inputs also land in this
            // map, but that test drops them.
            if (entry.first != "OutputFiles") {
                more.insert(entry);
            }
        }
    }
    // insert leaves existing names alone: with A=1 from the element and A=2 among the user
    // variables, A=1 is written.
    more.insert(m_userVariables.begin(), m_userVariables.end());
    more.insert(m_envVariables.begin(), m_envVariables.end());
    for (const auto& [name, value] : more) {
        if (!isKey(table, name)) {
            lines.push_back("JOB." + name + "=" + value);
        }
    }
    return lines;
}

// Returns -1 before anything runs if the temporary script cannot be created, written, made
// executable or closed. In that case out is left as the caller passed it.
int WKMetadataInfo::_runMetascript(const std::string& name,
                                   const std::vector<std::string>& arguments, std::string& out,
                                   const std::string& user) const {
    static const char* const kFn = "WKMetadataInfo::_runMetascript()";
    logMessage(kSource, 8, "%s: entered", kFn);
    std::string envDir;
    WKSettings::QN_ENVDIR.read(envDir);
    const std::string script = envDir + "/metascripts/" + name;
    std::string command = shellWord(script);
    for (const std::string& argument : arguments) {
        command += " " + shellWord(argument);
    }
    if (m_kind == kJobArray) {
        // The replacement also reaches into the quoted words. The index is a decimal number from
        // setJobStatusInfo, or "0" from the capture, so it brings in no quote that would break
        // them.
        command = _replaceIndexVariables(command, getValue("CurrentIndex"));
    }
    const std::string text = "#!/bin/bash\n\n" + command + "\n";
    logMessage(kSource, 8, "%s: commandScript=\n%s", kFn, text.c_str());

    std::string path;
    int fd = openTempFile(nullptr, "QN_", path);
    if (fd < 0) {
        logCatalogue(kFn, 3, 26272);
        return -1;
    }
    // Set up before the first write, so that the failing returns below leave no file behind. It
    // also lasts past getCommandOutput, which needs the script in place while it runs.
    RemovedFile removed(path);
    const std::string content = text + "\n";
    if (WKUtils::b_write_fix(fd, content.data(), static_cast<int>(content.size())) !=
        static_cast<int>(content.size())) {
        // Taken before close, which may overwrite errno.
        std::string reason = strerror(errno);
        (void)close(fd);
        logCatalogue(kFn, 3, 26224, &path, &reason);
        return -1;
    }
    // The script runs as the given user, who need not own the file; bash must be able to read it
    // as well as execute it. Only the owner may write to it.
    if (fchmod(fd, 0755) != 0) {
        (void)close(fd);
        logCatalogue(kFn, 4, 26226, &path);
        return -1;
    }
    // The descriptor must be closed before the run, because Linux refuses to execute a file that
    // is still open for writing. Close can also report a write error that came late.
    if (close(fd) != 0) {
        logCatalogue(kFn, 3, 26225, &path);
        return -1;
    }
    int timeout = -1;
    if (!WKSettings::QN_SYS_SCRIPT_TIMEOUT.read(timeout) || timeout < 0) {
        timeout = kDefaultScriptTimeout;
    }
    int rc = getCommandOutput(path, out, timeout, 0, true, false, user.c_str(),
                              static_cast<const char*>(nullptr));
    // The timeout is logged here, but 102 is still returned, so callers treat it like any other
    // failing status.
    if (rc == 102) {
        std::string quoted = "\"" + script + "\"";
        std::string limit = std::to_string(timeout);
        logCatalogue(kFn, 4, 26396, &quoted, &limit);
    }
    logMessage(kSource, 8, "%s: ended", kFn);
    return rc;
}

// Asks as root for the JOB.SubmissionUser attribute of the file. An answer of several lines
// arrives joined with "|", such as "ann|bob", and is compared as a whole. In every doubtful case
// the flow's SubmissionUser is returned.
std::string WKMetadataInfo::_getRunAsUser(const std::string& file) const {
    static const char* const kFn = "WKMetadataInfo::_getRunAsUser()";
    const std::string fallback = getValue("SubmissionUser");
    std::string out;
    int rc = _runMetascript("wqgetmeta", {"-f", file, "-k", "JOB.SubmissionUser"}, out, "root");
    std::vector<std::string> lines;
    std::string user;
    _splitOutputLines(out, lines, user);
    // What the file says is taken only for an account that is the flow's
    // own: the file's attributes may have been set by anyone who can write it.
    if (rc != 0 || user.empty() || (user != getValue("Owner") && user != fallback) ||
        !accountExists(user)) {
        logCatalogue(kFn, 4, 26399, &file);
        return fallback;
    }
    logMessage(kSource, 8, "%s: Got runas user <%s> from job output file <%s>", kFn, user.c_str(),
               file.c_str());
    return user;
}

int WKMetadataInfo::_setGlobalFileID(const std::string& file, const std::string& user) const {
    std::string out;
    int rc = _runMetascript("wqsetfileid", {file}, out, user);
    // Status 1 is passed over here, unlike in _setExtendedAttributes, and so is a failure that
    // printed nothing.
    if (rc != 0 && rc != 1 && !out.empty()) {
        std::vector<std::string> lines;
        std::string message;
        _splitOutputLines(out, lines, message);
        std::string first = lines.empty() ? std::string() : lines.front();
        // With status 2 only the first line becomes the message. For the lines "bad" and "disk",
        // status 2 records <bad>, while status 3 records <bad|disk>.
        if (rc == 2) {
            message = first;
        }
        _logMetadataFailure("|OutputFile=<" + file + ">|Message=<" + message + ">");
        logCatalogue("WKMetadataInfo::_setGlobalFileID()", 3, 26397, &first);
    }
    return rc;
}

int WKMetadataInfo::_setExtendedAttributes(const std::string& file,
                                           const std::vector<std::string>& attributes,
                                           const std::string& user) const {
    std::vector<std::string> arguments = {"-f", file, "-s"};
    // Every "name=value" line is an argument of its own and is quoted by _runMetascript, so a
    // value with blanks stays in one piece.
    arguments.insert(arguments.end(), attributes.begin(), attributes.end());
    std::string out;
    int rc = _runMetascript("wqsetmeta", arguments, out, user);
    if (rc != 0 && !out.empty()) {
        std::vector<std::string> lines;
        std::string message;
        _splitOutputLines(out, lines, message);
        std::string first = lines.empty() ? std::string() : lines.front();
        std::string last = lines.empty() ? std::string() : lines.back();
        if (rc == 2) {
            message = first;
            // The log message then shows the first line alone, matching what goes to the history.
            last.clear();
        }
        _logMetadataFailure("|OutputFile=<" + file + ">|Message=<" + message + ">");
        logCatalogue("WKMetadataInfo::_setExtendedAttributes()", 3, 26398, &first, &last);
    }
    return rc;
}

// The failure text begins with "|", so it can follow the job's data directly: "JobID=12" becomes
// "JobID=12|OutputFile=<...>|Message=<...>". For a flow it is the whole data.
void WKMetadataInfo::_logMetadataFailure(const std::string& failure) const {
    WKHistoryRecord record;
    if (m_kind == kFlow) {
        record = WKHistoryRecord(WKHistoryRecord::FLOW, getValue("Owner"),
                                 getValue("FlowID") + ":" + getValue("DefName"),
                                 "Failed to set extended attributes for flow", failure);
    } else if (m_kind == kJob) {
        record = WKHistoryRecord(WKHistoryRecord::JOB, getValue("SubmissionUser"),
                                 getValue("JobName"), "Failed to set extended attributes for job",
                                 "JobID=" + getValue("JobID") + failure);
    } else {
        record = WKHistoryRecord(
            WKHistoryRecord::JOB, getValue("SubmissionUser"), getValue("JobName"),
            "Failed to set extended attributes for job array element",
            "JobID=" + getValue("JobID") + "|JobIndex=" + getValue("CurrentIndex") + failure);
    }
    // A WKException from the history log is logged and goes no further, so the remaining files are
    // still tagged.
    try {
        WKHistoryLogBase::getHistoryLog()->logHistory(record);
    } catch (const WKException& e) {
        e.log();
    }
}

void WKMetadataInfo::_splitOutputLines(const std::string& text, std::vector<std::string>& lines,
                                       std::string& joined) {
    std::list<std::string> pieces;
    WKStringTokenizer::split(text, pieces, "\r\n");
    // Text without any piece leaves both results as they were. Lines are appended and not cleared,
    // so callers pass an empty vector.
    if (pieces.empty()) {
        return;
    }
    joined.clear();
    for (const std::string& piece : pieces) {
        lines.push_back(piece);
        // The pieces "a" and "b" give "a|b", which keeps a message of several lines in one field
        // of the history record.
        joined += (joined.empty() ? "" : "|") + piece;
    }
}
