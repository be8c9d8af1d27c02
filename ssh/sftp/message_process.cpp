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

// Points session.request at the bytes of one message for as long as the
// message is being handled.
class message_view {
public:
    message_view(const unsigned char *msg, size_t len) : view_(sshbuf_from(msg, len))
    {
        if (view_ == nullptr)
            fatal("%s: sshbuf_new failed", "process");
        session.request = view_.get();
    }
    ~message_view() { session.request = nullptr; }
    message_view(const message_view &) = delete;
    message_view &operator=(const message_view &) = delete;

private:
    sshbuf_owner view_;
};

void process_init(void)
{
    int r;
    if ((r = sshbuf_get_u32(session.request, &session.client_version)) != 0)
        fatal_fr(r, "process_init");
    verbose("received client version %u", session.client_version);

    sshbuf_owner m = new_msg("process_init");
    if ((r = sshbuf_put_u8(m.get(), SSH_FXP_VERSION)) != 0 || (r = sshbuf_put_u32(m.get(), SSH_FILEXFER_VERSION)) != 0)
        fatal_fr(r, "process_init");
    // The extensions and their versions, in table order.
    for (const request_handler *h = extended_handlers; h->handler != nullptr; h++) {
        if ((r = sshbuf_put_cstring(m.get(), h->extension)) != 0 || (r = sshbuf_put_cstring(m.get(), h->version)) != 0)
            fatal_fr(r, "process_init");
    }
    send_msg(std::move(m));
    session.init_received = 1;
}

// Runs the row's handler if the policy allows it, else answers STATUS 3.
void run_request(const request_handler *h, uint32_t id)
{
    request_policy policy{session.read_only, session.refused_requests, session.permitted_requests};
    if (!request_allowed(h, &policy))
        send_status(id, SSH_FX_PERMISSION_DENIED);
    else
        h->handler(id);
}

void process_extended(uint32_t id)
{
    malloc_owner<char> request;
    int r;
    if ((r = get_owned_cstring(session.request, &request)) != 0)
        fatal_fr(r, "process_extended");
    const request_handler *h = find_extended_request(request.get());
    if (h == nullptr) {
        error("Unknown extended request \"%.100s\"", request.get());
        send_status(id, SSH_FX_OP_UNSUPPORTED);
        return;
    }
    run_request(h, id);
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
    uint32_t msg_len = get_u32(sshbuf_ptr(iq));
    if (msg_len > SFTP_MAX_MSG_LENGTH) {
        error("bad message from %s local user %s", session.client_address, session.session_user->pw_name);
        session_exit(11);
    }
    if (buf_len < (size_t)msg_len + 4)
        return;

    {
        // The message is decoded from a view that ends where it ends: a
        // field claiming more bytes than are left fails to read instead of
        // reaching into the next message.
        message_view view(sshbuf_ptr(iq) + 4, msg_len);
        struct sshbuf *m = session.request;
        int r;
        uint8_t type;
        uint32_t id;
        if ((r = sshbuf_get_u8(m, &type)) != 0)
            fatal_fr(r, "process");

        switch (type) {
        case SSH_FXP_INIT:
            process_init();
            break;
        case SSH_FXP_EXTENDED:
            if (!session.init_received)
                fatal("Received extended request before init");
            if ((r = sshbuf_get_u32(m, &id)) != 0)
                fatal_fr(r, "process");
            process_extended(id);
            break;
        default: {
            if (!session.init_received)
                fatal("Received %u request before init", type);
            if ((r = sshbuf_get_u32(m, &id)) != 0)
                fatal_fr(r, "process");
            const request_handler *h = find_request(type);
            if (h == nullptr) {
                error("Unknown message %u", type);
                break;
            }
            run_request(h, id);
            break;
        }
        }
    }
    // Whatever the handler left of its message is dropped with it.
    int r;
    if ((r = sshbuf_consume(iq, 4 + (size_t)msg_len)) != 0)
        fatal_fr(r, "process");
}
