// The options record: unset state, defaults and release.
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "platform/owners/owners.h"
#include "ssh/common/algorithms.h"
#include "ssh/common/checked_alloc.h"
#include "ssh/common/config_values.h"
#include "ssh/common/digest.h"
#include "ssh/common/log.h"
#include "ssh/sign/client_config_internal.h"

namespace {

// Client defaults of the options that have one.
constexpr int DEFAULT_PORT = 0;  // 0: the "ssh" service's port, found when connecting
constexpr int DEFAULT_CONNECTION_ATTEMPTS = 1;
constexpr int DEFAULT_PASSWORD_PROMPTS = 3;
constexpr int DEFAULT_ESCAPE_CHAR = '~';
constexpr int DEFAULT_FORWARD_X11_TIMEOUT = 1200;  // seconds
constexpr int DEFAULT_SERVER_ALIVE_COUNT_MAX = 3;
constexpr int DEFAULT_CANONICALIZE_MAX_DOTS = 1;
constexpr int DEFAULT_IPTOS_INTERACTIVE = 0x10;  // lowdelay
constexpr int DEFAULT_IPTOS_BULK = 0x08;         // throughput
constexpr mode_t DEFAULT_STREAMLOCAL_BIND_MASK = 0177;
const char *const DEFAULT_SYSTEM_HOSTFILES[] = {"/etc/ssh/ssh_known_hosts", "/etc/ssh/ssh_known_hosts2"};
const char *const DEFAULT_USER_HOSTFILES[] = {"~/.ssh/known_hosts", "~/.ssh/known_hosts2"};
const char *const DEFAULT_IDENTITY_FILES[] = {".ssh/id_rsa", ".ssh/id_ecdsa", ".ssh/id_ed25519"};

void set_default(int *field, int value)
{
    if (*field == -1)
        *field = value;
}

void assemble(char **list, const char *def, malloc_owner<char> all)
{
    int r = kex_assemble_names(list, def, all.get());
    if (r != 0)
        fatal("%s: kex_assemble_names failed", "fill_default_options");
}

void free_forwards(struct Forward *fwds, int n)
{
    for (int i = 0; i < n; i++)
        free_forward(&fwds[i]);
    free(fwds);
}

} // namespace

void init_client_options(struct client_options *o)
{
    memset(o, 0, sizeof(*o));
    int *ints[] = {
        &o->forward_agent, &o->forward_x11, &o->forward_x11_timeout, &o->forward_x11_trusted,
        &o->exit_on_forward_failure, &o->fwd_opts.gateway_ports, &o->fwd_opts.streamlocal_bind_unlink,
        &o->use_privileged_port, &o->pubkey_authentication, &o->hostbased_authentication,
        &o->challenge_response_authentication, &o->kbd_interactive_authentication, &o->password_authentication,
        &o->batch_mode, &o->check_host_ip, &o->strict_host_key_checking, &o->compression, &o->tcp_keep_alive,
        &o->ip_qos_interactive, &o->ip_qos_bulk, &o->log_facility, &o->log_level, &o->port, &o->address_family,
        &o->connection_attempts, &o->connection_timeout, &o->number_of_password_prompts, &o->escape_char,
        &o->verify_host_key_dns, &o->add_keys_to_agent, &o->clear_forwardings, &o->permit_local_command,
        &o->enable_hostsigner, &o->no_host_authentication_for_localhost, &o->identities_only,
        &o->server_alive_interval, &o->server_alive_count_max, &o->control_master, &o->control_persist,
        &o->control_persist_timeout, &o->hash_known_hosts, &o->tun_open, &o->tun_local, &o->tun_remote,
        &o->visual_host_key, &o->request_tty, &o->proxy_use_fdpass, &o->canonicalize_hostname,
        &o->canonicalize_max_dots, &o->canonicalize_fallback_local, &o->fingerprint_hash, &o->update_hostkeys,
        &o->jump_port, &o->rekey_interval,
    };
    for (int *p : ints)
        *p = -1;
    o->fwd_opts.streamlocal_bind_mask = (mode_t)-1;
    o->rekey_limit = -1;
}

