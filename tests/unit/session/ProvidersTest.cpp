// The provider table: each name makes its provider with its options; an
// unknown name or bad options are refused.
#include "session/Providers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ProviderTable, VirtualIsMadeWithItsKnobs)
{
    EXPECT_THROW(session::createNamedProvider("virtual", "nak=x"), std::invalid_argument);
    const auto provider = session::createNamedProvider("virtual", "devices=2,no-pacing");
    std::uint32_t count = 0;
    ASSERT_EQ(provider->FT_CreateDeviceInfoList(&count), usb::FT_OK);
    EXPECT_EQ(count, 2u);
}

TEST(ProviderTable, NamesInTheOrderTheOptionListsThemAndUnknownNamesRefused)
{
    std::vector<std::string> names;
    for (const auto& p : session::providerTable()) {
        names.push_back(p.name);
        EXPECT_FALSE(p.description.empty()) << p.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"serialport", "d2xx", "virtual"}));
    EXPECT_THROW(session::createNamedProvider("ftdi", ""), std::invalid_argument);
}

}  // namespace
