#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <list>
#include <string>

#include "common/Ref.h"
#include "common/Referable.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

// One submission option of an other batch system, a line of its "submit.conf":
// the option as written (quotes kept), the job attribute that holds its value
// (also the shell variable the submit script receives) and a flag that is
// only reported.
struct WKOtherBatchSubmitOption {
    std::string option;
    std::string attribute;
    int flag = 0;
};

// The configuration of one other batch system, read from the folder
// QN_ENVDIR "/other_batch/" name: how it is reached (its "settings.conf") and
// its submission options ("submit.conf"). The daemon only reports host,
// user, folder, interval and time-out; the system's monitor program
// "eem.otherbatch" is the one that uses them. The systems are loaded once at
// start-up into a table ordered by name that does not change afterwards.
class WKOtherBatchConf : public Referable {
  public:
    explicit WKOtherBatchConf(const std::string& name) : m_name(name) {}
    virtual ~WKOtherBatchConf() = default;

    // Fills the table from the folders that hold the four required files; a
    // missing "other_batch" folder gives no systems and no message.
    static void load();
    // Appends every batch name in table order: the size of the list.
    static int getBatchNames(std::list<std::string>& names);
    // Appends every configuration in table order.
    static void getAllConfs(std::list<Ref<WKOtherBatchConf>>& confs);
    // The configuration of that name, or an empty Ref.
    static Ref<WKOtherBatchConf> getConf(const std::string& name);
    // Whether the system's folder holds "submit.sh", "control.sh", "query.sh"
    // and "settings.conf" as regular files.
    static bool checkBatchDir(const std::string& name);
    // QN_ENVDIR "/other_batch/" name.
    static std::string batchDir(const std::string& name);
    // Appends the entries of a job's "SubmitOptions" text (each a double
    // quoted option, a blank, the attribute, a blank, the flag and ";"):
    // the size of the list. Parsing stops at the first incomplete entry.
    static int parseSubmitOptions(const std::string& text,
                                  std::list<WKOtherBatchSubmitOption>& options);
    // Empties the table (shutdown; tests load several times).
    static void cleanup();

    // "settings.conf": false, logged, when it cannot be read or lacks
    // QN_EE_HOST or QN_EE_USER; fields read before a failure keep their values.
    [[nodiscard]] bool readConfig();
    // "submit.conf": false, silently, when it cannot be opened.
    [[nodiscard]] bool readSubmitConfig();
    // Both, the second only when the first succeeded.
    [[nodiscard]] bool readFiles();

    // "option attribute flag;" for every option in file order.
    std::string getSubmitOptionsText() const;
    // The fields as attributes of the element: the texts when not empty,
    // "QueryInterval" and "TimeOut" always.
    void writeXML(xercesc::DOMElement* element) const;

    const std::string& getName() const { return m_name; }
    const std::string& getHost() const { return m_host; }
    const std::string& getUser() const { return m_user; }
    const std::string& getTmpDir() const { return m_tmpDir; }
    int getQueryInterval() const { return m_queryInterval; }
    int getTimeOut() const { return m_timeOut; }
    const std::list<WKOtherBatchSubmitOption>& getSubmitOptions() const { return m_submitOptions; }

  private:
    std::string m_name;
    std::string m_host;
    std::string m_user;
    std::string m_tmpDir = "/tmp";
    int m_queryInterval = 30;
    int m_timeOut = 300;
    std::list<WKOtherBatchSubmitOption> m_submitOptions;
};
