// The whole SSH support library in one include.
#pragma once

#include "ssh/common/account_copy.h"
#include "ssh/common/algorithms.h"
#include "ssh/common/checked_alloc.h"
#include "ssh/common/config_values.h"
#include "ssh/common/digest.h"
#include "ssh/common/error_codes.h"
#include "ssh/common/log.h"
#include "ssh/common/message_framing.h"
#include "ssh/common/owners.h"
#include "ssh/common/pattern_match.h"
#include "ssh/common/process.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/sshkey.h"
#include "ssh/common/text_expand.h"
