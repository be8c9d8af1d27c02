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
    FILE *f = fopen(path, "rb");
    if (f == nullptr)
        fatal("open %s: %s", path, strerror(errno));
    int c;
    while ((c = fgetc(f)) != EOF)
        out.push_back((unsigned char)c);
    fclose(f);
    return out;
}

struct sshkey *load(const char *path, char **comment)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        fatal("open %s: %s", path, strerror(errno));
    struct sshkey *k;
    int r = sshkey_load_private_type_fd(fd, KEY_UNSPEC, nullptr, &k, comment);
    close(fd);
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
        char *comment = nullptr;
        struct sshkey *k = load(argv[2], &comment);
        unsigned char *blob;
        size_t blen;
        if (sshkey_to_blob(k, &blob, &blen) != 0)
            fatal("sshkey_to_blob failed");
        char *sha = sshkey_fingerprint(k, SSH_DIGEST_SHA256, SSH_FP_DEFAULT);
        char *md5 = sshkey_fingerprint(k, SSH_DIGEST_MD5, SSH_FP_DEFAULT);
        printf("type %s\nname %s\nbits %u\nblob %s\nsha256 %s\nmd5 %s\ncomment %s\n", sshkey_type(k),
               sshkey_ssh_name(k), sshkey_size(k), hex(blob, blen).c_str(), sha, md5,
               comment != nullptr ? comment : "");
        free(blob);
        free(sha);
        free(md5);
        free(comment);
        sshkey_free(k);
        return 0;
    }
    if (cmd == "sign" && argc >= 4) {
        struct sshkey *k = load(argv[2], nullptr);
        std::vector<unsigned char> data = read_file(argv[3]);
        unsigned char *sig;
        size_t slen;
        int r = sshkey_sign(k, &sig, &slen, data.data(), data.size(), argc > 4 ? argv[4] : nullptr, 0);
        sshkey_free(k);
        if (r != 0) {
            printf("error %d %s\n", r, ssh_err(r));
            return 2;
        }
        printf("sig %s\n", hex(sig, slen).c_str());
        free(sig);
        return 0;
    }
    if (cmd == "verify" && argc >= 5) {
        std::vector<unsigned char> blob = unhex(argv[2]), sig = unhex(argv[3]);
        std::vector<unsigned char> data = read_file(argv[4]);
        struct sshkey *k = nullptr;
        int r = sshkey_from_blob(blob.data(), blob.size(), &k);
        if (r == 0)
            r = sshkey_verify(k, sig.data(), sig.size(), data.data(), data.size(), argc > 5 ? argv[5] : nullptr, 0);
        printf("%s\n", r == 0 ? "ok" : ssh_err(r));
        sshkey_free(k);
        return r == 0 ? 0 : 2;
    }
    fprintf(stderr, "usage: sshlib_tool info|sign|verify ...\n");
    return 1;
}
