/*
 * Keeps a process-wide hash table from text keys to chip pointers, with one function-local static
 * holding the bucket array. Adding, finding and removing go through hashKey to pick a bucket and
 * then work on its linked list, and findItem serves both lookup and removal. allocateRegistry has
 * to run before the first registration, since without the array a registration is dropped
 * silently.
 */
#include "bsearchtree.h"

#include <memory>

namespace usb {
namespace {

// The module-level block of bucket heads; null while the registry is absent.
std::unique_ptr<thashitem*[]>& buckets()
{
    static std::unique_ptr<thashitem*[]> block;
    return block;
}

thashitem* findItem(const std::string& key)
{
    auto& block = buckets();
    if (!block) return nullptr;
    // Different keys can share a bucket, so the full text decides.
    for (auto* item = block[hashKey(key)]; item; item = static_cast<thashitem*>(item->next))
        if (item->s == key) return item;
    return nullptr;
}

}  // namespace

int hashKey(const std::string& key)
{
    std::uint32_t h = 0;
    // The cast keeps characters above 127 from sign-extending into the high bits. For "12", h is
    // 49, then 3136 xor 50 = 3186, which the final fold and mask leave unchanged.
    for (char c : key) h = (h << 6) ^ static_cast<std::uint8_t>(c);
    return static_cast<int>((h ^ (h >> 16)) & 0x3FFF);
}

std::string chipKey(std::uintptr_t address)
{
    return std::to_string(static_cast<std::intptr_t>(address));
}

std::string chipKey(const tftdichip* chip) { return chipKey(reinterpret_cast<std::uintptr_t>(chip)); }

void allocateRegistry()
{
    auto& block = buckets();
    if (!block) block = std::make_unique<thashitem*[]>(kRegistryBuckets);  // value-initialised: all empty
}

void releaseRegistry()
{
    auto& block = buckets();
    if (!block) return;
    for (int i = 0; i < kRegistryBuckets; ++i) {
        auto* item = block[i];
        while (item) {
            // The successor must be read before the item is deleted.
            auto* next = static_cast<thashitem*>(item->next);
            delete item;
            item = next;
        }
    }
    block.reset();
}

bool registryExists() { return buckets() != nullptr; }

void registerChip(const std::string& key, tftdichip* chip)
{
    auto& block = buckets();
    if (!block) return;
    auto* item = new thashitem;
    item->hash = hashKey(key);
    item->s = key;
    item->p = chip;
    thashitem*& head = block[item->hash];
    item->prev = nullptr;
    item->next = head;
    // The old head needs its back link, because removal takes a null prev to mean the head of a
    // bucket.
    if (head) head->prev = item;
    head = item;
}

void unregisterChip(const std::string& key)
{
    auto* item = findItem(key);
    if (!item) return;
    // A head item has no predecessor, so the bucket slot itself moves on to the next item, or to
    // null when it was the last.
    if (item->prev) item->prev->next = item->next;
    else buckets()[item->hash] = static_cast<thashitem*>(item->next);
    if (item->next) item->next->prev = item->prev;
    delete item;
}

tftdichip* lookupChip(const std::string& key)
{
    auto* item = findItem(key);
    return item ? item->p : nullptr;
}

thashitem* bucketHead(int hash)
{
    auto& block = buckets();
    if (!block || hash < 0 || hash >= kRegistryBuckets) return nullptr;
    return block[hash];
}

}  // namespace usb
