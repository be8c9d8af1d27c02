// Secret key bytes never reach freed memory. Every block freed while the
// library reads a private key file, and while it frees the key it made, is
// scanned for the key's secrets: the file's text, the bytes its base64
// decodes to, and each private value as it stands in the file (big-endian)
// and in libcrypto's number limbs (little-endian). Sound files and corrupt ones that fail at several stages
// of reading are checked.
//
// This binary takes over free() (under AddressSanitizer: the sanitizer's
// free hook) for the scan; outside a scan every freed block is zeroed, so
// that memory the test itself let go of cannot be mistaken for a leak.
#include "ssh/common/sshkey.h"
#include "ssh/common/wire_names.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "platform/owners/owners.h"
#include "ssh/common/owners.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define WIPE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WIPE_TEST_ASAN 1
#endif
#endif
#ifdef WIPE_TEST_ASAN
// The sanitizer's allocator interface (its header does not come with every
// compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *p);
#endif

namespace {

// Length of the pieces of a secret looked for: long enough never to turn up
// by chance, short enough to sit inside the shortest secret (a 20-byte DSA
// private value) and inside any partial copy worth finding.
constexpr size_t PIECE = 16;
using piece = std::array<unsigned char, PIECE>;

struct hit {
    size_t block_size;
    size_t offset;
    int label;
};

// The scan's state. It is read inside free(), so nothing in it allocates
// while a scan runs: pieces and labels are set up before it starts.
struct freed_scan {
    std::vector<std::pair<piece, int>> pieces;  // sorted
    std::vector<std::string> labels;
    bool scanning = false;
    hit hits[8];
    size_t nhits = 0;
    size_t blocks = 0;
};
freed_scan scan;

void on_free(void *p, size_t size)
{
    auto *bytes = static_cast<unsigned char *>(p);
    if (!scan.scanning) {
        memset(bytes, 0, size);
        return;
    }
    scan.blocks++;
    for (size_t off = 0; off + PIECE <= size; off++) {
        piece w;
        memcpy(w.data(), bytes + off, PIECE);
        auto it = std::lower_bound(scan.pieces.begin(), scan.pieces.end(), std::make_pair(w, -1));
        if (it != scan.pieces.end() && it->first == w) {
            if (scan.nhits < sizeof(scan.hits) / sizeof(scan.hits[0]))
                scan.hits[scan.nhits] = {size, off, it->second};
            scan.nhits++;
            return;
        }
    }
}

} // namespace

#ifdef WIPE_TEST_ASAN
namespace {
void on_malloc_hook(const volatile void *, size_t) {}
void on_free_hook(const volatile void *p)
{
    void *q = const_cast<void *>(p);
    on_free(q, __sanitizer_get_allocated_size(q));
}
const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc_hook, on_free_hook);
} // namespace
#else
extern "C" void __libc_free(void *);
extern "C" void *__libc_malloc(size_t);

extern "C" void free(void *p)
{
    if (p != nullptr)
        on_free(p, malloc_usable_size(p));
    __libc_free(p);
}

// Every resize moves, so the old block passes through free() too.
extern "C" void *realloc(void *p, size_t size)
{
    if (p == nullptr)
        return __libc_malloc(size);
    if (size == 0) {
        free(p);
        return nullptr;
    }
    void *n = __libc_malloc(size);
    if (n == nullptr)
        return nullptr;
    size_t old = malloc_usable_size(p);
    memcpy(n, p, old < size ? old : size);
    free(p);
    return n;
}
namespace {
const int hooks_installed = 1;
} // namespace
#endif

namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// A key file split into its armour lines and the bytes its base64 carries.
struct armoured {
    std::string begin, end;
    std::vector<unsigned char> bytes;
};

armoured unarmour(const std::string &text)
{
    std::vector<std::string> lines = lines_of(text);
    armoured a;
    a.begin = lines.front();
    a.end = lines.back();
    std::string body;
    for (size_t i = 1; i + 1 < lines.size(); i++)
        body += lines[i];
    sshbuf_owner b(sshbuf_new());
    EXPECT_EQ(sshbuf_b64tod(b.get(), body.c_str()), 0);
    a.bytes.assign(sshbuf_ptr(b.get()), sshbuf_ptr(b.get()) + sshbuf_len(b.get()));
    return a;
}

