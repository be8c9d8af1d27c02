// Keys made by ssh-keygen (and openssl) in a temporary directory at set-up,
// checked against what ssh-keygen itself reports about them.
#include "ssh/common/sshkey.h"
#include "ssh/common/wire_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ssh/common/digest.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/test_support.h"

namespace {

// Field n (from 0) of ssh-keygen's one-line output.
std::string field(const std::string &line, int n)
{
    std::istringstream in(line);
    std::string w;
    for (int i = 0; i <= n; i++)
        in >> w;
    return w;
}

struct KeySpec {
    const char *name;
    const char *keygen;  // ssh-keygen arguments; nullptr: made by openssl
    int type;
    unsigned bits;
    bool has_comment;  // the armoured format carries the comment
};

const KeySpec key_specs[] = {
    {"ed25519", "-t ed25519", KEY_ED25519, 256, true},
    {"rsa", "-t rsa -b 2048", KEY_RSA, 2048, true},
    {"rsa_pem", "-t rsa -b 3072 -m PEM", KEY_RSA, 3072, false},
    {"rsa_pkcs8", "-t rsa -b 2048 -m PKCS8", KEY_RSA, 2048, false},
    {"ecdsa256", "-t ecdsa -b 256", KEY_ECDSA, 256, true},
    {"ecdsa384", "-t ecdsa -b 384", KEY_ECDSA, 384, true},
    {"ecdsa521", "-t ecdsa -b 521", KEY_ECDSA, 521, true},
    {"ecdsa256_sec1", "-t ecdsa -b 256 -m PEM", KEY_ECDSA, 256, false},
    {"ecdsa384_pkcs8", "-t ecdsa -b 384 -m PKCS8", KEY_ECDSA, 384, false},
    {"dsa", "-t dsa", KEY_DSA, 1024, true},
    {"dsa_pem", "-t dsa -m PEM", KEY_DSA, 1024, false},
    {"ed25519_pkcs8", nullptr, KEY_ED25519, 256, false},
};

class KeyFiles : public ::testing::Test {
protected:
    static std::string dir;

    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/sshkey_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        for (const auto &k : key_specs) {
            std::string path = dir + "/" + k.name;
            if (k.keygen != nullptr) {
                keygen_file(path, k.name, k.keygen);
            } else {
                // ssh-keygen cannot read this file: build its .pub line from
                // the raw public key openssl prints.
                run("openssl genpkey -algorithm ed25519 -out " + path + " 2>/dev/null && { printf "
                    "'\\000\\000\\000\\013ssh-ed25519\\000\\000\\000\\040'; openssl pkey -in " +
                    path + " -pubout -outform DER | tail -c 32; } | base64 -w0 | sed 's/^/ssh-ed25519 /' > " + path +
                    ".pub");
            }
        }
        run("ssh-keygen -q -N secret -t ed25519 -f " + dir + "/enc_ed25519");
        run("ssh-keygen -q -N secret -t rsa -b 2048 -m PEM -f " + dir + "/enc_rsa_pem");
        run("ssh-keygen -q -N secret -t ecdsa -m PKCS8 -f " + dir + "/enc_ecdsa_pkcs8");
    }

    static void TearDownTestSuite() { run("rm -rf " + dir); }

    static bool exists(const std::string &name) { return access((dir + "/" + name).c_str(), R_OK) == 0; }

    static int load(const std::string &name, int type, const char *pass, struct sshkey **k, char **comment)
    {
        int fd = open((dir + "/" + name).c_str(), O_RDONLY);
        if (fd < 0)
            return -1000;
        int r = sshkey_load_private_type_fd(fd, type, pass, k, comment);
        close(fd);
        return r;
    }

    static int parse(const std::string &contents, struct sshkey **k)
    {
        struct sshbuf *b = sshbuf_from(contents.data(), contents.size());
        int r = sshkey_parse_private_fileblob_type(b, KEY_UNSPEC, nullptr, k, nullptr);
        sshbuf_free(b);
        return r;
    }
};
std::string KeyFiles::dir;

