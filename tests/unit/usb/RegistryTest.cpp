// The chip registry: hashKey and the bucket lists.
#include "usb/bsearchtree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using usb::tftdichip;

TEST(HashKey, FoldsCharactersIntoFourteenBits)
{
    EXPECT_EQ(usb::hashKey(""), 0);
    EXPECT_EQ(usb::hashKey("12"), 3186);        // (49 * 64) xor 50
    EXPECT_EQ(usb::hashKey("12345678"), 6447);  // early characters shifted out, high half folded in
    // The awkward inputs: one character, a long negative number, bytes that a signed char would
    // hold as negative, and twenty digits. The result selects a bucket, so a negative or too large
    // value would fall outside the registry.
    for (const std::string key : {"1", "-140737488355328", "\xFF\x80\xFE", "18446744073709551615"}) {
        const int h = usb::hashKey(key);
        EXPECT_GE(h, 0) << key;
        EXPECT_LT(h, usb::kRegistryBuckets) << key;
    }
}

TEST(ChipKey, IsTheAddressAsASignedDecimal)
{
    EXPECT_EQ(usb::chipKey(std::uintptr_t{140000}), "140000");
    // All bits set reads as -1 once the address is taken as signed, so addresses in the upper half
    // get a minus sign.
    EXPECT_EQ(usb::chipKey(~std::uintptr_t{0}), "-1");
    const auto* chip = reinterpret_cast<const tftdichip*>(std::uintptr_t{4096});
    EXPECT_EQ(usb::chipKey(chip), "4096");
}

class Registry : public ::testing::Test {
protected:
    // The registry is shared by the whole process, so each test in this fixture gets an empty one
    // and releases it again; RegistryAbsent asserts that none is left over.
    void SetUp() override { usb::allocateRegistry(); }
    void TearDown() override { usb::releaseRegistry(); }

    // Three different keys that share one bucket.
    static std::vector<std::string> collidingKeys()
    {
        std::vector<std::string> keys = {"12"};
        // Counting from 100 cannot produce "12" again, and each number gives a new text, so the
        // keys differ. The upper limit ends the search when too few collisions turn up, so the
        // caller has to check the size.
        for (int n = 100; keys.size() < 3 && n < 10000000; ++n)
            if (usb::hashKey(std::to_string(n)) == usb::hashKey("12")) keys.push_back(std::to_string(n));
        return keys;
    }

    // The keys of a bucket from head to tail, checking the back links.
    static std::vector<std::string> bucket(int hash)
    {
        std::vector<std::string> keys;
        const usb::tlinklist* prev = nullptr;
        // The head must have a null prev and each later item must point back at the one just
        // visited, so a half-mended link after a removal fails here even when the forward order is
        // right.
        for (auto* item = usb::bucketHead(hash); item; item = static_cast<usb::thashitem*>(item->next)) {
            EXPECT_EQ(item->prev, prev);
            EXPECT_EQ(item->hash, hash);
            keys.push_back(item->s);
            prev = item;
        }
        return keys;
    }

    // Invented addresses that serve as distinct values to compare; no object lives there, so they
    // must not be dereferenced.
    tftdichip* chipA = reinterpret_cast<tftdichip*>(std::uintptr_t{0x1000});
    tftdichip* chipB = reinterpret_cast<tftdichip*>(std::uintptr_t{0x2000});
    tftdichip* chipC = reinterpret_cast<tftdichip*>(std::uintptr_t{0x3000});
};

TEST_F(Registry, NewestFirstAndRemovalOfMiddleHeadAndMissing)
{
    const auto keys = collidingKeys();
    ASSERT_EQ(keys.size(), 3u);
    const int h = usb::hashKey(keys[0]);
    usb::registerChip(keys[0], chipA);
    usb::registerChip(keys[1], chipB);
    usb::registerChip(keys[2], chipC);
    EXPECT_EQ(bucket(h), (std::vector<std::string>{keys[2], keys[1], keys[0]}));
    EXPECT_EQ(usb::lookupChip(keys[0]), chipA);
    EXPECT_EQ(usb::lookupChip(keys[1]), chipB);
    EXPECT_EQ(usb::lookupChip(keys[2]), chipC);

    // The key lies above the search limit of collidingKeys, so it cannot equal one of the three.
    usb::unregisterChip("999999999");  // not registered: nothing changes
    EXPECT_EQ(bucket(h), (std::vector<std::string>{keys[2], keys[1], keys[0]}));

    usb::unregisterChip(keys[1]);  // middle
    EXPECT_EQ(bucket(h), (std::vector<std::string>{keys[2], keys[0]}));
    EXPECT_EQ(usb::lookupChip(keys[1]), nullptr);
    EXPECT_EQ(usb::lookupChip(keys[0]), chipA);

    // The remaining item has to become the head with its prev cleared, which bucket() checks.
    usb::unregisterChip(keys[2]);  // head
    EXPECT_EQ(bucket(h), (std::vector<std::string>{keys[0]}));
    EXPECT_EQ(usb::lookupChip(keys[0]), chipA);

    usb::unregisterChip(keys[0]);  // the last one
    EXPECT_EQ(usb::bucketHead(h), nullptr);
}

TEST_F(Registry, KeysCompareAsWholeTextsAndDuplicatesStack)
{
    usb::registerChip("12", chipA);
    EXPECT_EQ(usb::lookupChip("1"), nullptr);
    EXPECT_EQ(usb::lookupChip("123"), nullptr);
    EXPECT_EQ(usb::lookupChip("12"), chipA);

    // Registering does not look for the key: the newer item answers until removed.
    usb::registerChip("12", chipB);
    EXPECT_EQ(usb::lookupChip("12"), chipB);
    // One call removes one item, the newest match, so the older registration shows through again.
    usb::unregisterChip("12");
    EXPECT_EQ(usb::lookupChip("12"), chipA);
}

TEST(RegistryAbsent, DoesNothingAndFindsNothing)
{
    ASSERT_FALSE(usb::registryExists());
    auto* chip = reinterpret_cast<tftdichip*>(std::uintptr_t{0x1000});
    usb::registerChip("4096", chip);
    EXPECT_EQ(usb::lookupChip("4096"), nullptr);
    usb::unregisterChip("4096");

    // Items still registered when the registry goes are released with it.
    usb::allocateRegistry();
    // The registration made without a registry was dropped, not kept for later.
    EXPECT_EQ(usb::lookupChip("4096"), nullptr);
    usb::registerChip("4096", chip);
    usb::releaseRegistry();
    EXPECT_FALSE(usb::registryExists());
    EXPECT_EQ(usb::lookupChip("4096"), nullptr);
}

}  // namespace
