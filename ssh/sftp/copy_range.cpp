#include "ssh/sftp/copy_range.h"

int64_t copy_range_length(uint64_t source_size, uint64_t read_off, uint64_t len, uint64_t write_off, bool same_file)
{
    constexpr uint64_t max_off = (uint64_t)INT64_MAX;
    if (read_off > max_off || write_off > max_off)
        return -1;
    uint64_t held = source_size > read_off ? source_size - read_off : 0;
    if (len == 0 || len > held)
        len = held;
    if (len > max_off - read_off || len > max_off - write_off)
        return -1;
    if (same_file && len > 0 && read_off < write_off + len && write_off < read_off + len)
        return -1;
    return (int64_t)len;
}