// Decoded public blob of a .pub file.
std::vector<unsigned char> pub_blob(const std::string &pubfile)
{
    std::string b64 = field(read_file(pubfile), 1);
    struct sshbuf *b = sshbuf_new();
    EXPECT_EQ(sshbuf_b64tod(b, b64.c_str()), 0);
    std::vector<unsigned char> v(sshbuf_ptr(b), sshbuf_ptr(b) + sshbuf_len(b));
    sshbuf_free(b);
    return v;
}

TEST_F(KeyFiles, EverySupportedFileLoadsAndMatchesSshKeygen)
{
    const unsigned char data[] = "data to sign";
    for (const auto &spec : key_specs) {
        SCOPED_TRACE(spec.name);
        if (!exists(spec.name) || !exists(std::string(spec.name) + ".pub")) {
            ASSERT_TRUE(spec.type == KEY_DSA || spec.keygen == nullptr) << "could not make " << spec.name;
            continue;  // this ssh-keygen or openssl no longer makes the type
        }
        struct sshkey *k = nullptr;
        char *comment = nullptr;
        ASSERT_EQ(load(spec.name, KEY_UNSPEC, nullptr, &k, &comment), 0);
        EXPECT_EQ(k->type, spec.type);
        EXPECT_EQ(sshkey_size(k), spec.bits);
        EXPECT_TRUE(sshkey_is_private(k));
        if (spec.has_comment)
            EXPECT_STREQ(comment, (std::string("comment of ") + spec.name).c_str());
        else
            EXPECT_EQ(comment, nullptr);
        free(comment);

        // The blob is the one in the .pub file; the fingerprints are what
        // ssh-keygen prints.
        std::string pub = dir + "/" + spec.name + ".pub";
        unsigned char *blob;
        size_t blen;
        ASSERT_EQ(sshkey_to_blob(k, &blob, &blen), 0);
        EXPECT_EQ(std::vector<unsigned char>(blob, blob + blen), pub_blob(pub));
        EXPECT_EQ(field(read_file(pub), 0), sshkey_ssh_name(k));
        struct {
            int alg;
            const char *keygen;
        } fps[] = {{SSH_DIGEST_SHA256, "sha256"}, {SSH_DIGEST_MD5, "md5"}};
        for (const auto &fp : fps) {
            char *ours = sshkey_fingerprint(k, fp.alg, SSH_FP_DEFAULT);
            ASSERT_NE(ours, nullptr);
            EXPECT_EQ(ours, field(run(std::string("ssh-keygen -l -E ") + fp.keygen + " -f " + pub), 1));
            free(ours);
        }
        char *bubble = sshkey_fingerprint(k, SSH_DIGEST_SHA1, SSH_FP_BUBBLEBABBLE);
        EXPECT_EQ(bubble, field(run("ssh-keygen -B -f " + pub), 1));
        free(bubble);

        // The public key parsed back from the blob equals the private one
        // and checks its signatures.
        struct sshkey *pk = nullptr;
        ASSERT_EQ(sshkey_from_blob(blob, blen, &pk), 0);
        EXPECT_TRUE(sshkey_equal_public(k, pk));
        EXPECT_FALSE(sshkey_is_private(pk));
        unsigned char *sig;
        size_t slen;
        ASSERT_EQ(sshkey_sign(k, &sig, &slen, data, sizeof(data), nullptr, 0), 0);
        EXPECT_EQ(sshkey_verify(pk, sig, slen, data, sizeof(data), nullptr, 0), 0);
        EXPECT_EQ(sshkey_verify(pk, sig, slen, data, sizeof(data) - 1, nullptr, 0), SSH_ERR_SIGNATURE_INVALID);
        free(sig);
        EXPECT_EQ(sshkey_sign(pk, &sig, &slen, data, sizeof(data), nullptr, 0), SSH_ERR_INVALID_ARGUMENT)
            << "a public key signed";
        free(blob);
        sshkey_free(pk);
        sshkey_free(k);
    }
}

