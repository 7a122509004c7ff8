#pragma once

#include <netdb.h>
#include <sys/socket.h>

// The port field of an IPv4 or IPv6 socket address exactly as stored (network
// byte order), or -1 for a null record or another family.
int addrGetPort_(const struct sockaddr* addr);
// The numeric text of the address, optionally with ":" and the port; null when it
// does not fit or the family is neither IPv4 nor IPv6.
char* addrToStr_(const struct sockaddr* addr, char* buffer, int size, int withPort);
// Whether an IPv4 stream socket can be made: 1, 0 (no support) or -1 (unknown yet).
int canUseIPv4_(void);
// 0 and an address list (free with freeaddrinfo), or the getaddrinfo error code.
int my_getaddrinfo_(const char* host, int port, int flags, int family, int socketType,
                    struct addrinfo** result);
// While off (0), address look-ups use AF_INET whatever family is asked for.
void setAddrFamilyPref_(int on);
int getAddrFamilyPref_(void);