std::string rearmour(const armoured &a)
{
    // The container's lines are 70 characters long, PEM's 64.
    size_t width = a.begin == PRIVATE_KEY_ARMOUR_BEGIN ? 70 : 64;
    malloc_owner<char> b64(sshbuf_b64_encode(a.bytes.data(), a.bytes.size(), 1));
    std::string all = b64.get(), text = a.begin + "\n";
    for (size_t i = 0; i < all.size(); i += width)
        text += all.substr(i, width) + "\n";
    return text + a.end + "\n";
}

// Offsets in a container's decoded bytes: magic, "none", "none", empty
// options, key count, public blob, then the private section's length.
constexpr size_t CONTAINER_PUBLIC = sizeof(PRIVATE_KEY_AUTH_MAGIC) + 8 + 8 + 4 + 4;

uint32_t u32_at(const std::vector<unsigned char> &v, size_t at)
{
    return (uint32_t)v[at] << 24 | (uint32_t)v[at + 1] << 16 | (uint32_t)v[at + 2] << 8 | v[at + 3];
}
void set_u32_at(std::vector<unsigned char> &v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; i++)
        v[at + (size_t)i] = (unsigned char)(x >> (24 - 8 * i));
}
size_t public_end(const std::vector<unsigned char> &v) { return CONTAINER_PUBLIC + 4 + u32_at(v, CONTAINER_PUBLIC); }
size_t private_start(const std::vector<unsigned char> &v) { return public_end(v) + 4; }

using corruption = std::function<std::string(const std::string &)>;

std::string on_bytes(const std::string &text, const std::function<void(std::vector<unsigned char> &)> &change)
{
    armoured a = unarmour(text);
    change(a.bytes);
    return rearmour(a);
}

struct corrupt_case {
    const char *what;
    corruption make;
};

// A letter that is no base64 in the middle of the last line of the body:
// the decoder has taken in nearly all of the file when it stops.
std::string spoilt_letter(const std::string &text)
{
    std::vector<std::string> lines = lines_of(text);
    std::string &last = lines[lines.size() - 2];
    last[last.size() / 2] = '*';
    std::string out;
    for (const auto &l : lines)
        out += l + "\n";
    return out;
}

const corrupt_case container_cases[] = {
    {"base64 letter", spoilt_letter},
    {"check word",
     [](const std::string &t) { return on_bytes(t, [](auto &v) { v[private_start(v) + 4] ^= 1; }); }},
    {"public key in the header",
     [](const std::string &t) { return on_bytes(t, [](auto &v) { v[public_end(v) - 1] ^= 1; }); }},
    {"private values cut short",
     [](const std::string &t) {
         return on_bytes(t, [](auto &v) {
             size_t at = private_start(v);
             uint32_t len = (uint32_t)((v.size() - at) * 2 / 3 / 8 * 8);
             set_u32_at(v, at - 4, len);
             v.resize(at + len);
         });
     }},
    {"padding after the comment",
     [](const std::string &t) {
         return on_bytes(t, [](auto &v) {
             size_t at = private_start(v);
             set_u32_at(v, at - 4, (uint32_t)(v.size() - at + 8));
             v.resize(v.size() + 8, 0);
         });
     }},
};

const corrupt_case pem_cases[] = {
    {"base64 letter", spoilt_letter},
    {"encoding cut short", [](const std::string &t) { return on_bytes(t, [](auto &v) { v.resize(v.size() * 3 / 4); }); }},
    {"end line missing", [](const std::string &t) { return t.substr(0, t.rfind(lines_of(t).back())); }},
};

struct key_spec {
    const char *name;
    const char *keygen;  // ssh-keygen arguments; nullptr: made by openssl
};

const key_spec key_specs[] = {
    {"ed25519", "-t ed25519"},
    {"rsa", "-t rsa -b 2048"},
    {"rsa_pkcs1", "-t rsa -b 2048 -m PEM"},
    {"rsa_pkcs8", "-t rsa -b 2048 -m PKCS8"},
    {"ecdsa", "-t ecdsa -b 256"},
    {"ecdsa_sec1", "-t ecdsa -b 384 -m PEM"},
    {"ecdsa_pkcs8", "-t ecdsa -b 521 -m PKCS8"},
    {"dsa", "-t dsa"},
    {"dsa_pem", "-t dsa -m PEM"},
    {"ed25519_pkcs8", nullptr},
};

std::vector<unsigned char> bn_bytes(const BIGNUM *bn)
{
    std::vector<unsigned char> v((size_t)BN_num_bytes(bn));
    BN_bn2bin(bn, v.data());
    return v;
}

