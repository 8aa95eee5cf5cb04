// The storage of the one host entry that a name look-up hands out, as
// Winsock's gethostbyname does: the entry stays valid until the next
// look-up. HostEntry is the platform's hostent.
#pragma once

#include <cstring>

// Addresses that a look-up keeps; only the first is used by this program,
// but a name with several keeps its order.
constexpr int MAX_HOST_ADDRESSES = 8;
constexpr int HOST_NAME_SIZE = 256;
constexpr int IPV4_ADDRESS_SIZE = 4;

template <typename HostEntry> struct HostEntryStorage {
  HostEntry entry;
  char name[HOST_NAME_SIZE];
  char *aliases[1];
  char addresses[MAX_HOST_ADDRESSES][IPV4_ADDRESS_SIZE];
  char *address_list[MAX_HOST_ADDRESSES + 1];
};

// Fills storage with name (shorter than HOST_NAME_SIZE) and the first count
// (1 to MAX_HOST_ADDRESSES) of addresses, IPv4 in network byte order, and
// gives its entry.
template <typename HostEntry>
HostEntry *fill_host_entry(HostEntryStorage<HostEntry> &storage, const char *name,
                           const char (*addresses)[IPV4_ADDRESS_SIZE], int count,
                           short address_family) {
  memset(&storage, 0, sizeof(storage));
  for (int i = 0; i < count && i < MAX_HOST_ADDRESSES; i++) {
    memcpy(storage.addresses[i], addresses[i], IPV4_ADDRESS_SIZE);
    storage.address_list[i] = storage.addresses[i];
  }
  strcpy(storage.name, name);
  storage.entry.h_name = storage.name;
  storage.entry.h_aliases = storage.aliases;
  storage.entry.h_addrtype = address_family;
  storage.entry.h_length = IPV4_ADDRESS_SIZE;
  storage.entry.h_addr_list = storage.address_list;
  return &storage.entry;
}