void fill_default_options(struct client_options *o)
{
    set_default(&o->forward_agent, 0);
    set_default(&o->forward_x11, 0);
    set_default(&o->forward_x11_trusted, 0);
    set_default(&o->forward_x11_timeout, DEFAULT_FORWARD_X11_TIMEOUT);
    set_default(&o->exit_on_forward_failure, 0);
    set_default(&o->fwd_opts.gateway_ports, 0);
    if (o->fwd_opts.streamlocal_bind_mask == (mode_t)-1)
        o->fwd_opts.streamlocal_bind_mask = DEFAULT_STREAMLOCAL_BIND_MASK;
    set_default(&o->fwd_opts.streamlocal_bind_unlink, 0);
    set_default(&o->use_privileged_port, 0);
    set_default(&o->pubkey_authentication, 1);
    set_default(&o->challenge_response_authentication, 1);
    set_default(&o->hostbased_authentication, 0);
    set_default(&o->kbd_interactive_authentication, 1);
    set_default(&o->password_authentication, 1);
    set_default(&o->batch_mode, 0);
    set_default(&o->check_host_ip, 1);
    set_default(&o->strict_host_key_checking, SSH_STRICT_HOSTKEY_ASK);
    set_default(&o->compression, 0);
    set_default(&o->tcp_keep_alive, 1);
    set_default(&o->port, DEFAULT_PORT);
    set_default(&o->address_family, AF_UNSPEC);
    set_default(&o->connection_attempts, DEFAULT_CONNECTION_ATTEMPTS);
    set_default(&o->number_of_password_prompts, DEFAULT_PASSWORD_PROMPTS);
    set_default(&o->add_keys_to_agent, 0);
    set_default(&o->enable_hostsigner, 0);
    set_default(&o->no_host_authentication_for_localhost, 0);
    set_default(&o->identities_only, 0);
    set_default(&o->escape_char, DEFAULT_ESCAPE_CHAR);
    set_default(&o->log_facility, SYSLOG_FACILITY_USER);
    set_default(&o->log_level, SYSLOG_LEVEL_INFO);
    set_default(&o->verify_host_key_dns, 0);
    set_default(&o->server_alive_interval, 0);
    set_default(&o->server_alive_count_max, DEFAULT_SERVER_ALIVE_COUNT_MAX);
    set_default(&o->control_master, SSHCTL_MASTER_NO);
    if (o->control_persist == -1) {
        o->control_persist = 0;
        o->control_persist_timeout = 0;
    }
    set_default(&o->hash_known_hosts, 0);
    set_default(&o->tun_open, SSH_TUNMODE_NO);
    set_default(&o->tun_local, SSH_TUNID_ANY);
    set_default(&o->tun_remote, SSH_TUNID_ANY);
    set_default(&o->permit_local_command, 0);
    set_default(&o->visual_host_key, 0);
    set_default(&o->ip_qos_interactive, DEFAULT_IPTOS_INTERACTIVE);
    set_default(&o->ip_qos_bulk, DEFAULT_IPTOS_BULK);
    set_default(&o->request_tty, REQUEST_TTY_AUTO);
    set_default(&o->proxy_use_fdpass, 0);
    set_default(&o->canonicalize_max_dots, DEFAULT_CANONICALIZE_MAX_DOTS);
    set_default(&o->canonicalize_fallback_local, 1);
    set_default(&o->canonicalize_hostname, SSH_CANONICALISE_NO);
    set_default(&o->fingerprint_hash, SSH_DIGEST_SHA256);
    set_default(&o->update_hostkeys, SSH_UPDATE_HOSTKEYS_NO);
    set_default(&o->clear_forwardings, 0);
    if (o->rekey_limit == -1)
        o->rekey_limit = 0;
    set_default(&o->rekey_interval, 0);

    if (o->num_identity_files == 0)
        for (const char *f : DEFAULT_IDENTITY_FILES)
            add_identity_file(o, "~/", f, 0);
    if (o->num_system_hostfiles == 0)
        for (const char *f : DEFAULT_SYSTEM_HOSTFILES)
            o->system_hostfiles[o->num_system_hostfiles++] = xstrdup(f);
    if (o->num_user_hostfiles == 0)
        for (const char *f : DEFAULT_USER_HOSTFILES)
            o->user_hostfiles[o->num_user_hostfiles++] = xstrdup(f);

    assemble(&o->ciphers, kex_default_ciphers, malloc_owner<char>(cipher_alg_list(',')));
    assemble(&o->macs, kex_default_macs, malloc_owner<char>(mac_alg_list(',')));
    assemble(&o->kex_algorithms, kex_default_kex, malloc_owner<char>(kex_alg_list(',')));
    assemble(&o->hostkeyalgorithms, kex_default_hostkey_algs, malloc_owner<char>(sshkey_alg_list(0, 0, ',')));
    assemble(&o->hostbased_key_types, kex_default_pk_algs, malloc_owner<char>(sshkey_alg_list(0, 0, ',')));
    assemble(&o->pubkey_key_types, kex_default_pk_algs, malloc_owner<char>(sshkey_alg_list(0, 0, ',')));

    // "none" in these means the feature is off.
    char **nones[] = {&o->local_command, &o->remote_command, &o->proxy_command, &o->control_path,
                      &o->revoked_host_keys, &o->identity_agent, &o->pkcs11_provider};
    for (char **p : nones) {
        if (*p != nullptr && strcmp(*p, "none") == 0) {
            free(*p);
            *p = nullptr;
        }
    }
}

void free_client_options(struct client_options *o)
{
    char **texts[] = {
        &o->xauth_location, &o->kbd_interactive_devices, &o->ciphers, &o->macs, &o->hostkeyalgorithms,
        &o->kex_algorithms, &o->hostname, &o->host_key_alias, &o->proxy_command, &o->user,
        &o->preferred_authentications, &o->bind_address, &o->bind_interface, &o->pkcs11_provider,
        &o->identity_agent, &o->local_command, &o->remote_command, &o->control_path, &o->revoked_host_keys,
        &o->hostbased_key_types, &o->pubkey_key_types, &o->ignored_unknown, &o->jump_user, &o->jump_host,
        &o->jump_extra, &o->version_addendum,
    };
    for (char **p : texts)
        free(*p);
    for (unsigned i = 0; i < o->num_system_hostfiles; i++)
        free(o->system_hostfiles[i]);
    for (unsigned i = 0; i < o->num_user_hostfiles; i++)
        free(o->user_hostfiles[i]);
    for (int i = 0; i < o->num_identity_files; i++)
        free(o->identity_files[i]);
    for (int i = 0; i < o->num_certificate_files; i++)
        free(o->certificate_files[i]);
    for (int i = 0; i < o->num_send_env; i++)
        free(o->send_env[i]);
    for (int i = 0; i < o->num_canonical_domains; i++)
        free(o->canonical_domains[i]);
    for (int i = 0; i < o->num_permitted_cnames; i++) {
        free(o->permitted_cnames[i].source_list);
        free(o->permitted_cnames[i].target_list);
    }
    free_forwards(o->local_forwards, o->num_local_forwards);
    free_forwards(o->remote_forwards, o->num_remote_forwards);
    init_client_options(o);
}
