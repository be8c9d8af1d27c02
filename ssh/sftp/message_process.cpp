#include "ssh/sftp/message_process.h"

#include <cstdint>
#include <utility>

#include "ssh/common/log.h"
#include "ssh/common/owners.h"
#include "ssh/common/sshbuf.h"
#include "ssh/sftp/protocol_numbers.h"
#include "ssh/sftp/replies.h"
#include "ssh/sftp/request_table.h"
#include "ssh/sftp/session.h"
#include "ssh/sftp/status.h"

namespace {

void process_init(void)
{
    int r;
    if ((r = sshbuf_get_u32(session.iqueue, &session.client_version)) != 0)
        fatal_fr(r, "process_init");
    verbose("received client version %u", session.client_version);

    sshbuf_owner m = new_msg("process_init");
    if ((r = sshbuf_put_u8(m.get(), SSH_FXP_VERSION)) != 0 || (r = sshbuf_put_u32(m.get(), SSH_FILEXFER_VERSION)) != 0)
        fatal_fr(r, "process_init");
    // The extensions and their versions, in table order.
    static const char *const versions[] = {"1", "2", "2", "1", "1"};
    int i = 0;
    for (const request_handler *h = extended_handlers; h->handler != nullptr; h++, i++) {
        if ((r = sshbuf_put_cstring(m.get(), h->extension)) != 0 || (r = sshbuf_put_cstring(m.get(), versions[i])) != 0)
            fatal_fr(r, "process_init");
    }
    send_msg(std::move(m));
    session.init_received = 1;
}

request_policy current_policy(void)
{
    return request_policy{session.read_only, session.refused_requests, session.permitted_requests};
}

void process_extended(uint32_t id)
{
    malloc_owner<char> request;
    int r;
    if ((r = get_owned_cstring(session.iqueue, &request)) != 0)
        fatal_fr(r, "process_extended");
    const request_handler *h = find_extended_request(request.get());
    if (h == nullptr) {
        error("Unknown extended request \"%.100s\"", request.get());
        send_status(id, SSH_FX_OP_UNSUPPORTED);
        return;
    }
    request_policy policy = current_policy();
    if (!request_allowed(h, &policy))
        send_status(id, SSH_FX_PERMISSION_DENIED);
    else
        h->handler(id);
}

} // namespace

int message_ready(void)
{
    size_t len = sshbuf_len(session.iqueue);
    if (len < 5)
        return 0;
    uint32_t msg_len = get_u32(sshbuf_ptr(session.iqueue));
    return msg_len > SFTP_MAX_MSG_LENGTH || len >= (size_t)msg_len + 4;
}

void process(void)
{
    struct sshbuf *iq = session.iqueue;
    size_t buf_len = sshbuf_len(iq);
    if (buf_len < 5)
        return;
    const unsigned char *cp = sshbuf_ptr(iq);
    uint32_t msg_len = get_u32(cp);
    if (msg_len > SFTP_MAX_MSG_LENGTH) {
        error("bad message from %s local user %s", session.client_address, session.session_user->pw_name);
        session_exit(11);
    }
    if (buf_len < (size_t)msg_len + 4)
        return;

    int r;
    uint8_t type;
    uint32_t id;
    if ((r = sshbuf_consume(iq, 4)) != 0)
        fatal_fr(r, "process");
    buf_len -= 4;
    if ((r = sshbuf_get_u8(iq, &type)) != 0)
        fatal_fr(r, "process");

    switch (type) {
    case SSH_FXP_INIT:
        process_init();
        break;
    case SSH_FXP_EXTENDED:
        if (!session.init_received)
            fatal("Received extended request before init");
        if ((r = sshbuf_get_u32(iq, &id)) != 0)
            fatal_fr(r, "process");
        process_extended(id);
        break;
    default: {
        if (!session.init_received)
            fatal("Received %u request before init", type);
        if ((r = sshbuf_get_u32(iq, &id)) != 0)
            fatal_fr(r, "process");
        const request_handler *h = find_request(type);
        if (h == nullptr) {
            error("Unknown message %u", type);
            break;
        }
        request_policy policy = current_policy();
        if (!request_allowed(h, &policy))
            send_status(id, SSH_FX_PERMISSION_DENIED);
        else
            h->handler(id);
        break;
    }
    }

    // Everything the handler left of its message is dropped.
    if (buf_len < sshbuf_len(iq)) {
        error("iqueue grew unexpectedly");
        session_exit(255);
    }
    size_t consumed = buf_len - sshbuf_len(iq);
    if (msg_len < consumed) {
        error("msg_len %u < consumed %u", msg_len, (unsigned)consumed);
        session_exit(255);
    }
    if (msg_len > consumed && (r = sshbuf_consume(iq, msg_len - consumed)) != 0)
        fatal_fr(r, "process");
}