TEST_F(KeyFiles, TypeFilterRefusesOtherTypes)
{
    struct sshkey *k = nullptr;
    EXPECT_EQ(load("ed25519", KEY_RSA, nullptr, &k, nullptr), SSH_ERR_KEY_TYPE_MISMATCH);
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(load("rsa_pem", KEY_ECDSA, nullptr, &k, nullptr), SSH_ERR_KEY_TYPE_MISMATCH);
    ASSERT_EQ(load("rsa_pem", KEY_RSA, nullptr, &k, nullptr), 0);
    sshkey_free(k);
}

TEST_F(KeyFiles, EncryptedFilesAreRefusedClearly)
{
    struct Case {
        const char *file;
        const char *pass;
        int want;
    };
    const Case cases[] = {
        {"enc_ed25519", nullptr, SSH_ERR_KEY_ENCRYPTED},
        {"enc_ed25519", "secret", SSH_ERR_KEY_CIPHER_UNSUPPORTED},
        {"enc_rsa_pem", nullptr, SSH_ERR_KEY_ENCRYPTED},
        {"enc_rsa_pem", "", SSH_ERR_KEY_ENCRYPTED},
        {"enc_rsa_pem", "wrong", SSH_ERR_KEY_WRONG_PASSPHRASE},
        {"enc_rsa_pem", "secret", 0},
        {"enc_ecdsa_pkcs8", nullptr, SSH_ERR_KEY_ENCRYPTED},
        {"enc_ecdsa_pkcs8", "secret", 0},
    };
    for (const auto &c : cases) {
        struct sshkey *k = nullptr;
        EXPECT_EQ(load(c.file, KEY_UNSPEC, c.pass, &k, nullptr), c.want) << c.file << " " << (c.pass ? c.pass : "-");
        EXPECT_EQ(k != nullptr, c.want == 0);
        sshkey_free(k);
    }
}

// Builds an armoured file around decoded container bytes.
std::string armour(const std::vector<unsigned char> &raw)
{
    char *b64 = sshbuf_b64_encode(raw.data(), raw.size(), 1);
    std::string text = std::string(PRIVATE_KEY_ARMOUR_BEGIN) + "\n";
    size_t n = strlen(b64);
    for (size_t i = 0; i < n; i += 70)
        text += std::string(b64 + i, n - i < 70 ? n - i : 70) + "\n";
    text += std::string(PRIVATE_KEY_ARMOUR_END) + "\n";
    free(b64);
    return text;
}

std::vector<unsigned char> dearmour(const std::string &file)
{
    std::string body;
    std::istringstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("-----", 0) != 0)
            body += line;
    struct sshbuf *b = sshbuf_new();
    EXPECT_EQ(sshbuf_b64tod(b, body.c_str()), 0);
    std::vector<unsigned char> v(sshbuf_ptr(b), sshbuf_ptr(b) + sshbuf_len(b));
    sshbuf_free(b);
    return v;
}

