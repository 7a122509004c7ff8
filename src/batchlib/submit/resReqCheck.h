#pragma once

// Structural checks of a job's resource requirement before it leaves the
// submission host. Nothing is looked up: only sections, brackets, braces and
// separators are checked.

// The form of a requirement: 0 simple (no braces), 1 compound, 2
// alternative, 3 a lone "|" outside affinity sections, 4 a lone "&", -1 when
// the counts of "{" and "}" differ. The text is not changed.
int checkResReqStr_r(const char* text);

// 1 when the text is one global same section: "same", optional blanks and a
// bracketed text that is neither blank nor a lone ":", only blanks around.
int isSameSection_r(const char* text);
