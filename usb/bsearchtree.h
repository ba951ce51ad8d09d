// The chip registry: wrappers whose comm events are running, looked up by
// key when the event thread's messages are handled on the window thread.
//
// 16384 buckets, each a doubly linked list of thashitem, newest first. A
// wrapper's key is the decimal text of its address (chipKey). Registering
// does not look for an existing item of the same key.
//
// Thread: the window thread only (startCommEvents, stopCommEvents and the
// hidden window's procedure); there is no lock.
// While the registry does not exist (before allocateRegistry, after
// releaseRegistry) registering and removing do nothing and lookups find none.
#pragma once

#include "blinklist.h"

#include <cstdint>
#include <string>

namespace usb {

class tftdichip;

inline constexpr int kRegistryBuckets = 16384;

class thashitem : public tlinklist {
public:
    std::int32_t hash = 0;     // the item's bucket number
    std::string s;             // the key
    tftdichip* p = nullptr;    // the registered wrapper (not owned)
};

// 0..16383: h := (h << 6) xor (low 8 bits of each character), then
// (h xor (h >> 16)) and 0x3FFF, on an unsigned 32-bit h.
int hashKey(const std::string& key);

// The key of a wrapper: its address read as a signed pointer-width integer,
// in decimal.
std::string chipKey(const tftdichip* chip);
std::string chipKey(std::uintptr_t address);

// Allocates the 16384 empty buckets (nothing if they exist already).
void allocateRegistry();
// Releases the buckets and the items still in them; the registry is then
// absent.
void releaseRegistry();
bool registryExists();

// New item at the head of the key's bucket.
void registerChip(const std::string& key, tftdichip* chip);
// Unlinks and destroys the first item of that key; an unknown key changes
// nothing.
void unregisterChip(const std::string& key);
// The wrapper of the first item of that key (whole-text comparison), or null.
tftdichip* lookupChip(const std::string& key);

// Head of bucket `hash` (null when empty, out of range or no registry);
// for inspecting the lists.
thashitem* bucketHead(int hash);

}  // namespace usb
