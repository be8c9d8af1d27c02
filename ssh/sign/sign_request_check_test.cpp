// The checks of the data to be signed, field by field.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ssh/common/error_codes.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/sshkey.h"
#include "ssh/sign/sign_request_check.h"
#include "ssh/sign/test_support.h"

// g++ 12 warns wrongly about assigning literals to strings in the lambdas
// below (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using bytes = std::vector<uint8_t>;

void put_u32(bytes &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back((uint8_t)(v >> s));
}

void put_string(bytes &b, const bytes &s)
{
    put_u32(b, (uint32_t)s.size());
    b.insert(b.end(), s.begin(), s.end());
}

void put_string(bytes &b, const std::string &s)
{
    put_string(b, bytes(s.begin(), s.end()));
}

bytes ed25519_blob(uint8_t fill)
{
    bytes blob;
    put_string(blob, std::string("ssh-ed25519"));
    put_string(blob, bytes(32, fill));
    return blob;
}

// The fields of a request, each replaceable.
struct request {
    bytes session_id = bytes(32, 0xa5);
    uint8_t type = 50;
    std::string server_user = "anyone";
    std::string service = "ssh-connection";
    std::string method = "hostbased";
    std::string pkalg = "ssh-ed25519";
    bytes blob = ed25519_blob(7);
    std::string chost = "Signer.Example.";
    std::string cuser = "alice";
    bytes trailer;

    bytes encode() const
    {
        bytes b;
        put_string(b, session_id);
        b.push_back(type);
        put_string(b, server_user);
        put_string(b, service);
        put_string(b, method);
        put_string(b, pkalg);
        put_string(b, blob);
        put_string(b, chost);
        put_string(b, cuser);
        b.insert(b.end(), trailer.begin(), trailer.end());
        return b;
    }
};

const char LOCAL_NAME[] = "signer.example";

struct passwd *alice()
{
    static struct passwd pw;
    pw.pw_name = const_cast<char *>("alice");
    return &pw;
}

int check(const bytes &data, struct sshkey **key = nullptr, int *buferr = nullptr)
{
    int err = 0;
    return check_request(alice(), LOCAL_NAME, key, data.data(), data.size(), buferr != nullptr ? buferr : &err);
}

TEST(ValidRequest, WellFormedRequestHandsOverItsKey)
{
    capture_logs();
    struct sshkey *key = nullptr;
    ASSERT_EQ(check(request().encode(), &key), 0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->type, KEY_ED25519);
    sshkey_free(key);
    EXPECT_TRUE(logged_line("valid_request: check expect chost signer.example got Signer.Example."));
    EXPECT_TRUE(logged_line("valid_request: fail 0"));

    request sha1;
    sha1.session_id = bytes(20, 1);
    EXPECT_EQ(check(sha1.encode()), 0);
    request exact;
    exact.chost = "signer.example.";
    EXPECT_EQ(check(exact.encode()), 0);
    // The wrapper the signer calls agrees.
    bytes good = request().encode();
    EXPECT_EQ(valid_request(alice(), LOCAL_NAME, nullptr, good.data(), good.size()), 0);
}

TEST(ValidRequest, EachWrongFieldFailsTheRequest)
{
    const struct {
        const char *what;
        std::function<void(request &)> change;
    } cases[] = {
        {"session id of 48 bytes", [](request &r) { r.session_id = bytes(48, 1); }},
        {"empty session id", [](request &r) { r.session_id.clear(); }},
        {"message type", [](request &r) { r.type = 51; }},
        {"service", [](request &r) { r.service = "ssh-userauth"; }},
        {"method", [](request &r) { r.method = "publickey"; }},
        {"unknown key type", [](request &r) { r.pkalg = "ssh-foo"; }},
        {"key of another type", [](request &r) { r.pkalg = "ssh-rsa"; }},
        {"bad key blob", [](request &r) { r.blob = bytes{1, 2, 3}; }},
        {"host without the dot", [](request &r) { r.chost = "signer.example"; }},
        {"host with two dots", [](request &r) { r.chost = "signer.example.."; }},
        {"other host", [](request &r) { r.chost = "signer.exampla."; }},
        {"longer host", [](request &r) { r.chost = "signer.example.org."; }},
        {"empty host", [](request &r) { r.chost = ""; }},
        {"only a dot", [](request &r) { r.chost = "."; }},
        {"other user", [](request &r) { r.cuser = "Alice"; }},
        {"trailing bytes", [](request &r) { r.trailer = {0}; }},
    };
    for (const auto &c : cases) {
        capture_logs();
        request r;
        c.change(r);
        struct sshkey *key = reinterpret_cast<struct sshkey *>(1);
        EXPECT_EQ(check(r.encode(), &key), -1) << c.what;
        EXPECT_EQ(key, nullptr) << c.what;
        EXPECT_TRUE(logged_line("valid_request: fail 1")) << c.what;
    }
}

TEST(ValidRequest, AllChecksAreMadeBeforeTheResult)
{
    capture_logs();
    request r;
    r.session_id = bytes(48, 0);
    r.method = "password";
    r.blob = bytes{0};
    r.cuser = "mallory";
    r.trailer = {1, 2};
    EXPECT_EQ(check(r.encode()), -1);
    EXPECT_TRUE(logged_line("valid_request: fail 5"));
    bool bad_blob_logged = false;
    for (const auto &l : logged())
        bad_blob_logged = bad_blob_logged || l.text.rfind("valid_request: bad key blob: ", 0) == 0;
    EXPECT_TRUE(bad_blob_logged);
}

TEST(ValidRequest, UnreadableFieldIsABufferError)
{
    bytes whole = request().encode();
    // Cut anywhere inside the fields: reading stops with a buffer error.
    for (size_t len = 0; len < whole.size(); len++) {
        int err = 0;
        bytes cut(whole.begin(), whole.begin() + (long)len);
        EXPECT_EQ(check(cut, nullptr, &err), -2) << len;
        EXPECT_EQ(err, SSH_ERR_MESSAGE_INCOMPLETE) << len;
    }
    // A text field holding a NUL cannot be read as text.
    request r;
    r.service = std::string("ssh-connection\0x", 16);
    int err = 0;
    EXPECT_EQ(check(r.encode(), nullptr, &err), -2);
    EXPECT_NE(err, 0);
}

} // namespace
