#include "arp/probe/reply_output.h"

#include <cmath>

#include "arp/probe/mac_text.h"
#include "arp/probe/target_setup.h"

static const char bell = '\a';

const char *format_time_text(double t, char *buf, size_t size)
{
    int k = 0;
    while (t > 1000) {
        t /= 1000;
        k += 3;
    }
    switch (k) {
    case 0:
        std::snprintf(buf, size, "%.3f nsec", t);
        break;
    case 3:
        std::snprintf(buf, size, "%.3f usec", t);
        break;
    case 6:
        std::snprintf(buf, size, "%.3f msec", t);
        break;
    case 9:
        std::snprintf(buf, size, "%.3f sec", t);
        break;
    case 12:
        std::snprintf(buf, size, "%.3f sec", t * 1000);
        break;
    default:
        std::snprintf(buf, size, "%.3f * 10^%d sec", t, k - 9);
        break;
    }
    return buf;
}

void print_reply(const probe_settings &s, const probe_run &r, const reply_view &v, FILE *out)
{
    char mac[mac_text_size], ip[16], when[time_text_size];
    format_mac(v.mac, mac);
    dotted_quad(v.ip, ip);
    bool ip_probe = s.probe_mode == probe_mode_t::ip_probe;
    // -r names what the probe learns (the MAC behind an IP, the IP behind a
    // MAC); -R names the other address.
    const char *learned = ip_probe ? mac : ip;
    const char *other = ip_probe ? ip : mac;

    switch (s.output_style) {
    case output_style_t::normal:
        format_time_text(v.rtt_ns, when, sizeof when);
        if (ip_probe) {
            std::fprintf(out, "%u bytes from %s (%s): index=%u", v.wire_length, mac, ip,
                         r.received_count);
            if (s.show_sent_count)
                std::fprintf(out, "/%u", r.sent_count - 1);
            std::fprintf(out, " time=%s\n", when);
        } else {
            std::fprintf(out, "%u bytes from %s (%s): icmp_seq=%u time=%s\n", v.wire_length, ip, mac,
                         static_cast<unsigned>(v.icmp_sequence), when);
        }
        break;
    case output_style_t::quiet:
        break;
    case output_style_t::raw:
        std::fprintf(out, "%s\n", learned);
        break;
    case output_style_t::raw_other:
        std::fprintf(out, "%s\n", other);
        break;
    case output_style_t::raw_both:
        std::fprintf(out, "%s %s\n", mac, ip);
        break;
    case output_style_t::dots:
        std::fputc('!', out);
        break;
    }
    std::fflush(out);
}

void print_silence(const probe_settings &s, FILE *out)
{
    if (s.beep_on_silence)
        std::fputc(bell, out);
    if (s.output_style == output_style_t::normal)
        std::fputs("Timeout\n", out);
    else if (s.output_style == output_style_t::dots)
        std::fputc('.', out);
    std::fflush(out);
}

void record_sample(probe_run &r, double s)
{
    if (r.rtt_min < 0 || s < r.rtt_min)
        r.rtt_min = s;
    if (s > r.rtt_max)
        r.rtt_max = s;
    r.rtt_sum += s;
    r.rtt_sum_squares += s * s;
}

void print_statistics(const probe_settings &s, const probe_run &r, FILE *out)
{
    if (s.output_style != output_style_t::normal && s.output_style != output_style_t::dots)
        return;
    // Nothing sent is nothing unanswered (and no division by zero).
    float loss = 0.0f;
    if (r.sent_count > 0)
        loss = 100.0f - 100.0f * static_cast<float>(r.received_count) / static_cast<float>(r.sent_count);
    int extra = 0;
    if (loss < 0 || r.received_count > r.sent_count) {
        loss = 0.0f;
        extra = static_cast<int>(r.received_count - r.sent_count);
    }

    if (s.output_style == output_style_t::dots) {
        std::fprintf(out, "\t%3.0f%% packet loss (%d extra)\n", loss, extra);
        return;
    }
    std::fprintf(out, "\n--- %s statistics ---\n%u packets transmitted, %u packets received, "
                      "%3.0f%% unanswered (%d extra)\n",
                 s.target_text.c_str(), r.sent_count, r.received_count, loss, extra);
    if (r.received_count > 0) {
        double n = r.received_count;
        double avg = r.rtt_sum / n;
        // Rounding can leave the variance a hair below zero.
        double variance = std::fmax(r.rtt_sum_squares / n - avg * avg, 0.0);
        std::fprintf(out, "rtt min/avg/max/std-dev = %.3f/%.3f/%.3f/%.3f ms", r.rtt_min * 1000,
                     avg * 1000, r.rtt_max * 1000, std::sqrt(variance) * 1000);
    }
    std::fputc('\n', out);
}

int exit_status(const probe_settings &s, const probe_run &r)
{
    if (s.find_duplicates)
        return r.duplicate_seen ? 1 : 0;
    return r.received_count > 0 ? 0 : 1;
}
