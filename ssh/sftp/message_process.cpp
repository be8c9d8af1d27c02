#include "ssh/sftp/message_process.h"

#include <cstdint>
#include <utility>

#include "ssh/common/log.h"
#include "ssh/common/owners.h"
#include "ssh/common/sshbuf.h"
#include "ssh/sftp/handle_table.h"
#include "ssh/sftp/handlers.h"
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

// Whether the session's policy (read-only mode, the -P and -p lists) lets
// the row's request run.
bool permitted(const request_handler *h)
{
    request_policy policy{session.read_only, session.refused_requests, session.permitted_requests};
    return request_allowed(h, &policy) != 0;
}

// A large WRITE is not waited for whole: a message of the largest blocks
// clients send is more than a connection's buffer holds, so the client
// could not send on while the server waits for the message's end and then
// writes it. Its data goes to the file in pieces as it arrives instead.
constexpr uint32_t STREAMED_WRITE_MIN = 64 * 1024;  // smaller messages are taken whole
constexpr size_t STREAMED_PIECE_MIN = 64 * 1024;    // no smaller piece is written, but the last

// The WRITE whose data is arriving: the input queue starts with the rest
// of its data, not with a message.
struct streamed_write {
    file_write w;
    size_t left = 0;  // data bytes still to come; 0: none in progress
};
streamed_write streamed;

// Whether a WRITE piece of left bytes still to come is worth writing with
// `have` of them queued.
bool piece_ready(size_t have, size_t left)
{
    return have >= (left < STREAMED_PIECE_MIN ? left : STREAMED_PIECE_MIN);
}

// The fields before the data of the incomplete message at the head of the
// input queue, when it is a WRITE to stream: permitted, with its handle,
// offset and data length complete, and its data running to the message's
// end. header is the bytes up to the data, the length field included.
struct write_header {
    uint32_t id;
    int handle;
    uint64_t offset;
    uint32_t length;
    size_t header;
};

bool streamable_write(write_header *h)
{
    struct sshbuf *iq = session.iqueue;
    size_t have = sshbuf_len(iq);
    if (!session.init_received || have < 5)
        return false;
    uint32_t msg_len = get_u32(sshbuf_ptr(iq));
    if (msg_len < STREAMED_WRITE_MIN || msg_len > SFTP_MAX_MSG_LENGTH || have >= (size_t)msg_len + 4)
        return false;
    sshbuf_owner view(sshbuf_from(sshbuf_ptr(iq) + 4, have - 4));
    if (view == nullptr)
        fatal("%s: sshbuf_new failed", "process");
    uint8_t type;
    if (sshbuf_get_u8(view.get(), &type) != 0 || type != SSH_FXP_WRITE || sshbuf_get_u32(view.get(), &h->id) != 0 ||
        handle_lookup(view.get(), &h->handle) != 0 || sshbuf_get_u64(view.get(), &h->offset) != 0 ||
        sshbuf_get_u32(view.get(), &h->length) != 0)
        return false;
    h->header = have - sshbuf_len(view.get());
    return h->header + h->length == (size_t)msg_len + 4 && permitted(find_request(SSH_FXP_WRITE)) &&
           piece_ready(have - h->header, h->length);
}

// Writes what has arrived of the streamed WRITE's data, and replies once
// the last of it is written.
void continue_streamed_write(void)
{
    struct sshbuf *iq = session.iqueue;
    size_t n = sshbuf_len(iq) < streamed.left ? sshbuf_len(iq) : streamed.left;
    if (!piece_ready(n, streamed.left))
        return;
    file_write_piece(streamed.w, sshbuf_ptr(iq), n);
    int r;
    if ((r = sshbuf_consume(iq, n)) != 0)
        fatal_fr(r, "process");
    streamed.left -= n;
    if (streamed.left == 0)
        file_write_end(streamed.w);
}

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
    if (!permitted(h))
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
    if (streamed.left > 0)
        return piece_ready(len, streamed.left);
    if (len < 5)
        return 0;
    uint32_t msg_len = get_u32(sshbuf_ptr(session.iqueue));
    write_header h;
    return msg_len > SFTP_MAX_MSG_LENGTH || len >= (size_t)msg_len + 4 || streamable_write(&h);
}

void process_reset(void)
{
    streamed = streamed_write{};
}

void process(void)
{
    if (streamed.left > 0) {
        continue_streamed_write();
        return;
    }
    struct sshbuf *iq = session.iqueue;
    size_t buf_len = sshbuf_len(iq);
    if (buf_len < 5)
        return;
    uint32_t msg_len = get_u32(sshbuf_ptr(iq));
    if (msg_len > SFTP_MAX_MSG_LENGTH) {
        error("bad message from %s local user %s", session.client_address, session.session_user->pw_name);
        session_exit(11);
    }
    if (buf_len < (size_t)msg_len + 4) {
        write_header h;
        if (streamable_write(&h)) {
            int r;
            if ((r = sshbuf_consume(iq, h.header)) != 0)
                fatal_fr(r, "process");
            streamed.w = file_write_begin(h.id, h.handle, h.offset, h.length);
            streamed.left = h.length;
            continue_streamed_write();
        }
        return;
    }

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
