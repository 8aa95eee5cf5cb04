// Stand-ins for getaddrinfo, for the name look-up tests: one that answers
// late, one that never answers until the test lets it. Declared without
// the POSIX headers, which cannot stand beside winsock.h.
#pragma once

struct addrinfo;

// The real look-up, 200 ms late.
int slow_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                     struct addrinfo **res);
// Waits until release_hanging_lookups() is called, then fails.
int hanging_getaddrinfo(const char *node, const char *service,
                        const struct addrinfo *hints, struct addrinfo **res);
// Lets every hanging look-up fail now and waits (bounded) until they have
// returned; hanging_getaddrinfo hangs again afterwards.
void release_hanging_lookups();
