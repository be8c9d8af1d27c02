// The PAM account check of a job's owner.
#include "jobs/account_check.h"

#include <security/pam_appl.h>

#include "jobs/run_state.h"

namespace {

// Nobody is there to answer: every question goes unanswered.
int no_conversation(int, const struct pam_message **, struct pam_response **resp, void *)
{
    *resp = nullptr;
    return PAM_CONV_ERR;
}

} // namespace

void check_account(const char *login, uid_t uid, const char *job)
{
    const struct pam_conv conv = {no_conversation, nullptr};
    pam_handle_t *pamh = nullptr;
    int rc = pam_start(pam_service, login, &conv, &pamh);
    if (rc != PAM_SUCCESS)
        log_refusal("cannot start PAM: %s", pam_strerror(pamh, rc));
    rc = pam_acct_mgmt(pamh, PAM_SILENT);
    // An expired password does not stop the job: nobody could change it.
    if (rc != PAM_SUCCESS && rc != PAM_NEW_AUTHTOK_REQD)
        log_refusal("Account %s (userid %lu) unavailable for job %s: %s", login,
                    static_cast<unsigned long>(uid), job, pam_strerror(pamh, rc));
    pam_end(pamh, rc);
}
