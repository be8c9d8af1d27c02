// Helpers shared by the key sources only.
#pragma once

#include <cstddef>

#include "ssh/common/owners.h"
#include "ssh/common/sshkey.h"

struct sshbuf;

// Entry i of the key type name table (nullptr past its end).
const char *sshkey_names_table_name(size_t i, int *type, int *cert, int *sigonly);
int sshkey_curve_name_to_nid(const char *name);
// Parses the part of a public blob after its type name into a new key.
int sshkey_parse_public_body(struct sshbuf *b, const char *name, struct sshkey **keyp);
int sshbuf_put_ec_point(struct sshbuf *b, const EC_POINT *p, const EC_GROUP *g);
// Reads an EC point string into a new public-only EC_KEY of the curve,
// checking that the point is a valid public key.
int sshbuf_get_ec_public(struct sshbuf *b, int nid, EC_KEY **keyp);
// Bounds of RSA and DSA moduli, checks of EC values.
int sshkey_check_rsa_length(const RSA *rsa);
int sshkey_check_dsa(const DSA *dsa);
int sshkey_ec_validate_private(const EC_KEY *key);
// Copies the contents of b into new memory at *outp (if outp is given) and
// gives their length in *lenp (if given). 0 or SSH_ERR_ALLOC_FAIL.
int sshbuf_copy_out(const struct sshbuf *b, unsigned char **outp, size_t *lenp);
// Gives k a new DSA object of the numbers (priv may be nullptr), which it
// takes over, freeing them on failure; then checks its lengths.
int sshkey_set_dsa(struct sshkey *k, BIGNUM *p, BIGNUM *q, BIGNUM *g, BIGNUM *pub, BIGNUM *priv);
// Sets an Ed25519 key's public part (copied) and, if sk is given (the
// 64-byte seed || public form), its private part.
int sshkey_set_ed25519(struct sshkey *k, const unsigned char *pk, const unsigned char *sk);
