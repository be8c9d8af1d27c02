// Numbers of the command line: probe and reply counts, waits in
// microseconds and in seconds. A text that does not scan whole, or whose
// value the setting cannot hold, is refused rather than read as something
// else.
#pragma once

#include <cstdint>
#include <optional>

// The largest count or wait the settings hold (32 bits, unsigned).
constexpr uint32_t largest_setting = 0xffffffffu;

// Decimal digits only, from 0 to largest_setting.
std::optional<uint32_t> scan_count(const char *text);

// A decimal number of seconds, at least 0, with an optional fraction and
// exponent ("0.5", "1e-7"), as whole microseconds truncated toward zero;
// refused when the microseconds exceed largest_setting.
std::optional<uint32_t> scan_seconds_as_us(const char *text);