TEST_F(KeyFiles, CorruptContainersAreRefused)
{
    std::vector<unsigned char> raw = dearmour(read_file(dir + "/ed25519"));
    struct sshkey *k = nullptr;
    ASSERT_EQ(parse(armour(raw), &k), 0);  // the rebuilt file is sound
    sshkey_free(k);

    // Offsets in the ed25519 container: magic(15) "none"(8) "none"(8)
    // kdfopts(4) nkeys(4) pubblob(4+51) privlen(4), then check1, check2.
    const size_t priv = 15 + 8 + 8 + 4 + 4 + 4 + 51 + 4;
    const size_t pk_in_priv = priv + 8 + 4 + 11 + 4;  // the private part's copy of the public key
    struct Case {
        const char *what;
        size_t offset;
        int want;
    };
    const Case cases[] = {
        {"magic", 3, SSH_ERR_INVALID_FORMAT},
        {"check word", priv + 4, SSH_ERR_KEY_CORRUPT},
        {"public key of the private part", pk_in_priv + 5, SSH_ERR_KEY_CORRUPT},
        {"seed", pk_in_priv + 4 + 32 + 4 + 3, SSH_ERR_KEY_CORRUPT},
        {"last padding byte", raw.size() - 1, SSH_ERR_INVALID_FORMAT},
    };
    for (const auto &c : cases) {
        std::vector<unsigned char> bad = raw;
        bad[c.offset] ^= 0x40;
        k = nullptr;
        EXPECT_EQ(parse(armour(bad), &k), c.want) << c.what;
        EXPECT_EQ(k, nullptr);
    }
    // A cipher named in the header means an encrypted key.
    std::vector<unsigned char> enc = raw;
    memcpy(&enc[15 + 4], "nonf", 4);
    EXPECT_EQ(parse(armour(enc), &k), SSH_ERR_KEY_ENCRYPTED);
    // Every truncation fails cleanly, and so does trailing data.
    for (size_t len = 0; len < raw.size(); len++) {
        std::vector<unsigned char> cut(raw.begin(), raw.begin() + (long)len);
        ASSERT_NE(parse(armour(cut), &k), 0) << len;
    }
    std::vector<unsigned char> longer = raw;
    longer.push_back(0);
    EXPECT_EQ(parse(armour(longer), &k), SSH_ERR_UNEXPECTED_TRAILING_DATA);
    // Text that is no key file at all.
    const std::string armoured_garbage =
        std::string(PRIVATE_KEY_ARMOUR_BEGIN) + "\n!!!\n" + PRIVATE_KEY_ARMOUR_END + "\n";
    const char *garbage[] = {"", "hello", armoured_garbage.c_str(),
                             "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"};
    for (const char *g : garbage)
        EXPECT_EQ(parse(g, &k), SSH_ERR_INVALID_FORMAT) << g;
    // A public key file is not a private one.
    EXPECT_EQ(parse(read_file(dir + "/ed25519.pub"), &k), SSH_ERR_INVALID_FORMAT);
}

std::vector<unsigned char> blob_of(const std::vector<std::vector<unsigned char>> &strings)
{
    struct sshbuf *b = sshbuf_new();
    for (const auto &s : strings)
        EXPECT_EQ(sshbuf_put_string(b, s.data(), s.size()), 0);
    std::vector<unsigned char> v(sshbuf_ptr(b), sshbuf_ptr(b) + sshbuf_len(b));
    sshbuf_free(b);
    return v;
}

std::vector<unsigned char> str(const char *s) { return {s, s + strlen(s)}; }

