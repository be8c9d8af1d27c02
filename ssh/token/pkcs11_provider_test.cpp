#include "ssh/token/pkcs11_provider.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include "ssh/common/sshkey.h"
#include "ssh/token/pkcs11_rsa.h"
#include "ssh/token/token_test_support.h"

using namespace token_test;

namespace {

class Provider : public ::testing::Test {
protected:
    struct sshkey **keys = nullptr;
    int nkeys = 0;
    void SetUp() override
    {
        keep_fake_module_loaded();
        pkcs11_init(0);
    }
    void TearDown() override
    {
        for (int i = 0; i < nkeys; i++)
            sshkey_free(keys[i]);
        free(keys);
        while (pkcs11_providers != nullptr)
            pkcs11_del_provider(pkcs11_providers->name);
    }
    // A PKCS#1 v1.5 signature through the key's method: its length or -1.
    static int sign(struct sshkey *k)
    {
        unsigned char data[] = "digest";
        std::string sig(RSA_size(k->rsa), '\0');
        return RSA_private_encrypt(sizeof(data), data, reinterpret_cast<unsigned char *>(sig.data()), k->rsa,
                                   RSA_PKCS1_PADDING);
    }
};

} // namespace

TEST_F(Provider, KeysOfTheTokenOnceEachAndSignable)
{
    log_capture log;
    // The module answers "already logged in" for this PIN: that is a login.
    nkeys = pkcs11_add_provider(FAKE_PKCS11_MODULE, "already", &keys);
    ASSERT_EQ(nkeys, 2);
    EXPECT_TRUE(log.has("ignoring uninitialised token in provider"));
    EXPECT_TRUE(log.has("label <fake token> manufacturerID <kit tests> model <fake> serial <0007>"));
    EXPECT_TRUE(log.has("X509_get_pubkey failed or no rsa"));
    for (int i = 0; i < nkeys; i++) {
        EXPECT_EQ(keys[i]->type, KEY_RSA);
        EXPECT_TRUE(keys[i]->flags & SSHKEY_FLAG_EXT);
        // Key B has no id and its private key no sign flag: found anyway.
        EXPECT_EQ(sign(keys[i]), 128) << "key " << i;
        unsigned char out[128];
        EXPECT_EQ(RSA_private_decrypt(128, out, out, keys[i]->rsa, RSA_PKCS1_PADDING), -1);
    }
    ASSERT_NE(pkcs11_providers, nullptr);
    EXPECT_EQ(pkcs11_providers->refcount, 1 + nkeys);
}

TEST_F(Provider, KeyOutlivingItsProviderFailsAndFreesIt)
{
    log_capture log;
    nkeys = pkcs11_add_provider(FAKE_PKCS11_MODULE, "1234", &keys);
    ASSERT_EQ(nkeys, 2);
    pkcs11_provider *p = pkcs11_providers;
    sshkey_free(keys[1]);
    nkeys = 1;
    EXPECT_EQ(p->refcount, 2);
    EXPECT_EQ(pkcs11_del_provider(FAKE_PKCS11_MODULE), 0);
    EXPECT_EQ(pkcs11_providers, nullptr);
    EXPECT_EQ(sign(keys[0]), -1);
    EXPECT_TRUE(log.has("no pkcs11 (valid) provider for rsa"));
    EXPECT_EQ(pkcs11_del_provider(FAKE_PKCS11_MODULE), -1);
    sshkey_free(keys[0]); // the last holder frees the record (ASan checks)
    nkeys = 0;
    EXPECT_TRUE(log.has("refcount 1"));
    EXPECT_FALSE(log.has("still valid"));
}

TEST_F(Provider, SameProviderTwiceLeavesTheFirst)
{
    log_capture log;
    nkeys = pkcs11_add_provider(FAKE_PKCS11_MODULE, "1234", &keys);
    ASSERT_EQ(nkeys, 2);
    struct sshkey **again = nullptr;
    EXPECT_EQ(pkcs11_add_provider(FAKE_PKCS11_MODULE, "1234", &again), -1);
    EXPECT_EQ(again, nullptr);
    EXPECT_TRUE(log.has("pkcs11_add_provider: provider already registered: "));
    EXPECT_EQ(sign(keys[0]), 128);
}

TEST_F(Provider, LoginFailuresLeaveNothingLoaded)
{
    struct {
        const char *pin;
        const char *logged;
    } cases[] = {{"", "pin required"}, {"0000", "C_Login failed: 160"}};
    for (const auto &c : cases) {
        log_capture log;
        EXPECT_EQ(pkcs11_add_provider(FAKE_PKCS11_MODULE, c.pin, &keys), -1);
        EXPECT_TRUE(log.has(c.logged)) << c.pin;
        EXPECT_TRUE(log.has("returned no keys")) << c.pin;
        EXPECT_EQ(pkcs11_providers, nullptr);
    }
}
