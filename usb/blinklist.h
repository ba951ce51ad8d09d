// tlinklist: a node of a doubly linked list. The lists of the device layer
// (the buckets of the chip registry) are made of these.
//
// Ownership: a node owns nothing; whoever links nodes into a list owns them.
#pragma once

namespace usb {

class tlinklist {
public:
    tlinklist() = default;
    virtual ~tlinklist() = default;
    tlinklist(const tlinklist&) = delete;
    tlinklist& operator=(const tlinklist&) = delete;

    tlinklist* next = nullptr;
    tlinklist* prev = nullptr;
};

}  // namespace usb
