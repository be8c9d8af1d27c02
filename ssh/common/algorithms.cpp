#include "ssh/common/algorithms.h"
#include "ssh/common/wire_names.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/owners/owners.h"
#include "ssh/common/checked_alloc.h"
#include "ssh/common/error_codes.h"
#include "ssh/common/pattern_match.h"
#include "ssh/common/sshkey.h"
#include "ssh/common/sshkey_internal.h"

namespace {

// Wire names as peers send and configure them.
const char *const cipher_names[] = {
    "3des-cbc", "aes128-cbc", "aes192-cbc", "aes256-cbc", "aes128-ctr", "aes192-ctr", "aes256-ctr",
    "aes128-gcm" SSH_EXT_SUFFIX, "aes256-gcm" SSH_EXT_SUFFIX, "chacha20-poly1305" SSH_EXT_SUFFIX,
};
const char *const mac_names[] = {
    "hmac-sha1", "hmac-sha1-96", "hmac-sha2-256", "hmac-sha2-512", "hmac-md5", "hmac-md5-96",
    "umac-64" SSH_EXT_SUFFIX, "umac-128" SSH_EXT_SUFFIX,
    "hmac-sha1-etm" SSH_EXT_SUFFIX, "hmac-sha1-96-etm" SSH_EXT_SUFFIX, "hmac-sha2-256-etm" SSH_EXT_SUFFIX,
    "hmac-sha2-512-etm" SSH_EXT_SUFFIX, "hmac-md5-etm" SSH_EXT_SUFFIX, "hmac-md5-96-etm" SSH_EXT_SUFFIX,
    "umac-64-etm" SSH_EXT_SUFFIX, "umac-128-etm" SSH_EXT_SUFFIX,
};
const char *const kex_names[] = {
    "diffie-hellman-group1-sha1", "diffie-hellman-group14-sha1", "diffie-hellman-group14-sha256",
    "diffie-hellman-group16-sha512", "diffie-hellman-group18-sha512", "diffie-hellman-group-exchange-sha1",
    "diffie-hellman-group-exchange-sha256", "ecdh-sha2-nistp256", "ecdh-sha2-nistp384", "ecdh-sha2-nistp521",
    "curve25519-sha256", "curve25519-sha256" SSH_EXT_SUFFIX_OLD, "sntrup761x25519-sha512" SSH_EXT_SUFFIX,
};

template <size_t N> bool known(const char *const (&table)[N], const std::string &name)
{
    for (const char *n : table)
        if (name == n)
            return true;
    return false;
}

std::vector<std::string> split_list(const char *names)
{
    std::vector<std::string> out;
    std::string cur;
    for (const char *p = names;; p++) {
        if (*p == ',' || *p == '\0') {
            out.push_back(cur);
            cur.clear();
            if (*p == '\0')
                break;
        } else {
            cur += *p;
        }
    }
    return out;
}

template <size_t N> int names_valid(const char *const (&table)[N], const char *names)
{
    if (names == nullptr || *names == '\0')
        return 0;
    for (const auto &n : split_list(names))
        if (!known(table, n))
            return 0;
    return 1;
}

template <size_t N> char *join(const char *const (&table)[N], char sep)
{
    std::string out;
    for (const char *n : table) {
        if (!out.empty())
            out += sep;
        out += n;
    }
    return xstrdup(out.c_str());
}

} // namespace

const char *const kex_default_ciphers =
    "chacha20-poly1305" SSH_EXT_SUFFIX ",aes128-ctr,aes192-ctr,aes256-ctr,aes128-gcm" SSH_EXT_SUFFIX ",aes256-gcm" SSH_EXT_SUFFIX;
const char *const kex_default_macs =
    "umac-64-etm" SSH_EXT_SUFFIX ",umac-128-etm" SSH_EXT_SUFFIX ",hmac-sha2-256-etm" SSH_EXT_SUFFIX ",hmac-sha2-512-etm" SSH_EXT_SUFFIX ","
    "hmac-sha1-etm" SSH_EXT_SUFFIX ",umac-64" SSH_EXT_SUFFIX ",umac-128" SSH_EXT_SUFFIX ",hmac-sha2-256,hmac-sha2-512,hmac-sha1";
