#include "platform/ifconf/ifconf.h"

#include "platform/owners/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>

int ifconf_read(void *buf, int size)
{
    if (buf == nullptr || size < 0) {
        errno = EINVAL;
        return -1;
    }
    unique_fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return -1;
    struct ifconf ifc;
    std::memset(&ifc, 0, sizeof ifc);
    ifc.ifc_len = size;
    ifc.ifc_buf = static_cast<char *>(buf);
    if (ioctl(fd.get(), SIOCGIFCONF, &ifc) < 0)
        return -1;
    // The kernel never reports more than it was given room for, but keep
    // the figure inside the buffer whatever it says.
    if (ifc.ifc_len < 0 || ifc.ifc_len > size)
        return size - size % static_cast<int>(ifconf_record_size);
    return ifc.ifc_len;
}

int ifconf_next(const void *buf, size_t len, size_t *offset, struct ifconf_record *rec)
{
    if (buf == nullptr || offset == nullptr || rec == nullptr)
        return 0;
    if (*offset > len || len - *offset < ifconf_record_size)
        return 0;
    const auto *p = static_cast<const unsigned char *>(buf) + *offset;
    const auto *ifr = reinterpret_cast<const struct ifreq *>(p);
    rec->name = ifr->ifr_name;
    rec->name_len = strnlen(ifr->ifr_name, IFNAMSIZ);
    rec->addr = &ifr->ifr_addr;
    *offset += ifconf_record_size;
    return 1;
}
