#include "ssh/sftp/session.h"

#include <unistd.h>

#include <cstdarg>

#include "ssh/common/error_codes.h"
#include "ssh/common/log.h"
#include "ssh/sftp/handle_table.h"

sftp_session session;

namespace {

[[noreturn]] void end_process(int status)
{
    _exit(status);
}

} // namespace

session_end_fn *session_end = end_process;

void fatal_fr(int r, const char *func)
{
    fatal("%s: buffer error: %s", func, ssh_err(r));
}

void session_exit(int status)
{
    if (session.session_user != nullptr && session.client_address != nullptr) {
        handle_log_all_forced();
        logit("session closed for local user %s from [%s]", session.session_user->pw_name, session.client_address);
    }
    session_end(status);
    _exit(status);
}

// The support library ends the process through here after a fatal error.
void cleanup_exit(int status)
{
    session_exit(status);
}
