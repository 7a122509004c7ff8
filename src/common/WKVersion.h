#pragma once

#include <string>

// The product's version banner, printed by -V and answered to WK_GetJID.
class WKVersion {
  public:
    // The banner line: product, release, build and edition, then the build date.
    static std::string getBannerLine();
    // The two lines of notice that follow the banner line.
    static std::string getNotice();
    // The whole banner as -V writes it: banner line, notice, final line feed.
    static std::string getBanner();

    // The protocol version the daemon speaks and writes into its archives.
    static constexpr double kServerIntVersion = 10.201;
};
