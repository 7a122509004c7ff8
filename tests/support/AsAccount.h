#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// Work done by a process of another local account (its user and group ids, no
// supplementary groups): a client of the daemon as that account is, which the
// daemon knows only by what the client sends. The child talks to the test in
// reports, and may wait for the test's word between them.
class AccountProcess {
  public:
    // The child's side.
    class Channel {
      public:
        Channel(int toParent, int fromParent) : m_out(toParent), m_in(fromParent) {}
        // Sends one report to the test.
        void report(const std::string& text);
        // Waits until the test says go (or has gone).
        void awaitGo();

      private:
        int m_out;
        int m_in;
    };
    using Work = std::function<void(Channel&)>;

    // Starts the work in a child of the account; started() is false when the
    // account is missing or the child could not be made.
    AccountProcess(const std::string& account, const Work& work);
    ~AccountProcess();
    AccountProcess(const AccountProcess&) = delete;
    AccountProcess& operator=(const AccountProcess&) = delete;

    bool started() const { return m_pid > 0; }
    // The next report; empty when the child ended without one or took longer
    // than the seconds.
    std::string nextReport(int seconds = 300);
    void go();
    // Waits for the child's end; whether it exited 0.
    bool finish();

  private:
    pid_t m_pid = -1;
    int m_reports = -1;
    int m_orders = -1;
};

// The work's one report, as the account: what it returned.
std::string asAccount(const std::string& account, const std::function<std::string()>& work);
