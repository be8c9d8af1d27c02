// Fixed-width, blank-padded text fields of PKCS#11 information records.
#pragma once

#include <cstddef>

// Makes a blank-padded field printable in place: the last byte always
// becomes a NUL, then trailing blanks become NULs going backwards until a
// non-blank is met. The first byte is never touched.
void trim_text_field(unsigned char *field, size_t len);