// The private values of a key, big-endian.
std::vector<std::pair<std::string, std::vector<unsigned char>>> secrets_of(const struct sshkey *k)
{
    std::vector<std::pair<std::string, std::vector<unsigned char>>> s;
    switch (k->type) {
    case KEY_RSA: {
        const BIGNUM *d, *p, *q, *dmp1, *dmq1, *iqmp;
        RSA_get0_key(k->rsa, nullptr, nullptr, &d);
        RSA_get0_factors(k->rsa, &p, &q);
        RSA_get0_crt_params(k->rsa, &dmp1, &dmq1, &iqmp);
        for (auto [name, bn] : {std::pair{"d", d}, {"p", p}, {"q", q}, {"dmp1", dmp1}, {"dmq1", dmq1}, {"iqmp", iqmp}})
            s.emplace_back(name, bn_bytes(bn));
        break;
    }
    case KEY_DSA: s.emplace_back("x", bn_bytes(DSA_get0_priv_key(k->dsa))); break;
    case KEY_ECDSA: s.emplace_back("scalar", bn_bytes(EC_KEY_get0_private_key(k->ecdsa))); break;
    case KEY_ED25519: {
        std::vector<unsigned char> seed(32);
        size_t len = seed.size();
        EXPECT_EQ(EVP_PKEY_get_raw_private_key(k->ed25519_sk, seed.data(), &len), 1);
        s.emplace_back("seed", seed);
        break;
    }
    default: ADD_FAILURE() << "unexpected key type " << k->type;
    }
    return s;
}

void add_pieces(const std::string &label, const unsigned char *p, size_t len)
{
    int id = (int)scan.labels.size();
    scan.labels.push_back(label);
    for (size_t i = 0; i + PIECE <= len; i++) {
        piece w;
        memcpy(w.data(), p + i, PIECE);
        scan.pieces.emplace_back(w, id);
    }
}

// What the scan looks for in a key: each line of its file's base64 text,
// the bytes that text decodes to, and each private value in both byte
// orders.
void look_for(const std::string &text, const struct sshkey *k)
{
    scan.pieces.clear();
    scan.labels.clear();
    std::vector<std::string> lines = lines_of(text);
    for (size_t i = 1; i + 1 < lines.size(); i++)
        add_pieces("file text", reinterpret_cast<const unsigned char *>(lines[i].data()), lines[i].size());
    armoured decoded = unarmour(text);
    add_pieces("decoded file", decoded.bytes.data(), decoded.bytes.size());
    for (auto &[name, v] : secrets_of(k)) {
        add_pieces(name, v.data(), v.size());
        std::reverse(v.begin(), v.end());
        add_pieces(name + " in limbs", v.data(), v.size());
    }
    std::sort(scan.pieces.begin(), scan.pieces.end());
}

// The hits of the scan that ran, as text (empty: none).
std::string hits_found()
{
    std::string out;
    for (size_t i = 0; i < scan.nhits && i < sizeof(scan.hits) / sizeof(scan.hits[0]); i++)
        out += scan.labels[(size_t)scan.hits[i].label] + " in a freed block of " +
               std::to_string(scan.hits[i].block_size) + " bytes at " + std::to_string(scan.hits[i].offset) + "; ";
    if (scan.nhits > sizeof(scan.hits) / sizeof(scan.hits[0]))
        out += std::to_string(scan.nhits) + " blocks in all";
    return out;
}

// Reads the file from the descriptor, scanning what is freed until the key
// the read made (if any) is freed too. The comment handed out is the
// caller's to free, after the scan. The read's result.
int load_scanned(int fd, int type)
{
    scan.nhits = 0;
    scan.blocks = 0;
    scan.scanning = true;
    struct sshkey *k = nullptr;
    char *comment = nullptr;
    int r = sshkey_load_private_type_fd(fd, type, nullptr, &k, &comment);
    sshkey_free(k);
    scan.scanning = false;
    free(comment);
    return r;
}

unique_fd memory_file(const std::string &text)
{
    unique_fd fd(memfd_create("key", MFD_CLOEXEC));
    EXPECT_TRUE(fd);
    EXPECT_EQ(write(fd.get(), text.data(), text.size()), (ssize_t)text.size());
    lseek(fd.get(), 0, SEEK_SET);
    return fd;
}

int load_text_scanned(const std::string &text, int type)
{
    unique_fd fd = memory_file(text);
    return load_scanned(fd.get(), type);
}

