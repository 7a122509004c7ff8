#pragma once

// The frame of the check of the submit option -ext (-extsched), the text the
// batch system hands to its external scheduler integrations: a list of
// entries separated by ";", each a section NAME[...] of one integration or a
// keyword=value entry. The client checks the syntax before submitting, so a
// user learns of a wrong text at once.

// 1 when the text is accepted, 0 when refused (the reason in
// extSyntaxErrMsg()). The text must not be null; enclosing double quotes are
// removed from it in place.
int extSyntaxChk(char* text);
// The reason of the last refusal (empty after an accepted text).
const char* extSyntaxErrMsg(void);

// Finds -ext or -extsched among the options embedded in a job script (the
// vector's entries 1 to count - 2), checks its value, removes it from the
// vector and stores the value in *current. A value already in *current (from
// the command line) makes the script's ignored. 0, or -1 when the job must not
// be submitted (the reason printed on standard error).
int extOptHandle(int* argc, char** argv, char** current);

// The text inside the section NAME[...] of the option text, in a buffer the
// next call overwrites; null when the text has no such section where a
// section may start (at the start or after ";"), its brackets do not match or
// the section is longer than 511 characters.
char* getExtSchedOptions(const char* text, const char* name);
