#include "arp/probe/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

std::optional<uint32_t> scan_count(const char *text)
{
    const char *end = text + std::strlen(text);
    uint32_t value = 0;
    // from_chars takes neither blanks nor a sign, and reports overflow.
    auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<uint32_t> scan_seconds_as_us(const char *text)
{
    size_t length = std::strlen(text);
    // Digits, a point and an exponent; this keeps out the blanks, signs in
    // front, hexadecimal forms, "inf" and "nan" that strtod would take.
    if (length == 0 || std::strspn(text, "0123456789.eE+-") != length || !std::strchr("0123456789.", text[0]))
        return std::nullopt;
    char *stop = nullptr;
    double seconds = std::strtod(text, &stop);
    if (stop != text + length || !std::isfinite(seconds))
        return std::nullopt;
    double us = std::trunc(seconds * 1000000.0);
    if (us > static_cast<double>(largest_setting))
        return std::nullopt;
    return static_cast<uint32_t>(us);
}