class KeyWipe : public ::testing::Test {
protected:
    static std::string dir;

    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/sshkey_wipe_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        for (const auto &k : key_specs) {
            std::string path = dir + "/" + k.name;
            if (k.keygen != nullptr)
                keygen_file(path, k.name, k.keygen);
            else
                run("openssl genpkey -algorithm ed25519 -out " + path + " 2>/dev/null");
        }
    }

    static void TearDownTestSuite() { run("rm -rf " + dir); }

    void SetUp() override { ASSERT_TRUE(hooks_installed); }

    // The file's text and the key it holds, read without a scan; empty when
    // this machine's tools no longer make the type.
    static std::pair<std::string, sshkey_owner> sound(const key_spec &spec)
    {
        std::string text = read_file(dir + "/" + spec.name);
        if (text.empty())
            return {};
        unique_fd fd = memory_file(text);
        struct sshkey *k = nullptr;
        EXPECT_EQ(sshkey_load_private_type_fd(fd.get(), KEY_UNSPEC, nullptr, &k, nullptr), 0) << spec.name;
        return {text, sshkey_owner(k)};
    }
};
std::string KeyWipe::dir;

TEST_F(KeyWipe, SoundFilesLeaveNoSecretInFreedMemory)
{
    int checked = 0;
    for (const auto &spec : key_specs) {
        auto [text, key] = sound(spec);
        if (key == nullptr)
            continue;
        look_for(text, key.get());
        int other = key->type == KEY_ED25519 ? KEY_RSA : KEY_ED25519;
        EXPECT_EQ(load_text_scanned(text, KEY_UNSPEC), 0) << spec.name;
        EXPECT_EQ(hits_found(), "") << spec.name << ": loaded and freed";
        EXPECT_GT(scan.blocks, 0u) << "the scan saw no freed block";
        EXPECT_EQ(load_text_scanned(text, other), SSH_ERR_KEY_TYPE_MISMATCH) << spec.name;
        EXPECT_EQ(hits_found(), "") << spec.name << ": refused for its type";
        checked++;
    }
    EXPECT_GE(checked, 8);
}

TEST_F(KeyWipe, CorruptFilesLeaveNoSecretInFreedMemory)
{
    for (const auto &spec : key_specs) {
        auto [text, key] = sound(spec);
        if (key == nullptr)
            continue;
        look_for(text, key.get());
        bool container = lines_of(text).front() == PRIVATE_KEY_ARMOUR_BEGIN;
        std::span<const corrupt_case> cases = container ? std::span<const corrupt_case>(container_cases)
                                                        : std::span<const corrupt_case>(pem_cases);
        for (const auto &c : cases) {
            std::string bad = c.make(text);
            EXPECT_NE(load_text_scanned(bad, KEY_UNSPEC), 0) << spec.name << ": " << c.what;
            EXPECT_EQ(hits_found(), "") << spec.name << ": " << c.what;
        }
    }
}

TEST_F(KeyWipe, OverlongFileReadFromAPipeLeavesNoSecretInFreedMemory)
{
    // Not a regular file: its size shows only once the reader has taken in
    // more than a key file may hold, after the key text and its buffer
    // growth.
    auto [text, key] = sound(key_specs[0]);
    ASSERT_NE(key, nullptr);
    look_for(text, key.get());
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    unique_fd rd(p[0]), wr(p[1]);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rd.reset();
        std::string rest(SSHKEY_MAX_FILE_SIZE, '\n');
        bool ok = write(wr.get(), text.data(), text.size()) == (ssize_t)text.size() &&
                  write(wr.get(), rest.data(), rest.size()) > 0;
        _exit(ok ? 0 : 1);
    }
    wr.reset();
    EXPECT_EQ(load_scanned(rd.get(), KEY_UNSPEC), SSH_ERR_FILE_TOO_LARGE);
    EXPECT_EQ(hits_found(), "");
    rd.reset();
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
}

TEST_F(KeyWipe, ScanFindsASecretLeftInFreedMemory)
{
    // The scan itself: a copy of the key text freed without wiping is seen.
    auto [text, key] = sound(key_specs[0]);
    ASSERT_NE(key, nullptr);
    look_for(text, key.get());
    char *copy = strdup(text.c_str());
    // Called through a pointer: the compiler knows free() leaves the scan's
    // state alone, and would drop the stores around it and the pair itself.
    void (*volatile release)(void *) = free;
    scan.nhits = 0;
    scan.scanning = true;
    release(copy);
    scan.scanning = false;
    EXPECT_EQ(scan.nhits, 1u);
    EXPECT_EQ(scan.labels[(size_t)scan.hits[0].label], "file text");
}

} // namespace
