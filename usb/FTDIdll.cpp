/*
 * Keeps one entry per provider name and creates providers on request through the entry's factory;
 * registering a known name replaces its entry in place.
 */
#include "FTDIdll.h"

#include <algorithm>
#include <stdexcept>

namespace usb {
namespace {
std::vector<ProviderInfo>& registry()
{
    // Built on first use, so registration works even from another file's static initialisers,
    // whatever their order.
    static std::vector<ProviderInfo> list;
    return list;
}
}  // namespace

void registerProvider(ProviderInfo info)
{
    auto& list = registry();
    auto it = std::find_if(list.begin(), list.end(), [&](const ProviderInfo& p) { return p.name == info.name; });
    if (it != list.end()) *it = std::move(info);
    else list.push_back(std::move(info));
}

const std::vector<ProviderInfo>& providers() { return registry(); }

std::shared_ptr<FTDIdll> createProvider(const std::string& name, const std::string& options)
{
    for (const auto& p : registry())
        if (p.name == name) return p.factory(options);
    throw std::invalid_argument("Unknown device provider \"" + name + "\"");
}

}  // namespace usb
