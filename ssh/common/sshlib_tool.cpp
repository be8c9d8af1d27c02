// Test driver of the SSH support library for the end-to-end checks: loads
// key files and signs, verifies and fingerprints through the library, with
// binary values written as hex.
//
//   sshlib_tool info KEYFILE                 type, bits, blob, fingerprints, comment
//   sshlib_tool sign KEYFILE DATAFILE [ALG]  signature of the file's bytes
//   sshlib_tool verify BLOBHEX SIGHEX DATAFILE [ALG]
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/owners/owners.h"
#include "ssh/common/sshlib.h"

namespace {

std::string hex(const unsigned char *p, size_t len)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < len; i++) {
        snprintf(b, sizeof(b), "%02x", p[i]);
        s += b;
    }
    return s;
}

std::vector<unsigned char> unhex(const char *s)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; s[i] != '\0' && s[i + 1] != '\0'; i += 2) {
        char b[3] = {s[i], s[i + 1], '\0'};
        out.push_back((unsigned char)strtoul(b, nullptr, 16));
    }
    return out;
}

std::vector<unsigned char> read_file(const char *path)
{
    std::vector<unsigned char> out;
    file_owner f(fopen(path, "rb"));
    if (f == nullptr)
        fatal("open %s: %s", path, strerror(errno));
    int c;
    while ((c = fgetc(f.get())) != EOF)
        out.push_back((unsigned char)c);
    return out;
}

struct sshkey *load(const char *path, char **comment)
{
    unique_fd fd(open(path, O_RDONLY));
    if (!fd)
        fatal("open %s: %s", path, strerror(errno));
    struct sshkey *k;
    int r = sshkey_load_private_type_fd(fd.get(), KEY_UNSPEC, nullptr, &k, comment);
    fd.reset();
    if (r != 0) {
        printf("error %d %s\n", r, ssh_err(r));
        exit(2);
    }
    return k;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: sshlib_tool info|sign|verify ...\n");
        return 1;
    }
    std::string cmd = argv[1];
    if (cmd == "info") {
        char *comment_raw = nullptr;
        sshkey_owner k(load(argv[2], &comment_raw));
        malloc_owner<char> comment(comment_raw);
        unsigned char *blob_raw;
        size_t blen;
        if (sshkey_to_blob(k.get(), &blob_raw, &blen) != 0)
            fatal("sshkey_to_blob failed");
        malloc_owner<unsigned char> blob(blob_raw);
        malloc_owner<char> sha(sshkey_fingerprint(k.get(), SSH_DIGEST_SHA256, SSH_FP_DEFAULT));
        malloc_owner<char> md5(sshkey_fingerprint(k.get(), SSH_DIGEST_MD5, SSH_FP_DEFAULT));
        printf("type %s\nname %s\nbits %u\nblob %s\nsha256 %s\nmd5 %s\ncomment %s\n", sshkey_type(k.get()),
               sshkey_ssh_name(k.get()), sshkey_size(k.get()), hex(blob.get(), blen).c_str(), sha.get(), md5.get(),
               comment != nullptr ? comment.get() : "");
        return 0;
    }
    if (cmd == "sign" && argc >= 4) {
        sshkey_owner k(load(argv[2], nullptr));
        std::vector<unsigned char> data = read_file(argv[3]);
        unsigned char *sig_raw;
        size_t slen;
        int r = sshkey_sign(k.get(), &sig_raw, &slen, data.data(), data.size(), argc > 4 ? argv[4] : nullptr, 0);
        if (r != 0) {
            printf("error %d %s\n", r, ssh_err(r));
            return 2;
        }
        malloc_owner<unsigned char> sig(sig_raw);
        printf("sig %s\n", hex(sig.get(), slen).c_str());
        return 0;
    }
    if (cmd == "verify" && argc >= 5) {
        std::vector<unsigned char> blob = unhex(argv[2]), sig = unhex(argv[3]);
        std::vector<unsigned char> data = read_file(argv[4]);
        struct sshkey *parsed = nullptr;
        int r = sshkey_from_blob(blob.data(), blob.size(), &parsed);
        sshkey_owner k(parsed);
        if (r == 0)
            r = sshkey_verify(k.get(), sig.data(), sig.size(), data.data(), data.size(), argc > 5 ? argv[5] : nullptr,
                              0);
        printf("%s\n", r == 0 ? "ok" : ssh_err(r));
        return r == 0 ? 0 : 2;
    }
    fprintf(stderr, "usage: sshlib_tool info|sign|verify ...\n");
    return 1;
}
