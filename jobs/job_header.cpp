// Parsing and checking the header of a job file.
#include "jobs/job_header.h"

#include <climits>
#include <cstdarg>
#include <cstring>

std::string job_header_format()
{
    char buf[header_format_size];
    std::snprintf(buf, sizeof buf, "#!/bin/sh\n# spoolexec uid=%%ld gid=%%ld\n# mail %%%ds %%d",
                  mail_name_width);
    return buf;
}

namespace {

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One byte of look-ahead over a header_source, as a scanning reader keeps.
struct cursor {
    header_source src;
    int ahead = -2; // -2: nothing read yet

    int peek()
    {
        if (ahead == -2)
            ahead = src.next(src.ctx);
        return ahead;
    }
    void take() { ahead = -2; }
    void skip_space()
    {
        while (is_space(peek()))
            take();
    }
    // A literal text of the format: every byte must match.
    bool literal(const char *text)
    {
        for (; *text; text++) {
            if (peek() != static_cast<unsigned char>(*text))
                return false;
            take();
        }
        return true;
    }
    // A decimal conversion: optional sign and at least one digit, clamped to
    // [lo, hi].
    bool decimal(long long lo, long long hi, long long *out)
    {
        skip_space();
        bool negative = false;
        if (peek() == '+' || peek() == '-') {
            negative = peek() == '-';
            take();
        }
        if (peek() < '0' || peek() > '9')
            return false;
        unsigned long long magnitude = 0;
        const unsigned long long cap = static_cast<unsigned long long>(LLONG_MAX) + 1;
        while (peek() >= '0' && peek() <= '9') {
            if (magnitude < cap)
                magnitude = magnitude * 10 + static_cast<unsigned>(peek() - '0');
            if (magnitude > cap)
                magnitude = cap;
            take();
        }
        long long value;
        if (negative)
            value = magnitude >= cap ? LLONG_MIN : -static_cast<long long>(magnitude);
        else
            value = magnitude >= cap ? LLONG_MAX : static_cast<long long>(magnitude);
        *out = value < lo ? lo : value > hi ? hi : value;
        return true;
    }
    // A %<width>s conversion: 1..width non-blank bytes.
    bool word(char *out, int width)
    {
        skip_space();
        int n = 0;
        while (n < width && peek() >= 0 && !is_space(peek())) {
            out[n++] = static_cast<char>(peek());
            take();
        }
        out[n] = '\0';
        return n > 0;
    }
};

struct memory_source {
    const unsigned char *p;
    size_t size;
    size_t at;
};

int memory_next(void *ctx)
{
    auto *m = static_cast<memory_source *>(ctx);
    return m->at < m->size ? m->p[m->at++] : -1;
}

int stream_next(void *ctx)
{
    int c = getc(static_cast<FILE *>(ctx));
    return c == EOF ? -1 : c;
}

} // namespace

job_header parse_job_header(header_source src)
{
    job_header h;
    cursor in{src};
    long long v;
    // "#!/bin/sh\n# spoolexec uid="
    if (!in.literal("#!/bin/sh"))
        return h;
    in.skip_space();
    if (!in.literal("#"))
        return h;
    in.skip_space();
    if (!in.literal("spoolexec"))
        return h;
    in.skip_space();
    if (!in.literal("uid=") || !in.decimal(LONG_MIN, LONG_MAX, &v))
        return h;
    h.uid = static_cast<long>(v);
    h.items = 1;
    // " gid="
    in.skip_space();
    if (!in.literal("gid=") || !in.decimal(LONG_MIN, LONG_MAX, &v))
        return h;
    h.gid = static_cast<long>(v);
    h.items = 2;
    // "\n# mail "
    in.skip_space();
    if (!in.literal("#"))
        return h;
    in.skip_space();
    if (!in.literal("mail") || !in.word(h.mail_name, mail_name_width))
        return h;
    h.items = 3;
    if (!in.decimal(INT_MIN, INT_MAX, &v))
        return h;
    h.send_mail = static_cast<int>(v);
    h.items = 4;
    return h;
}

job_header parse_job_header(const void *data, size_t size)
{
    memory_source m{static_cast<const unsigned char *>(data), size, 0};
    return parse_job_header(header_source{memory_next, &m});
}

job_header parse_job_header(FILE *stream)
{
    return parse_job_header(header_source{stream_next, stream});
}

header_verdict check_job_header(const job_header &h, uid_t file_uid, gid_t file_gid)
{
    if (h.items < 4)
        return header_wrong_format;
    if (h.mail_name[0] == '-')
        return header_illegal_mail_name;
    if (h.uid != static_cast<long>(file_uid))
        return header_uid_mismatch;
    if (h.gid != static_cast<long>(file_gid))
        return header_gid_mismatch;
    return header_ok;
}

namespace {

std::string format_text(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

std::string format_text(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

} // namespace

std::string header_refusal_text(header_verdict v, const job_header &h, const char *job,
                                uid_t file_uid, gid_t file_gid)
{
    switch (v) {
    case header_wrong_format:
        return format_text("File %s is in wrong format - aborting", job);
    case header_illegal_mail_name:
        return format_text("Illegal mail name %s in %s", h.mail_name, job);
    case header_uid_mismatch:
        return format_text("Job %s - userid %ld does not match file uid %lu", job, h.uid,
                           static_cast<unsigned long>(file_uid));
    case header_gid_mismatch:
        return format_text("Job %s - groupid %ld does not match file gid %lu", job, h.gid,
                           static_cast<unsigned long>(file_gid));
    case header_ok:
        break;
    }
    return std::string();
}
