#include "ssh/token/request_handlers.h"

#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "ssh/common/sshbuf.h"
#include "ssh/common/sshkey.h"
#include "ssh/token/pkcs11_provider.h"
#include "ssh/token/token_test_support.h"

using namespace token_test;

namespace {

class Framing : public ::testing::Test {
protected:
    token_agent st;
    void SetUp() override
    {
        keep_fake_module_loaded();
        pkcs11_init(0);
        st.iqueue = sshbuf_new();
        st.oqueue = sshbuf_new();
    }
    void TearDown() override
    {
        key_list_clear(&st);
        while (pkcs11_providers != nullptr)
            pkcs11_del_provider(pkcs11_providers->name);
        sshbuf_free(st.iqueue);
        sshbuf_free(st.oqueue);
    }
    void feed(const std::string &bytes) { ASSERT_EQ(sshbuf_put(st.iqueue, bytes.data(), bytes.size()), 0); }
    // The next queued reply: its type byte and body.
    bool reply(uint8_t *type, std::string *body)
    {
        const unsigned char *p;
        size_t len;
        if (sshbuf_get_string_direct(st.oqueue, &p, &len) != 0 || len < 1)
            return false;
        *type = p[0];
        body->assign(reinterpret_cast<const char *>(p + 1), len - 1);
        return true;
    }
    uint8_t reply_type()
    {
        uint8_t t = 0;
        std::string body;
        EXPECT_TRUE(reply(&t, &body));
        return t;
    }
    std::string add_fake(const char *pin = "1234")
    {
        return frame(SSH_AGENTC_ADD_SMARTCARD_KEY, str(FAKE_PKCS11_MODULE) + str(pin));
    }
};

// A blob of a valid RSA key that no provider holds.
std::string unknown_rsa_blob()
{
    EVP_PKEY *pk = EVP_RSA_gen(1024);
    struct sshkey *k = sshkey_new(KEY_RSA);
    k->rsa = EVP_PKEY_get1_RSA(pk);
    EVP_PKEY_free(pk);
    unsigned char *blob;
    size_t len;
    EXPECT_EQ(sshkey_to_blob(k, &blob, &len), 0);
    std::string s(reinterpret_cast<char *>(blob), len);
    free(blob);
    sshkey_free(k);
    return s;
}

} // namespace

TEST_F(Framing, IncompleteInputWaits)
{
    for (const std::string &partial : {std::string("\0\0\0", 3), std::string("\0\0\0\x05\x0d", 5),
                                       frame(99, "abc").substr(0, 7)}) {
        sshbuf_reset(st.iqueue);
        feed(partial);
        EXPECT_FALSE(process(&st));
        EXPECT_EQ(sshbuf_len(st.iqueue), partial.size());
        EXPECT_EQ(sshbuf_len(st.oqueue), 0u);
    }
}

TEST_F(Framing, UnknownTypeHasNoReplyAndNextIsServed)
{
    log_capture log;
    feed(frame(99, "whatever") + frame(SSH_AGENTC_REMOVE_SMARTCARD_KEY, str("/no/such") + str("")));
    EXPECT_TRUE(process(&st));
    EXPECT_TRUE(log.has("Unknown message 99"));
    EXPECT_EQ(sshbuf_len(st.oqueue), 0u);
    EXPECT_TRUE(process(&st));
    EXPECT_EQ(reply_type(), SSH_AGENT_FAILURE); // never-added provider
    EXPECT_EQ(sshbuf_len(st.iqueue), 0u);
}

TEST_F(Framing, LongestMessageIsAccepted)
{
    std::string body(MAX_MSG_LENGTH - 1, 'x'); // type byte + body = 10240
    feed(frame(99, body));
    EXPECT_TRUE(process(&st));
    EXPECT_EQ(sshbuf_len(st.iqueue), 0u);
}

TEST_F(Framing, LongerMessageEndsWithStatus11)
{
    std::string body(MAX_MSG_LENGTH, 'x');
    feed(frame(99, body).substr(0, 5)); // the length alone decides
    EXPECT_EXIT(process(&st), ::testing::ExitedWithCode(11), "");
}

TEST_F(Framing, MalformedRequestsAreFatal)
{
    // Fields missing inside the message are never taken from the next one.
    std::string next = frame(SSH_AGENTC_REMOVE_SMARTCARD_KEY, str("/x") + str(""));
    for (const std::string &bad : {frame(SSH_AGENTC_ADD_SMARTCARD_KEY, str("/x")) + next,
                                   frame(SSH_AGENTC_SIGN_REQUEST, str("blob") + str("data")) + next,
                                   std::string("\0\0\0\0", 4) + next}) {
        sshbuf_reset(st.iqueue);
        feed(bad);
        EXPECT_EXIT(process(&st), ::testing::ExitedWithCode(255), "");
    }
}

