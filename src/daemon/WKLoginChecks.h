#pragma once

#include <sys/socket.h>

#include <string>

class WKEauthCredentials;
class WKUser;

// The checks the request authentication makes itself, without a companion
// program: the web portal's time-stamped login and the single-sign-on token,
// and where a caller's connection comes from.

// The portal login: the credential text "stamp:user:hnx_login_request", with
// the portal's time in milliseconds, must name the request's user and lie
// within QN_HNX_LOGIN_TIMEOUT seconds of the daemon's time.
bool WKCheckHNXLogin(const WKUser& user, const WKEauthCredentials& credentials);
// The single-sign-on login: channel text, enciphered with the single-sign-on
// key, of "stamp:user". The key is QN_SSO_LOGIN_KEY, else the first line of the
// file QN_SSO_LOGIN_KEY_FILE (its owner's alone); without one every such login
// is refused. Strict (an external login) refuses a domain-qualified name with
// WKCommonException 37.
bool WKCheckSSOLogin(const WKUser& user, const WKEauthCredentials& credentials, bool strict);

// The connection comes from this host's loopback interface.
bool WKIsLoopbackPeer(const struct sockaddr_storage& peer);
// The peer's numeric address, an IPv4 address reached over IPv6 as IPv4;
// empty for a peer of another family.
std::string WKPeerAddressText(const struct sockaddr_storage& peer);
// The connection comes from a web portal host: an address listed in
// QN_HNX_LOGIN_HOSTS (numeric addresses separated by commas or blanks). None
// is by default, and the loopback interface never is, listed or not.
bool WKIsPortalPeer(const struct sockaddr_storage& peer);
