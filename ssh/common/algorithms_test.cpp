#include "ssh/common/algorithms.h"
#include "ssh/common/wire_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(Algorithms, ListValidation)
{
    EXPECT_TRUE(ciphers_valid("aes128-ctr,chacha20-poly1305" SSH_EXT_SUFFIX));
    EXPECT_FALSE(ciphers_valid("aes128-ctr,rot13"));
    EXPECT_FALSE(ciphers_valid(""));
    EXPECT_FALSE(ciphers_valid("aes128-ctr,"));
    EXPECT_TRUE(mac_valid("hmac-sha2-256,umac-64-etm" SSH_EXT_SUFFIX));
    EXPECT_FALSE(mac_valid("hmac-sha3"));
    EXPECT_TRUE(kex_names_valid("curve25519-sha256,diffie-hellman-group14-sha256"));
    EXPECT_FALSE(kex_names_valid("curve448"));
    EXPECT_TRUE(sshkey_names_valid2("ssh-ed25519,rsa-sha2-512", 0, 0));
    EXPECT_TRUE(sshkey_names_valid2("ssh-ed25519-cert-v01" SSH_EXT_SUFFIX, 0, 0));
    EXPECT_FALSE(sshkey_names_valid2("ssh-ed25519-cert-v01" SSH_EXT_SUFFIX, 0, 1));
    EXPECT_TRUE(sshkey_names_valid2("ecdsa-sha2-*", 1, 0));
    EXPECT_FALSE(sshkey_names_valid2("ecdsa-sha2-*", 0, 0));
    EXPECT_FALSE(sshkey_names_valid2("nomatch-*", 1, 0));
    // Every default list passes its own check.
    EXPECT_TRUE(ciphers_valid(kex_default_ciphers));
    EXPECT_TRUE(mac_valid(kex_default_macs));
    EXPECT_TRUE(kex_names_valid(kex_default_kex));
    EXPECT_TRUE(sshkey_names_valid2(kex_default_hostkey_algs, 0, 0));
}

TEST(Algorithms, AssembleNames)
{
    const char *def = "a,b,c";
    const char *all = "a,b,c,d,e*";
    struct {
        const char *given, *want;
        int r;
    } cases[] = {
        {nullptr, "a,b,c", 0},  {"", "a,b,c", 0},      {"+d", "a,b,c,d", 0}, {"+d,a", "a,b,c,d", 0},
        {"-b", "a,c", 0},       {"-a*", "b,c", 0},     {"c,a", "c,a", 0},    {"x,a", "a", 0},
        {"e1,e2", "e1,e2", 0},  {"+d*", "a,b,c,d", 0},  {"-a,b,c", nullptr, -10}, {"x", nullptr, -10},
    };
    for (const auto &c : cases) {
        char *list = c.given != nullptr ? strdup(c.given) : nullptr;
        EXPECT_EQ(kex_assemble_names(&list, def, all), c.r) << (c.given ? c.given : "null");
        if (c.r == 0) {
            EXPECT_STREQ(list, c.want) << (c.given ? c.given : "null");
        }
        free(list);
    }
}

} // namespace
