#include "boot/common/boot_socket.h"

#include "boot/common/boot_log.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/uio.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int prepare_reply_socket(int fd)
{
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0)
        return -1;
    return setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
}

unsigned arrival_interface(const struct msghdr &received)
{
    auto *msg = const_cast<struct msghdr *>(&received);
    for (struct cmsghdr *cm = CMSG_FIRSTHDR(msg); cm != nullptr; cm = CMSG_NXTHDR(msg, cm)) {
        if (cm->cmsg_level != IPPROTO_IP || cm->cmsg_type != IP_PKTINFO ||
            cm->cmsg_len < CMSG_LEN(sizeof(struct in_pktinfo)))
            continue;
        struct in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(cm), sizeof info);
        return info.ipi_ifindex > 0 ? static_cast<unsigned>(info.ipi_ifindex) : 0;
    }
    return 0;
}

unsigned interface_index(const char *name)
{
    char device[IF_NAMESIZE];
    std::snprintf(device, sizeof device, "%.*s", static_cast<int>(std::strcspn(name, ":")), name);
    return if_nametoindex(device);
}

long send_datagram(int fd, const void *bytes, size_t length, struct in_addr to, uint16_t port,
                   unsigned ifindex, struct in_addr source)
{
    struct sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_addr = to;
    dest.sin_port = port;
    struct iovec iov = {const_cast<void *>(bytes), length};
    struct msghdr msg{};
    msg.msg_name = &dest;
    msg.msg_namelen = sizeof dest;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(struct cmsghdr) unsigned char control[CMSG_SPACE(sizeof(struct in_pktinfo))] = {};
    if (ifindex != 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        struct cmsghdr *cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = IPPROTO_IP;
        cm->cmsg_type = IP_PKTINFO;
        cm->cmsg_len = CMSG_LEN(sizeof(struct in_pktinfo));
        struct in_pktinfo info{};
        info.ipi_ifindex = static_cast<int>(ifindex);
        info.ipi_spec_dst = source;
        std::memcpy(CMSG_DATA(cm), &info, sizeof info);
    }
    return sendmsg(fd, &msg, 0);
}

void log_bind_failure(uint16_t port)
{
    int error = errno;
    const char *why = std::strerror(error);
    if (error == EACCES || error == EPERM)
        log_msg(LOG_ERR, "bind: %s (port %d needs root or the CAP_NET_BIND_SERVICE capability)", why,
                ntohs(port));
    else
        log_msg(LOG_ERR, "bind: %s (port %d)", why, ntohs(port));
}