TEST_F(Framing, SignFailures)
{
    log_capture log;
    struct {
        std::string blob;
        const char *logged;
    } cases[] = {
        {"not a key blob", "process_sign: sshkey_from_blob: "},
        {unknown_rsa_blob(), nullptr},
    };
    for (const auto &c : cases) {
        feed(frame(SSH_AGENTC_SIGN_REQUEST, str(c.blob) + str("digest") + u32(0)));
        EXPECT_TRUE(process(&st));
        EXPECT_EQ(reply_type(), SSH2_AGENT_FAILURE);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.has(c.logged));
        }
    }
}

TEST_F(Framing, AddSignRemoveWithFakeProvider)
{
    feed(add_fake());
    ASSERT_TRUE(process(&st));
    uint8_t type;
    std::string body;
    ASSERT_TRUE(reply(&type, &body));
    ASSERT_EQ(type, SSH_AGENT_IDENTITIES_ANSWER);
    struct sshbuf *b = sshbuf_from(body.data(), body.size());
    uint32_t count = 0;
    ASSERT_EQ(sshbuf_get_u32(b, &count), 0);
    EXPECT_EQ(count, 2u); // key A once (object and certificate), key B; no EC key
    ASSERT_EQ(st.key_list.size(), 2u);
    std::string first_blob;
    for (uint32_t i = 0; i < count; i++) {
        unsigned char *blob;
        size_t blen;
        char *name;
        ASSERT_EQ(sshbuf_get_string(b, &blob, &blen), 0);
        ASSERT_EQ(sshbuf_get_cstring(b, &name, nullptr), 0);
        EXPECT_STREQ(name, FAKE_PKCS11_MODULE);
        if (i == 0)
            first_blob.assign(reinterpret_cast<char *>(blob), blen);
        free(blob);
        free(name);
    }
    EXPECT_EQ(sshbuf_len(b), 0u);
    sshbuf_free(b);

    // The data is signed exactly as given: the signature opens to it.
    const std::string data = "encoded digest bytes";
    feed(frame(SSH_AGENTC_SIGN_REQUEST, str(first_blob) + str(data) + u32(0)));
    ASSERT_TRUE(process(&st));
    ASSERT_TRUE(reply(&type, &body));
    ASSERT_EQ(type, SSH_AGENT_SIGN_RESPONSE);
    b = sshbuf_from(body.data(), body.size());
    unsigned char *sig;
    size_t slen;
    ASSERT_EQ(sshbuf_get_string(b, &sig, &slen), 0);
    sshbuf_free(b);
    struct sshkey *pub = nullptr;
    ASSERT_EQ(sshkey_from_blob(reinterpret_cast<const unsigned char *>(first_blob.data()), first_blob.size(), &pub),
              0);
    std::string opened(RSA_size(pub->rsa), '\0');
    int n = RSA_public_decrypt(static_cast<int>(slen), sig, reinterpret_cast<unsigned char *>(opened.data()),
                               pub->rsa, RSA_PKCS1_PADDING);
    ASSERT_GT(n, 0);
    EXPECT_EQ(opened.substr(0, n), data);
    free(sig);
    sshkey_free(pub);

    // The same provider again fails and leaves the first usable.
    feed(add_fake());
    ASSERT_TRUE(process(&st));
    EXPECT_EQ(reply_type(), SSH_AGENT_FAILURE);
    EXPECT_EQ(st.key_list.size(), 2u);

    feed(frame(SSH_AGENTC_REMOVE_SMARTCARD_KEY, str(FAKE_PKCS11_MODULE) + str("")));
    ASSERT_TRUE(process(&st));
    EXPECT_EQ(reply_type(), SSH_AGENT_SUCCESS);
    EXPECT_TRUE(st.key_list.empty());
    EXPECT_EQ(pkcs11_providers, nullptr);

    feed(frame(SSH_AGENTC_SIGN_REQUEST, str(first_blob) + str(data) + u32(0)));
    ASSERT_TRUE(process(&st));
    EXPECT_EQ(reply_type(), SSH2_AGENT_FAILURE);
}

TEST_F(Framing, AddFailuresAnswerFailure)
{
    log_capture log;
    for (const std::string &msg : {frame(SSH_AGENTC_ADD_SMARTCARD_KEY, str("/no/such/module.so") + str("1234")),
                                   add_fake("wrong"), add_fake("")}) {
        feed(msg);
        ASSERT_TRUE(process(&st));
        EXPECT_EQ(reply_type(), SSH_AGENT_FAILURE);
    }
    EXPECT_TRUE(log.has("dlopen /no/such/module.so failed: "));
    EXPECT_TRUE(log.has("C_Login failed: 160"));
    EXPECT_TRUE(log.has("pin required"));
    EXPECT_EQ(pkcs11_providers, nullptr);
}
