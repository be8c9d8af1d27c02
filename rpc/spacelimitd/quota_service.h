// The disk quota service: the quota handles, the daemon table and the
// dispatch routine.
#pragma once

#include "platform/quota/quota.h"
#include "rpc/common/rpc_service.h"

// Handles the array starts with room for.
constexpr size_t initial_quota_handles = 8;

struct quota_handles {
    struct quotafile **files = nullptr; // in file-system-table order
    size_t count = 0;
    size_t room = 0;
};

extern quota_handles quota_files;
extern const rpc_daemon spacelimitd_daemon;

// Opens the user quotas of every "ufs" entry of the file-system table;
// failures other than missing quota support end the process.
void open_quota_files();

void spacelimitd_dispatch(struct svc_req *rq, SVCXPRT *xprt);
