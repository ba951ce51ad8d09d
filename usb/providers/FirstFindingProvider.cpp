/*
 * Picks one of several providers during enumeration and sends the other calls to it through
 * active(). Enumeration, opening and closing share a mutex and a count of open handles; while that
 * count is above zero the choice is frozen, because a handle means something only to the provider
 * that issued it. The remaining calls read the atomic index without the lock.
 */
#include "usb/providers/FirstFindingProvider.h"

#include <optional>
#include <stdexcept>

namespace usb {

FirstFindingProvider::FirstFindingProvider(std::vector<Candidate> candidates, std::vector<std::string> unavailable)
    : candidates_(std::move(candidates)), unavailable_(std::move(unavailable))
{
    // active() indexes and dereferences without checking, so it relies on both of these tests.
    if (candidates_.empty()) throw std::invalid_argument("FirstFindingProvider: no provider to choose from");
    for (const Candidate& c : candidates_)
        if (!c.provider) throw std::invalid_argument("FirstFindingProvider: provider " + c.name + " is missing");
}

std::string FirstFindingProvider::activeName() const { return candidates_[active_.load()].name; }

std::string FirstFindingProvider::noDeviceAdvice() const
{
    for (const Candidate& c : candidates_)
        if (std::string advice = c.provider->noDeviceAdvice(); !advice.empty()) return advice;
    return {};
}

FT_STATUS FirstFindingProvider::FT_CreateDeviceInfoList(std::uint32_t* count)
{
    std::lock_guard lock(mutex_);
    if (openHandles_ > 0) return active().FT_CreateDeviceInfoList(count);
    // Example: if three candidates answer failure, 0 devices and 0 devices, answered becomes 1 and
    // the call succeeds with a count of 0. If all fail, the first failure is returned, and both
    // the active index and the caller's count stay as they were.
    std::optional<std::size_t> answered;
    FT_STATUS firstFailure = FT_OK;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        std::uint32_t n = 0;
        const FT_STATUS status = candidates_[i].provider->FT_CreateDeviceInfoList(&n);
        if (status != FT_OK) {
            if (firstFailure == FT_OK) firstFailure = status;
            continue;
        }
        if (n > 0) {
            active_.store(i);
            if (count) *count = n;
            return FT_OK;
        }
        if (!answered) answered = i;
    }
    if (!answered) return firstFailure;
    // Nobody has a device: the first that answered shows its empty list.
    active_.store(*answered);
    if (count) *count = 0;
    return FT_OK;
}

FT_STATUS FirstFindingProvider::FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count)
{
    return active().FT_GetDeviceInfoList(list, count);
}

FT_STATUS FirstFindingProvider::FT_OpenEx(const std::string& arg, std::uint32_t flags, FT_HANDLE* handle)
{
    // Held across the open and the increment, so that an enumeration cannot switch provider
    // between them.
    std::lock_guard lock(mutex_);
    const FT_STATUS status = active().FT_OpenEx(arg, flags, handle);
    if (status == FT_OK) ++openHandles_;
    return status;
}

FT_STATUS FirstFindingProvider::FT_Close(FT_HANDLE handle)
{
    std::lock_guard lock(mutex_);
    const FT_STATUS status = active().FT_Close(handle);
    // A failed close leaves the choice frozen; the test for zero keeps the count from going
    // negative.
    if (status == FT_OK && openHandles_ > 0) --openHandles_;
    return status;
}

}  // namespace usb
