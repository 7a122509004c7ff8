#pragma once

#include <string>

// Calendar ids may hold a backslash-u sequence, which a file name or a map key
// would not keep intact: the stored and cached forms write it "UE_BS_".
void escapeCalendarId(std::string& id);
void unescapeCalendarId(std::string& id);
