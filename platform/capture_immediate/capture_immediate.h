// Immediate delivery on a capture descriptor (the BPF BIOCIMMEDIATE control).
//
// On Linux the capture handle is opened in libpcap's immediate mode, which
// already hands each frame over as it arrives; this layer checks that the
// descriptor is open and reports success.
#pragma once

// 0 on success; -1 with errno set (EBADF for a descriptor that is not open).
int capture_set_immediate(int fd, unsigned int on);