const char *const kex_default_kex =
    "sntrup761x25519-sha512" SSH_EXT_SUFFIX ",curve25519-sha256,curve25519-sha256" SSH_EXT_SUFFIX_OLD ",ecdh-sha2-nistp256,"
    "ecdh-sha2-nistp384,ecdh-sha2-nistp521,diffie-hellman-group-exchange-sha256,diffie-hellman-group16-sha512,"
    "diffie-hellman-group18-sha512,diffie-hellman-group14-sha256";
const char *const kex_default_hostkey_algs =
    "ssh-ed25519-cert-v01" SSH_EXT_SUFFIX ",ecdsa-sha2-nistp256-cert-v01" SSH_EXT_SUFFIX ","
    "ecdsa-sha2-nistp384-cert-v01" SSH_EXT_SUFFIX ",ecdsa-sha2-nistp521-cert-v01" SSH_EXT_SUFFIX ","
    "rsa-sha2-512-cert-v01" SSH_EXT_SUFFIX ",rsa-sha2-256-cert-v01" SSH_EXT_SUFFIX ",ssh-ed25519,ecdsa-sha2-nistp256,"
    "ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-256";
const char *const kex_default_pk_algs = kex_default_hostkey_algs;

char *cipher_alg_list(char sep) { return join(cipher_names, sep); }
char *mac_alg_list(char sep) { return join(mac_names, sep); }
char *kex_alg_list(char sep) { return join(kex_names, sep); }

char *sshkey_alg_list(int certs_only, int plain_only, char sep)
{
    std::string out;
    for (size_t i = 0;; i++) {
        int type, cert, sigonly;
        const char *n = sshkey_names_table_name(i, &type, &cert, &sigonly);
        if (n == nullptr)
            break;
        if ((certs_only && !cert) || (plain_only && cert))
            continue;
        if (!out.empty())
            out += sep;
        out += n;
    }
    return xstrdup(out.c_str());
}

int ciphers_valid(const char *names) { return names_valid(cipher_names, names); }
int mac_valid(const char *names) { return names_valid(mac_names, names); }
int kex_names_valid(const char *names) { return names_valid(kex_names, names); }

int sshkey_names_valid2(const char *names, int allow_wildcard, int plain_only)
{
    if (names == nullptr || *names == '\0')
        return 0;
    malloc_owner<char> all(sshkey_alg_list(0, plain_only, ','));
    std::vector<std::string> known_names = split_list(all.get());
    for (const auto &n : split_list(names)) {
        bool ok = false;
        bool wild = n.find_first_of("*?") != std::string::npos;
        for (const auto &k : known_names) {
            if ((wild && allow_wildcard) ? match_pattern(k.c_str(), n.c_str()) != 0 : k == n) {
                ok = true;
                break;
            }
        }
        if (!ok)
            return 0;
    }
    return 1;
}

int kex_assemble_names(char **listp, const char *def, const char *all)
{
    if (listp == nullptr || def == nullptr || all == nullptr)
        return SSH_ERR_INVALID_ARGUMENT;
    std::vector<std::string> wanted;
    const char *given = *listp;
    if (given == nullptr || *given == '\0') {
        wanted = split_list(def);
    } else if (*given == '+') {
        // Appended patterns stand for every known name they match.
        wanted = split_list(def);
        std::vector<std::string> known_names = split_list(all);
        for (const auto &n : split_list(given + 1)) {
            if (n.find_first_of("*?") == std::string::npos) {
                wanted.push_back(n);
                continue;
            }
            for (const auto &k : known_names)
                if (k.find_first_of("*?") == std::string::npos && match_pattern(k.c_str(), n.c_str()))
                    wanted.push_back(k);
        }
    } else if (*given == '-') {
        for (const auto &n : split_list(def))
            if (match_pattern_list(n.c_str(), given + 1, 0) != 1)
                wanted.push_back(n);
    } else {
        wanted = split_list(given);
    }
    // Keep names that some pattern of all covers, once each, in order.
    std::string out;
    std::vector<std::string> seen;
    for (const auto &n : wanted) {
        if (n.empty() || match_pattern_list(n.c_str(), all, 0) != 1)
            continue;
        bool dup = false;
        for (const auto &s : seen)
            dup = dup || s == n;
        if (dup)
            continue;
        seen.push_back(n);
        if (!out.empty())
            out += ',';
        out += n;
    }
    if (out.empty())
        return SSH_ERR_INVALID_ARGUMENT;
    free(*listp);
    *listp = xstrdup(out.c_str());
    return 0;
}
