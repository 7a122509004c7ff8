#pragma once

#include <string>

// Calendar ids may hold a backslash-u sequence, which a file name or a map key
// would not keep intact: the stored and cached forms write it "UE_BS_".
void escapeCalendarId(std::string& id);
void unescapeCalendarId(std::string& id);

class WKCalendarDef;

// The calendar names inside a definition's expression rewritten to the ids of
// their current versions; unqualified names are taken as the owner's. Words
// that name no calendar, and a word that ends the text, stay as written.
// Empty when there is no calendar cache.
std::string calNameExprToID(const WKCalendarDef& definition);
// Each calendar id of an expression shown as its index (name "@" owner).
std::string calIdExprToName(const std::string& text);
// The index of a calendar id; a text without "_____" unchanged.
std::string calIdToName(const std::string& id);
