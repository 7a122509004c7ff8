// Stand-in for the external authentication program of user name and password
// logins (see EauthStandIn.h).
#include "EauthStandIn.h"

int main(int argc, char** argv) {
    return eauthsim::run(argc, argv, "eauth_userpass");
}
