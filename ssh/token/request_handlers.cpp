#include "ssh/token/request_handlers.h"

#include <cstdlib>
#include <cstring>

#include <openssl/rsa.h>

#include "ssh/common/checked_alloc.h"
#include "platform/owners/owners.h"
#include "ssh/common/log.h"
#include "ssh/common/owners.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/sshkey.h"
#include "ssh/token/pkcs11_provider.h"

namespace {

sshbuf_owner new_reply(const char *func)
{
    sshbuf_owner b(sshbuf_new());
    if (!b)
        fatal("%s: sshbuf_new failed", func);
    return b;
}

void key_entry_free(key_entry &e)
{
    sshkey_free(e.key);
    free(e.provider);
    e.key = nullptr;
    e.provider = nullptr;
}

// The entry holding the same public key, or nullptr.
key_entry *lookup_key(token_agent *st, const struct sshkey *k)
{
    for (auto &e : st->key_list) {
        debug("check %p %s", static_cast<void *>(&e), e.provider);
        if (sshkey_equal(k, e.key))
            return &e;
    }
    return nullptr;
}

} // namespace

void send_msg(token_agent *st, const struct sshbuf *reply)
{
    int r = sshbuf_put_stringb(st->oqueue, reply);
    if (r != 0)
        fatal("%s: buffer error: %s", __func__, ssh_err(r));
}

void key_list_clear(token_agent *st)
{
    for (auto &e : st->key_list)
        key_entry_free(e);
    st->key_list.clear();
}

void process_add(token_agent *st, struct sshbuf *msg)
{
    debug("process_add");
    sshbuf_owner reply = new_reply(__func__);
    malloc_owner<char> name;
    secret_text pin;
    int r = get_owned_cstring(msg, &name);
    if (r == 0)
        r = sshbuf_get_cstring(msg, &pin.text, &pin.len);
    if (r != 0)
        fatal("%s: buffer error: %s", __func__, ssh_err(r));

    struct sshkey **keys_raw = nullptr;
    int nkeys = pkcs11_add_provider(name.get(), pin.text, &keys_raw);
    malloc_owner<struct sshkey *> keys(keys_raw);
    uint32_t sent = 0;
    sshbuf_owner entries = new_reply(__func__);
    for (int i = 0; i < nkeys; i++) {
        sshkey_owner key(keys.get()[i]);
        unsigned char *blob_raw = nullptr;
        size_t blen = 0;
        if ((r = sshkey_to_blob(key.get(), &blob_raw, &blen)) != 0) {
            debug("%s: sshkey_to_blob: %s", __func__, ssh_err(r));
            continue;
        }
        malloc_owner<unsigned char> blob(blob_raw);
        if ((r = sshbuf_put_string(entries.get(), blob.get(), blen)) != 0 ||
            (r = sshbuf_put_cstring(entries.get(), name.get())) != 0)
            fatal("%s: buffer error: %s", __func__, ssh_err(r));
        st->key_list.push_back(key_entry{key.release(), xstrdup(name.get())});
        sent++;
    }
    if (sent > 0) {
        if ((r = sshbuf_put_u8(reply.get(), SSH_AGENT_IDENTITIES_ANSWER)) != 0 ||
            (r = sshbuf_put_u32(reply.get(), sent)) != 0 || (r = sshbuf_putb(reply.get(), entries.get())) != 0)
            fatal("%s: buffer error: %s", __func__, ssh_err(r));
    } else {
        // An empty answer would leave the agent without keys it can name:
        // a provider that yields none stays unloaded.
        if (nkeys > 0)
            pkcs11_del_provider(name.get());
        if ((r = sshbuf_put_u8(reply.get(), SSH_AGENT_FAILURE)) != 0)
            fatal("%s: buffer error: %s", __func__, ssh_err(r));
    }
    send_msg(st, reply.get());
}

