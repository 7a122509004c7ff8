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

// The usage terms of one rusage alternative: comma-separated terms of
// "name=value" pairs joined by ":". The memory and swap amounts raise
// rusageMax[0] and rusageMax[1] (never lower them). 0 (also for a blank
// text), -1 for more than 255 terms, -3 for a bad term.
int parseUsage_r(const char* text, float* rusageMax, int options);

// A rusage duration: a number with an optional unit (h hours, m or none
// minutes, s seconds) or a parenthesised list of whole numbers with units.
// 0 with the seconds of the single or first duration, or -3; numbers are read
// in 64 bits and a duration past 2147483647 seconds is refused.
int parseUsageDuration_(const char* value, long long* seconds);

enum {
    // Parse options of parseResReq_r.
    RESREQ_PARSE_RUSAGE = 0x4,
    RESREQ_PARSE_STRICT = 0x2000,
    RESREQ_PARSE_NO_RUSAGE_OR = 0x4000,
    // Check flags of the requirement checks.
    RESREQ_CHECK_NO_RUSAGE = 0x8,
    RESREQ_CHECK_NO_RUSAGE_OR = 0x10,
};

// One simple requirement: its sections found strictly (each keyword once,
// plain text only at the start) or leniently, then with RESREQ_PARSE_RUSAGE
// each rusage alternative (separated by exactly "||") parsed. 0, -1 for a
// syntax error, -5 without memory, or the first failure of parseUsage_r.
int parseResReq_r(const char* text, float* rusageMax, int options);

// The simple requirement check: accepted (0) when the strict or the lenient
// sectioning takes it, else -1.
int genRTreeNode_r(const char* text, float* rusageMax, int flags);

// A compound requirement: an optional global same section before or after
// the sum, and terms joined by "+", each an optional count with "*" and a
// simple requirement in braces; only the last term may go without a count.
// 0 or -1. The caller's text is left as it was.
int checkCompoundResReq_r(char* text, float* rusageMax, int flags);

// Whether an alternative ends at the position: the end of the text, or "||"
// followed by "{" after a "}" (or a "}@delay").
int isAltSeparator_r(const char* start, const char* position);

// Alternatives in braces joined by "||", each after the first with an
// optional "@delay" that never falls. 0 or -1; the caller's text is left as
// it was.
int checkAlternativeResReq_r(char* text, float* rusageMax, int flags);

// Checks the request's requirement by its form and keeps its largest memory
// and swap amounts: 0 when checked and accepted, -1 when a check failed, 1
// when not checked (no requirement, or form -1, 3 or 4).
struct jobSubReq;
int getMaxValFromRusage_r(const struct jobSubReq* req, float* rusageMax);
