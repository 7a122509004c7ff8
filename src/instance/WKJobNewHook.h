#pragma once

#include <functional>
#include <string>

// What the batch side does once a job's New is taken in (it drops the mark of
// a submission in flight). The batch side sets it when its agent is made; the
// instance side only calls it, so it need not know the batch side.
std::function<void(const std::string&)>& jobNewTakenHook();

// The command and working folder the batch side stored with a job's
// submission, by the job instance's name: false when it holds none.
std::function<bool(const std::string& name, std::string& command, std::string& workDir)>&
submittedFieldsHook();
// What the batch side does once the run of a job (or of one submission of a
// job array) has ended and its records are written: lets go of what it
// stored with the submission.
std::function<void(const std::string&)>& jobRunEndedHook();