TEST_F(KeyFiles, MalformedBlobsAreRefused)
{
    std::vector<unsigned char> ed = pub_blob(dir + "/ed25519.pub");
    std::vector<unsigned char> ec = pub_blob(dir + "/ecdsa256.pub");
    std::vector<unsigned char> pk(ed.end() - 32, ed.end());
    std::vector<unsigned char> trailing = ed;
    trailing.push_back(0);
    std::vector<unsigned char> wrong_curve = ec;
    memcpy(&wrong_curve[4 + 19 + 4 + 5], "384", 3);  // "nistp256" -> "nistp384"
    std::vector<unsigned char> small_n(64, 0x5a);      // a 512-bit modulus
    std::vector<unsigned char> e = {0x01, 0x00, 0x01};
    struct Case {
        const char *what;
        std::vector<unsigned char> blob;
        int want;
    };
    const Case cases[] = {
        {"trailing byte", trailing, SSH_ERR_UNEXPECTED_TRAILING_DATA},
        {"truncated", std::vector<unsigned char>(ed.begin(), ed.end() - 1), SSH_ERR_MESSAGE_INCOMPLETE},
        {"signature name as key name", blob_of({str("rsa-sha2-256"), e, small_n}), SSH_ERR_KEY_TYPE_UNKNOWN},
        {"unknown type", blob_of({str("ssh-foo"), pk}), SSH_ERR_KEY_TYPE_UNKNOWN},
        {"certificate type", blob_of({str("ssh-ed25519-cert-v01" SSH_EXT_SUFFIX), pk}), SSH_ERR_KEY_TYPE_UNKNOWN},
        {"short ed25519 key", blob_of({str("ssh-ed25519"), std::vector<unsigned char>(31, 1)}), SSH_ERR_INVALID_FORMAT},
        {"curve differs from name", wrong_curve, SSH_ERR_EC_CURVE_INVALID},
        {"point off the curve", [&] { auto v = ec; v[v.size() - 1] ^= 1; return v; }(), SSH_ERR_KEY_INVALID},
        {"small rsa modulus", blob_of({str("ssh-rsa"), e, small_n}), SSH_ERR_KEY_LENGTH},
        {"empty", {}, SSH_ERR_MESSAGE_INCOMPLETE},
    };
    for (const auto &c : cases) {
        struct sshkey *k = nullptr;
        EXPECT_EQ(sshkey_from_blob(c.blob.data(), c.blob.size(), &k), c.want) << c.what;
        EXPECT_EQ(k, nullptr) << c.what;
    }
}

TEST_F(KeyFiles, RsaSignatureAlgorithmsAndRefusals)
{
    struct sshkey *k = nullptr, *ed = nullptr;
    ASSERT_EQ(load("rsa", KEY_RSA, nullptr, &k, nullptr), 0);
    ASSERT_EQ(load("ed25519", KEY_ED25519, nullptr, &ed, nullptr), 0);
    const unsigned char data[] = "x";
    struct {
        const char *alg;
        const char *want_type;
        int want;
    } cases[] = {
        {nullptr, "rsa-sha2-512", 0}, {"rsa-sha2-256", "rsa-sha2-256", 0}, {"ssh-rsa", "ssh-rsa", 0},
        {"ssh-ed25519", nullptr, SSH_ERR_SIGN_ALG_UNSUPPORTED},
    };
    for (const auto &c : cases) {
        unsigned char *sig = nullptr;
        size_t slen = 0;
        ASSERT_EQ(sshkey_sign(k, &sig, &slen, data, 1, c.alg, 0), c.want);
        if (c.want != 0)
            continue;
        char *type;
        ASSERT_EQ(sshkey_get_sigtype(sig, slen, &type), 0);
        EXPECT_STREQ(type, c.want_type);
        free(type);
        EXPECT_EQ(slen, 4 + strlen(c.want_type) + 4 + 256);  // full modulus length
        EXPECT_EQ(sshkey_verify(k, sig, slen, data, 1, c.want_type, 0), 0);
        // Asking for another algorithm than the signature's fails.
        EXPECT_EQ(sshkey_verify(k, sig, slen, data, 1, strcmp(c.want_type, "ssh-rsa") ? "ssh-rsa" : "rsa-sha2-256", 0),
                  SSH_ERR_SIGN_ALG_UNSUPPORTED);
        // Another key's signature does not pass.
        EXPECT_NE(sshkey_verify(ed, sig, slen, data, 1, nullptr, 0), 0);
        free(sig);
    }
    unsigned char *sig;
    size_t slen;
    EXPECT_EQ(sshkey_sign(ed, &sig, &slen, data, 1, "ssh-rsa", 0), SSH_ERR_SIGN_ALG_UNSUPPORTED);
    EXPECT_FALSE(sshkey_equal_public(k, ed));
    sshkey_free(k);
    sshkey_free(ed);
}

