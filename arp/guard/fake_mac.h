// The fake MAC that counter-replies carry: generated from the -m template
// at start and, with -k, regenerated periodically.
#pragma once

#include <string>

#include "arp/guard/guard_state.h"

// True when the template gives a valid MAC once its 'x' digits are filled.
bool fake_template_valid(const std::string &tmpl);

// Fills every lower-case 'x' of the template with a random hexadecimal
// digit; the previous fake MAC starts equal to it. GUARD_EXIT (logged) when
// the result is no MAC.
int make_fake_mac(guard_state &g);

// With -k: once the regeneration time is reached, replaces every
// hexadecimal digit of the fake MAC. The previous fake MAC is the one
// before this frame.
int regenerate_fake_mac(guard_state &g);
