// The whole SSH support library in one include.
#pragma once

#include "ssh/common/algorithms.h"
#include "ssh/common/digest.h"
#include "ssh/common/log.h"
#include "ssh/common/match.h"
#include "ssh/common/misc.h"
#include "ssh/common/msg.h"
#include "ssh/common/process.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/ssherr.h"
#include "ssh/common/sshkey.h"
#include "ssh/common/xmalloc.h"
