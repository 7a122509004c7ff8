// Stand-in for the default external authentication program (see EauthStandIn.h).
#include "EauthStandIn.h"

int main(int argc, char** argv) {
    return eauthsim::run(argc, argv, "eauth");
}
