// Version reported at start and in the dump header ("version %s.%d").
#pragma once

constexpr const char *hostcfgd_version = "2.4";
constexpr int hostcfgd_patchlevel = 3;
