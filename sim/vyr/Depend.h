// Dependency conditions of -w: done, ended, exit and started of other jobs,
// joined with &&, || and !, in parentheses as needed.
//   done("name")   every element of the newest job of that name is DONE
//   ended("name")  every element has ended, DONE or EXIT
//   started("name") every element has started: it runs (or is suspended
//                  while it runs) or has ended
//   exit("name")   every element has ended and one exited; exit("name", 3)
//                  or exit("name", >= 3) asks for that exit code
// A name may be a job id, end in "[N]" for one element, or in "%*" or "[*]"
// for every element of a job array (the plain name means them all too).
// Between two job arrays of the same size a "[*]" name pairs the elements
// one by one: the n-th element of the waiting array waits for the n-th of
// the other alone. Arrays of different sizes cannot be paired so: such a
// submission is refused (elementPairsFit).
// A condition on a job that does not exist yet is not met: the job waits.
#pragma once

#include <string>
#include <vector>

#include "JobTable.h"

namespace vysim {

// True when the text is a condition; otherwise false with the reason.
bool checkCondition(const std::string& text, std::string& error);

// Whether the condition holds over the table's entries (false for a text
// that is no condition) for the waiting job or element, which the table
// holds with its whole array.
bool conditionMet(const std::string& text, const std::vector<JobEntry>& table,
                  const JobEntry& waiting);

// Whether a job array of that many elements may be submitted with the
// condition: every "[*]" name of a job array there names one of the same
// size. False with the reason otherwise.
bool elementPairsFit(const std::string& text, const std::vector<JobEntry>& table, size_t elements,
                     std::string& error);

}  // namespace vysim