void process_del(token_agent *st, struct sshbuf *msg)
{
    debug("process_del");
    sshbuf_owner reply = new_reply(__func__);
    malloc_owner<char> name;
    secret_text pin;
    int r = get_owned_cstring(msg, &name);
    if (r == 0)
        r = sshbuf_get_cstring(msg, &pin.text, &pin.len);
    if (r != 0)
        fatal("%s: buffer error: %s", __func__, ssh_err(r));

    // The keys go first: each holds its provider until freed.
    auto &list = st->key_list;
    for (auto it = list.begin(); it != list.end();) {
        if (strcmp(it->provider, name.get()) == 0) {
            key_entry_free(*it);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    uint8_t type = pkcs11_del_provider(name.get()) == 0 ? SSH_AGENT_SUCCESS : SSH_AGENT_FAILURE;
    if ((r = sshbuf_put_u8(reply.get(), type)) != 0)
        fatal("%s: buffer error: %s", __func__, ssh_err(r));
    send_msg(st, reply.get());
}

void process_sign(token_agent *st, struct sshbuf *msg)
{
    debug("process_sign");
    malloc_owner<unsigned char> blob, data;
    size_t blen = 0, dlen = 0;
    uint32_t flags = 0;
    int r = get_owned_string(msg, &blob, &blen);
    if (r == 0)
        r = get_owned_string(msg, &data, &dlen);
    if (r == 0)
        r = sshbuf_get_u32(msg, &flags); // not used
    if (r != 0)
        fatal("%s: buffer error: %s", __func__, ssh_err(r));

    malloc_owner<unsigned char> signature;
    size_t slen = 0;
    bool ok = false;
    struct sshkey *parsed = nullptr;
    if ((r = sshkey_from_blob(blob.get(), blen, &parsed)) != 0) {
        error("%s: sshkey_from_blob: %s", __func__, ssh_err(r));
    } else {
        sshkey_owner key(parsed);
        key_entry *found = lookup_key(st, key.get());
        if (found != nullptr && found->key->rsa != nullptr && dlen <= static_cast<size_t>(INT32_MAX)) {
            int size = RSA_size(found->key->rsa);
            if (size > 0) {
                signature.reset(static_cast<unsigned char *>(xmalloc(static_cast<size_t>(size))));
                // The data is the encoded digest the agent wants signed:
                // the token pads it (PKCS#1 v1.5) and signs it as it is.
                int ret = RSA_private_encrypt(static_cast<int>(dlen), data.get(), signature.get(),
                                              found->key->rsa, RSA_PKCS1_PADDING);
                if (ret != -1 && ret >= 0 && ret <= size) {
                    slen = static_cast<size_t>(ret);
                    ok = true;
                }
            }
        }
    }
    sshbuf_owner reply = new_reply(__func__);
    if (ok) {
        if ((r = sshbuf_put_u8(reply.get(), SSH_AGENT_SIGN_RESPONSE)) != 0 ||
            (r = sshbuf_put_string(reply.get(), signature.get(), slen)) != 0)
            fatal("%s: buffer error: %s", __func__, ssh_err(r));
    } else if ((r = sshbuf_put_u8(reply.get(), SSH2_AGENT_FAILURE)) != 0) {
        fatal("%s: buffer error: %s", __func__, ssh_err(r));
    }
    send_msg(st, reply.get());
}

bool process(token_agent *st)
{
    size_t buf_len = sshbuf_len(st->iqueue);
    if (buf_len < 5)
        return false;
    const unsigned char *cp = sshbuf_ptr(st->iqueue);
    uint32_t msg_len = get_u32(cp);
    if (msg_len > MAX_MSG_LENGTH) {
        error("bad message len %d", static_cast<int>(msg_len));
        cleanup_exit(11);
    }
    if (buf_len < static_cast<size_t>(msg_len) + 4)
        return false;
    int r;
    if ((r = sshbuf_consume(st->iqueue, 4)) != 0)
        fatal("%s: buffer error: %s", __func__, ssh_err(r));
    // The handler reads only this message's bytes, never the next one's.
    sshbuf_owner msg(sshbuf_from(sshbuf_ptr(st->iqueue), msg_len));
    if (!msg)
        fatal("%s: sshbuf_from failed", __func__);
    uint8_t type = 0;
    if ((r = sshbuf_get_u8(msg.get(), &type)) != 0)
        fatal("%s: buffer error: %s", __func__, ssh_err(r));
    size_t before = sshbuf_len(msg.get());
    switch (type) {
    case SSH_AGENTC_ADD_SMARTCARD_KEY:
        process_add(st, msg.get());
        break;
    case SSH_AGENTC_REMOVE_SMARTCARD_KEY:
        process_del(st, msg.get());
        break;
    case SSH_AGENTC_SIGN_REQUEST:
        process_sign(st, msg.get());
        break;
    default:
        error("Unknown message %d", type);
        break;
    }
    size_t after = sshbuf_len(msg.get());
    if (after > before) {
        error("iqueue grew unexpectedly");
        cleanup_exit(255);
    }
    size_t consumed = 1 + before - after;
    if (msg_len < consumed) {
        error("msg_len %d < consumed %d", static_cast<int>(msg_len), static_cast<int>(consumed));
        cleanup_exit(255);
    }
    msg.reset();
    // Whatever the handler left unread is dropped with the message.
    if ((r = sshbuf_consume(st->iqueue, msg_len)) != 0)
        fatal("%s: buffer error: %s", __func__, ssh_err(r));
    return true;
}
