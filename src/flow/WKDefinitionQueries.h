#pragma once

#include <string>

// The two answers that reading and checking a definition needs from
// subsystems above the definitions: the user variables replace the
// references in a job array's index list, and the batch system's
// configuration knows its maximum user priority. Each owner names its answer
// when it is made and withdraws it before it goes (the same life as its own
// singleton), so the definitions' folder includes nothing of theirs.
class WKDefinitionQueries final {
  public:
    using ReplaceReferences = std::string (*)(const std::string& text,
                                              const std::string& replacement);
    using MaxUserPriority = int (*)();

    WKDefinitionQueries() = delete;

    // Null withdraws the answer.
    static void setReplaceReferences(ReplaceReferences query);
    static void setMaxUserPriority(MaxUserPriority query);

    // The text with its user variable references replaced by the replacement.
    // With no owner, WKCommonException 2 after message 26001, as the
    // variable manager's own getter throws before it is made.
    static std::string replaceReferences(const std::string& text, const std::string& replacement);
    // The maximum user priority as kept from the batch system's last reading
    // (-1: none); read afresh by nobody here. With no owner, as above.
    static int getKeptMaxUserPriority();
};
