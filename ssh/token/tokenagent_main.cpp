#include "ssh/token/tokenagent_main.h"

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/program/long_options.h"
#include "ssh/common/checked_alloc.h"
#include "ssh/common/log.h"
#include "ssh/common/process.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/text_expand.h"
#include "ssh/token/pkcs11_provider.h"
#include "ssh/token/request_handlers.h"

namespace {

// Bytes read from standard input at a time.
constexpr size_t READ_CHUNK = 16384;
// Fixed log settings: errors only, authentication facility, no stderr.
constexpr int TOKENAGENT_LOG_LEVEL = 2;
constexpr int TOKENAGENT_LOG_FACILITY = 2;

// 1 if buf can grow by len bytes, 0 if it is full for now; other failures
// are fatal.
bool can_reserve(const struct sshbuf *buf, size_t len)
{
    int r = sshbuf_check_reserve(buf, len);
    if (r == 0)
        return true;
    if (r != SSH_ERR_NO_BUFFER_SPACE)
        fatal("%s: buffer error: %s", "main", ssh_err(r));
    return false;
}

token_agent agent; // the process's one helper state

// The helper takes no options of its own: its requests come on standard
// input.
const program_usage tokenagent_usage{
    "tokenagent",
    "usage: tokenagent\n"
    "  (run by the SSH agent: requests on standard input, replies on standard output)\n",
    ""};

} // namespace

int tokenagent_main(int argc, char **argv)
{
    // --help and --version answer before any request is read or any
    // provider is loaded. Other arguments an agent may pass are not used.
    int status = take_long_options(argc, argv, tokenagent_usage, nullptr, 0);
    if (status != long_options_proceed)
        return status;
    ssh_malloc_init();
    pkcs11_init(0);
    seed_rng();
    char *progname = ssh_get_progname(argc > 0 ? argv[0] : nullptr);
    log_init(progname, TOKENAGENT_LOG_LEVEL, TOKENAGENT_LOG_FACILITY, 0);

    const int in = STDIN_FILENO, out = STDOUT_FILENO;
    if ((agent.iqueue = sshbuf_new()) == nullptr || (agent.oqueue = sshbuf_new()) == nullptr)
        fatal("%s: sshbuf_new failed", "main");

    unsigned char buf[READ_CHUNK];
    for (;;) {
        fd_set rset, wset;
        FD_ZERO(&rset);
        FD_ZERO(&wset);
        // Read only while the input can take a chunk and the output a
        // largest reply.
        if (can_reserve(agent.iqueue, sizeof(buf)) && can_reserve(agent.oqueue, MAX_MSG_LENGTH))
            FD_SET(in, &rset);
        if (sshbuf_len(agent.oqueue) > 0)
            FD_SET(out, &wset);

        if (select(out + 1, &rset, &wset, nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            error("select: %s", strerror(errno));
            cleanup_exit(2);
        }

        if (FD_ISSET(in, &rset)) {
            ssize_t len = read(in, buf, sizeof(buf));
            if (len == 0) {
                debug("read eof");
                cleanup_exit(0);
            } else if (len < 0) {
                error("read: %s", strerror(errno));
                cleanup_exit(1);
            } else {
                int r = sshbuf_put(agent.iqueue, buf, static_cast<size_t>(len));
                if (r != 0)
                    fatal("%s: buffer error: %s", "main", ssh_err(r));
            }
        }
        if (FD_ISSET(out, &wset)) {
            ssize_t len = write(out, sshbuf_ptr(agent.oqueue), sshbuf_len(agent.oqueue));
            if (len < 0) {
                error("write: %s", strerror(errno));
                cleanup_exit(1);
            }
            int r = sshbuf_consume(agent.oqueue, static_cast<size_t>(len));
            if (r != 0)
                fatal("%s: buffer error: %s", "main", ssh_err(r));
        }

        // Every complete message is served while the output can take a
        // largest reply: a message without a reply (an unknown type) must
        // not leave the next one waiting for more input.
        while (can_reserve(agent.oqueue, MAX_MSG_LENGTH) && process(&agent)) {
        }
    }
}
