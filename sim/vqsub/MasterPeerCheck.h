#pragma once

#include <string>
#include <vector>

// While it lives, every call of the batch library reaches a master only when
// the port it connected to is held by root, by the submitting account or by
// an administrator of the cluster: a master that is down leaves its port to
// whoever takes it next, and a submission carries the job's script and the
// submitter's environment. A port held by any other account, or one whose
// holder this host cannot tell, gets nothing; refusal() then says why.
class MasterPeerCheck final {
  public:
    // The cluster's administrators by name, as its cluster file lists them.
    explicit MasterPeerCheck(const std::vector<std::string>& administrators);
    ~MasterPeerCheck();
    MasterPeerCheck(const MasterPeerCheck&) = delete;
    MasterPeerCheck& operator=(const MasterPeerCheck&) = delete;

    // Why the last connection was refused; empty when none was.
    const std::string& refusal() const { return m_refusal; }

    // The batch library's error number of a refused connection: the
    // submitter may not hand its job to that process.
    static constexpr int kRefused = 17;

  private:
    static int check(int socket, void* context);

    std::vector<long> m_administrators;
    std::vector<std::string> m_names;
    std::string m_refusal;
};
