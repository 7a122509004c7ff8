// Dependency conditions of -w: done, ended and exit of other jobs, joined
// with &&, || and !, in parentheses as needed.
//   done("name")   every element of the newest job of that name is DONE
//   ended("name")  every element has ended, DONE or EXIT
//   exit("name")   every element has ended and one exited; exit("name", 3)
//                  or exit("name", >= 3) asks for that exit code
// A name may be a job id, end in "[N]" for one element, or in "%*" or "[*]"
// for every element of a job array (the plain name means them all too).
// A condition on a job that does not exist yet is not met: the job waits.
#pragma once

#include <string>
#include <vector>

#include "JobTable.h"

namespace vysim {

// True when the text is a condition; otherwise false with the reason.
bool checkCondition(const std::string& text, std::string& error);

// Whether the condition holds over the table's entries (false for a text
// that is no condition).
bool conditionMet(const std::string& text, const std::vector<JobEntry>& table);

}  // namespace vysim
