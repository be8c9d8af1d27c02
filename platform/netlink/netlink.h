// Requests to the kernel over rtnetlink and their answers, built and read
// with libmnl.
//
// One request at a time: nl_exchange sends it and reads its answer on the
// same socket, handing each message of the answer to the caller.  Answers
// to other requests still waiting on the socket (another sequence number,
// another port) are read and dropped.  A non-blocking socket never waits:
// an answer that is not there yet is reported, not waited for.
#pragma once

#include "platform/owners/unique_fd.h"

#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

// Results of nl_exchange.
enum {
    NL_OK = 0,
    NL_REFUSED = -1,    // not sent, or refused by the kernel; errno tells why
    NL_NO_ANSWER = -2,  // no answer could be read; errno tells why (EAGAIN: none waiting yet)
};

// A NETLINK_ROUTE socket bound to a port the kernel picks, with strict
// checking of requests.  flags: SOCK_NONBLOCK and SOCK_CLOEXEC, as for
// socket(2).  An empty owner with errno on failure.
unique_fd nl_open(int flags);

// A request: the netlink header, the fixed part of its message family, then
// its attributes.
class nl_request {
public:
    nl_request(uint16_t type, uint16_t flags, uint32_t seq);
    nl_request(const nl_request &) = delete;
    nl_request &operator=(const nl_request &) = delete;

    // The fixed part, zeroed, for the caller to fill in.  Put it first,
    // before any attribute.
    template <typename T> T *fixed()
    {
        static_assert(sizeof(T) <= room - MNL_NLMSG_HDRLEN);
        return static_cast<T *>(mnl_nlmsg_put_extra_header(hdr_, sizeof(T)));
    }

    // Appends an attribute.  One that does not fit leaves the request
    // unsendable: nl_exchange refuses it with EMSGSIZE.
    void attr(uint16_t type, const void *data, size_t len);

    const struct nlmsghdr *header() const { return hdr_; }
    bool fits() const { return fits_; }

private:
    static constexpr size_t room = 256;   // the kit's requests need well under this
    alignas(struct nlmsghdr) unsigned char buf_[room];
    struct nlmsghdr *hdr_;
    bool fits_ = true;
};

// One message of an answer, valid while the callback that received it runs.
class nl_message {
public:
    explicit nl_message(const struct nlmsghdr *m) : m_(m) {}

    uint16_t type() const { return m_->nlmsg_type; }

    // The fixed part of the message's family, or null when the message is
    // too short to hold one.
    template <typename T> const T *fixed() const
    {
        if (mnl_nlmsg_get_payload_len(m_) < sizeof(T))
            return nullptr;
        return static_cast<const T *>(mnl_nlmsg_get_payload(m_));
    }

    // Calls f(type, data, len) for each attribute after the fixed part T,
    // in message order.  Attributes that run past the message end the walk.
    template <typename T, typename F> void each_attr(F &&f) const
    {
        if (fixed<T>() == nullptr)
            return;
        auto call = [](const struct nlattr *a, void *data) noexcept -> int {
            (*static_cast<std::remove_reference_t<F> *>(data))(
                mnl_attr_get_type(a), static_cast<const void *>(mnl_attr_get_payload(a)),
                static_cast<size_t>(mnl_attr_get_payload_len(a)));
            return MNL_CB_OK;
        };
        mnl_attr_parse(m_, sizeof(T), call, &f);
    }

private:
    const struct nlmsghdr *m_;
};

namespace netlink_detail {
int exchange(int fd, const nl_request &req, mnl_cb_t on_message, void *data);
}

// Sends `req` on `fd` and reads its answer until the kernel's
// acknowledgement, the end of a dump, or on_message returning MNL_CB_STOP.
// on_message(const nl_message &) is called for each data message of the
// answer and returns MNL_CB_OK to read on, MNL_CB_STOP when it has what it
// wants.  NL_OK; NL_REFUSED with errno (the kernel's error; EMSGSIZE for a
// request that did not fit; EINTR for a dump that changed while it was
// taken); NL_NO_ANSWER with errno.
template <typename F> int nl_exchange(int fd, const nl_request &req, F &&on_message)
{
    auto call = [](const struct nlmsghdr *m, void *data) noexcept -> int {
        try {
            return (*static_cast<std::remove_reference_t<F> *>(data))(nl_message(m));
        } catch (const std::bad_alloc &) {
            errno = ENOMEM;
            return MNL_CB_ERROR;
        }
    };
    return netlink_detail::exchange(fd, req, call, &on_message);
}
