// Signing through the SSH support library against the same signature made
// directly with libcrypto's EVP interface, on the same key and data.
//
// Each key is made once by libcrypto and written as a PKCS#8 file, which
// the library then loads through sshkey_load_private_type_fd. The direct
// side signs with the EVP_PKEY itself (digest and PKCS#1 v1.5 padding for
// RSA, pure Ed25519), the library side produces the full wire signature.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "ssh/common/sshkey.h"

namespace {

// About the size of a host-based authentication request.
const std::vector<unsigned char> data(300, 0x5a);

struct KeyPair {
    EVP_PKEY *evp = nullptr;
    struct sshkey *ours = nullptr;
};

KeyPair make_pair(int type, int bits)
{
    KeyPair kp;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(type, nullptr);
    if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) != 1 ||
        (bits != 0 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) != 1) || EVP_PKEY_keygen(ctx, &kp.evp) != 1)
        abort();
    EVP_PKEY_CTX_free(ctx);
    char path[] = "/tmp/sshlib_bench.XXXXXX";
    int fd = mkstemp(path);
    FILE *f = fdopen(fd, "w+");
    if (f == nullptr || PEM_write_PrivateKey(f, kp.evp, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        abort();
    fflush(f);
    lseek(fd, 0, SEEK_SET);
    if (sshkey_load_private_type_fd(fd, KEY_UNSPEC, nullptr, &kp.ours, nullptr) != 0)
        abort();
    fclose(f);
    unlink(path);
    return kp;
}

const KeyPair &ed25519()
{
    static KeyPair kp = make_pair(EVP_PKEY_ED25519, 0);
    return kp;
}

const KeyPair &rsa3072()
{
    static KeyPair kp = make_pair(EVP_PKEY_RSA, 3072);
    return kp;
}

void sign_ours(benchmark::State &state, const KeyPair &kp, const char *alg)
{
    for (auto _ : state) {
        unsigned char *sig;
        size_t len;
        if (sshkey_sign(kp.ours, &sig, &len, data.data(), data.size(), alg, 0) != 0)
            abort();
        benchmark::DoNotOptimize(sig);
        free(sig);
    }
}

void sign_evp(benchmark::State &state, const KeyPair &kp, const EVP_MD *md)
{
    std::vector<unsigned char> sig(EVP_PKEY_get_size(kp.evp));
    for (auto _ : state) {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        size_t len = sig.size();
        if (ctx == nullptr || EVP_DigestSignInit(ctx, nullptr, md, nullptr, kp.evp) != 1 ||
            EVP_DigestSign(ctx, sig.data(), &len, data.data(), data.size()) != 1)
            abort();
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(sig.data());
    }
}

void BM_ed25519_sign_sshlib(benchmark::State &state) { sign_ours(state, ed25519(), nullptr); }
void BM_ed25519_sign_evp(benchmark::State &state) { sign_evp(state, ed25519(), nullptr); }
void BM_rsa3072_sha512_sign_sshlib(benchmark::State &state) { sign_ours(state, rsa3072(), "rsa-sha2-512"); }
void BM_rsa3072_sha512_sign_evp(benchmark::State &state) { sign_evp(state, rsa3072(), EVP_sha512()); }

BENCHMARK(BM_ed25519_sign_sshlib);
BENCHMARK(BM_ed25519_sign_evp);
BENCHMARK(BM_rsa3072_sha512_sign_sshlib);
BENCHMARK(BM_rsa3072_sha512_sign_evp);

} // namespace

BENCHMARK_MAIN();
