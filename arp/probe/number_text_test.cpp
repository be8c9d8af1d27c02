#include "arp/probe/number_text.h"

#include <gtest/gtest.h>

namespace {

using scanned = std::optional<uint32_t>;

TEST(NumberText, CountsAreDigitsOnlyWithinThirtyTwoBits)
{
    const std::pair<const char *, scanned> cases[] = {
        {"0", 0u}, {"5", 5u}, {"007", 7u}, {"4294967295", largest_setting},
        {"4294967296", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"abc", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt}, {"+5", std::nullopt},
        {" 5", std::nullopt}, {"5 ", std::nullopt}, {"5x", std::nullopt}, {"0x10", std::nullopt},
        {"1e3", std::nullopt}, {"2.5", std::nullopt},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(scan_count(text), value) << '"' << text << '"';
}

TEST(NumberText, SecondsBecomeWholeMicrosecondsOrAreRefused)
{
    const std::pair<const char *, scanned> cases[] = {
        {"0.5", 500000u}, {".5", 500000u}, {"1e-7", 0u}, {"2", 2000000u}, {"0.0000019", 1u},
        {"1e+1", 10000000u}, {"0", 0u}, {"4294.967295", largest_setting},
        {"4294.967296", std::nullopt}, {"1e300", std::nullopt}, {"1e400", std::nullopt},
        {"-1", std::nullopt}, {"-0", std::nullopt}, {"+1", std::nullopt}, {"junk", std::nullopt},
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"", std::nullopt}, {".", std::nullopt},
        {"1e", std::nullopt}, {"1s", std::nullopt}, {" 1", std::nullopt}, {"0x1p3", std::nullopt},
        {"1.2.3", std::nullopt},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(scan_seconds_as_us(text), value) << '"' << text << '"';
}

} // namespace
