#pragma once

#include <functional>
#include <string>

// The way into the external execution program, through which commands run as
// another user. Job execution installs the runner once it exists; until then a
// command for it fails to start (101).
class WKExternalCommandRunner final {
  public:
    WKExternalCommandRunner() = delete;

    using Runner = std::function<int(const std::string& commandLine, std::string& output,
                                     int timeoutSeconds, int maxLength, const std::string& user)>;

    static void install(Runner runner);
    [[nodiscard]] static int run(const std::string& commandLine, std::string& output,
                                 int timeoutSeconds, int maxLength, const std::string& user);
};
