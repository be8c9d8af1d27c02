// Job-file headers: the parser and the checks of the job runner.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "jobs/job_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    job_header h = parse_job_header(data, size);
    if (h.items < 0 || h.items > 4 || std::strlen(h.mail_name) > mail_name_width)
        __builtin_trap();
    // The ids of the file are taken from the input too, so that the id
    // checks are reached.
    uid_t uid = static_cast<uid_t>(h.uid);
    gid_t gid = size & 1 ? static_cast<gid_t>(h.gid) : 0;
    header_verdict v = check_job_header(h, uid, gid);
    std::string text = header_refusal_text(v, h, "a0000101c6a1e0", uid, gid);
    if ((v == header_ok) != text.empty())
        __builtin_trap();
    return 0;
}
