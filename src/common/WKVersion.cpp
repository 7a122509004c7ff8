/*
 * Builds the version banner from fixed texts; getBanner joins the other two.
 */
#include "common/WKVersion.h"

std::string WKVersion::getBannerLine() {
    return "Taskweave 10.2.0.0 build 1 (Workflow Server Edition), Dec 14 2026";
}

std::string WKVersion::getNotice() {
    return "Copyright the Taskweave developers. All rights reserved.\n"
           "This program is provided under the terms of its licence agreement.\n";
}

std::string WKVersion::getBanner() {
    // The notice ends with its own line feed, so this one adds an empty line.
    return getBannerLine() + "\n" + getNotice() + "\n";
}