// A token helper gives a key its own RSA method; signing goes through it,
// and freeing the key runs its finish operation.
int finish_calls = 0;
int priv_enc_calls = 0;
int (*default_priv_enc)(int, const unsigned char *, unsigned char *, RSA *, int);
int (*default_finish)(RSA *);

int counting_priv_enc(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding)
{
    priv_enc_calls++;
    return default_priv_enc(flen, from, to, rsa, padding);
}

int counting_finish(RSA *rsa)
{
    finish_calls++;
    return default_finish != nullptr ? default_finish(rsa) : 1;
}

TEST_F(KeyFiles, ExternalRsaKeySignsThroughItsMethodAndIsReleasedWithTheKey)
{
    struct sshkey *file_key = nullptr;
    ASSERT_EQ(load("rsa", KEY_RSA, nullptr, &file_key, nullptr), 0);
    RSA_METHOD *meth = RSA_meth_dup(RSA_get_default_method());
    default_priv_enc = RSA_meth_get_priv_enc(meth);
    default_finish = RSA_meth_get_finish(meth);
    RSA_meth_set1_name(meth, "pkcs11");
    RSA_meth_set_priv_enc(meth, counting_priv_enc);
    RSA_meth_set_finish(meth, counting_finish);

    struct sshkey *k = sshkey_new(KEY_RSA);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->rsa, nullptr);
    k->rsa = file_key->rsa;
    RSA_up_ref(k->rsa);
    RSA_set_method(k->rsa, meth);
    k->flags |= SSHKEY_FLAG_EXT;
    unsigned char *sig;
    size_t slen;
    ASSERT_EQ(sshkey_sign(k, &sig, &slen, reinterpret_cast<const unsigned char *>("d"), 1, nullptr, 0), 0);
    EXPECT_EQ(priv_enc_calls, 1);
    EXPECT_EQ(sshkey_verify(file_key, sig, slen, reinterpret_cast<const unsigned char *>("d"), 1, nullptr, 0), 0);
    EXPECT_TRUE(sshkey_equal(k, file_key));
    free(sig);
    sshkey_free(file_key);  // one reference left: the external key's
    EXPECT_EQ(finish_calls, 0);
    sshkey_free(k);
    EXPECT_EQ(finish_calls, 1);
    RSA_meth_free(meth);
}

TEST(KeyNames, TypeNamesMapBothWays)
{
    struct {
        const char *name;
        int type;
    } cases[] = {
        {"ssh-rsa", KEY_RSA},           {"rsa-sha2-256", KEY_RSA},
        {"rsa-sha2-512", KEY_RSA},      {"ssh-ed25519", KEY_ED25519},
        {"ssh-dss", KEY_DSA},           {"ecdsa-sha2-nistp384", KEY_ECDSA},
        {"ED25519", KEY_ED25519},       {"ecdsa", KEY_ECDSA},
        {"ssh-rsa-cert-v01" SSH_EXT_SUFFIX, KEY_RSA_CERT},
        {"ssh-foo", KEY_UNSPEC},        {"", KEY_UNSPEC},
        {"SSH-RSA", KEY_UNSPEC},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sshkey_type_from_name(c.name), c.type) << c.name;
    EXPECT_EQ(sshkey_type_from_name(nullptr), KEY_UNSPEC);
    struct sshkey *k = sshkey_new(KEY_ECDSA);
    k->ecdsa_nid = sshkey_ecdsa_nid_from_name("ecdsa-sha2-nistp521");
    EXPECT_STREQ(sshkey_ssh_name(k), "ecdsa-sha2-nistp521");
    EXPECT_STREQ(sshkey_type(k), "ECDSA");
    EXPECT_EQ(sshkey_size(k), 521u);
    unsigned char *blob;
    EXPECT_EQ(sshkey_to_blob(k, &blob, nullptr), SSH_ERR_INVALID_ARGUMENT);  // no key material
    sshkey_free(k);
    EXPECT_STREQ(sshkey_type(nullptr), "unknown");
}

} // namespace
