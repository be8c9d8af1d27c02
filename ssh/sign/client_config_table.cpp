// The client keyword table and the choice tables of its values.
#include <sys/socket.h>

#include <cstring>

#include "ssh/sign/client_config_internal.h"

#define F(field) offsetof(struct client_options, field)

const config_choice multistate_flag[] = {
    {"true", 1}, {"false", 0}, {"yes", 1}, {"no", 0}, {nullptr, -1},
};

namespace {

const config_choice multistate_yesnoask[] = {
    {"true", 1}, {"false", 0}, {"yes", 1}, {"no", 0}, {"ask", 2}, {nullptr, -1},
};
const config_choice multistate_strict_hostkey[] = {
    {"true", SSH_STRICT_HOSTKEY_YES}, {"false", SSH_STRICT_HOSTKEY_OFF}, {"yes", SSH_STRICT_HOSTKEY_YES},
    {"no", SSH_STRICT_HOSTKEY_OFF},   {"ask", SSH_STRICT_HOSTKEY_ASK},   {"off", SSH_STRICT_HOSTKEY_OFF},
    {"accept-new", SSH_STRICT_HOSTKEY_NEW}, {nullptr, -1},
};
const config_choice multistate_addressfamily[] = {
    {"inet", AF_INET}, {"inet6", AF_INET6}, {"any", AF_UNSPEC}, {nullptr, -1},
};
const config_choice multistate_controlmaster[] = {
    {"true", SSHCTL_MASTER_YES}, {"yes", SSHCTL_MASTER_YES},  {"false", SSHCTL_MASTER_NO},
    {"no", SSHCTL_MASTER_NO},    {"auto", SSHCTL_MASTER_AUTO}, {"ask", SSHCTL_MASTER_ASK},
    {"autoask", SSHCTL_MASTER_AUTO_ASK}, {nullptr, -1},
};
const config_choice multistate_tunnel[] = {
    {"ethernet", SSH_TUNMODE_ETHERNET}, {"point-to-point", SSH_TUNMODE_POINTOPOINT},
    {"true", SSH_TUNMODE_POINTOPOINT},  {"yes", SSH_TUNMODE_POINTOPOINT},
    {"false", SSH_TUNMODE_NO},          {"no", SSH_TUNMODE_NO},
    {nullptr, -1},
};
const config_choice multistate_requesttty[] = {
    {"true", REQUEST_TTY_YES}, {"yes", REQUEST_TTY_YES},     {"false", REQUEST_TTY_NO},
    {"no", REQUEST_TTY_NO},    {"force", REQUEST_TTY_FORCE}, {"auto", REQUEST_TTY_AUTO},
    {nullptr, -1},
};
const config_choice multistate_canonicalizehostname[] = {
    {"true", SSH_CANONICALISE_YES}, {"false", SSH_CANONICALISE_NO}, {"yes", SSH_CANONICALISE_YES},
    {"no", SSH_CANONICALISE_NO},    {"always", SSH_CANONICALISE_ALWAYS}, {nullptr, -1},
};
const config_choice multistate_addkeystoagent[] = {
    {"true", 1}, {"false", 0}, {"yes", 1}, {"no", 0}, {"ask", 2}, {"confirm", 3}, {nullptr, -1},
};

#define FLAG(name, field) {name, KIND_FLAG, F(field), multistate_flag, ALGS_NONE, nullptr}
#define CHOICE(name, field, table) {name, KIND_CHOICE, F(field), table, ALGS_NONE, nullptr}
#define TEXT(name, field) {name, KIND_TEXT, F(field), nullptr, ALGS_NONE, nullptr}
#define REST(name, field, handler) {name, KIND_REST, F(field), nullptr, ALGS_NONE, handler}
#define INT(name, field) {name, KIND_INT, F(field), nullptr, ALGS_NONE, nullptr}
#define TIME(name, field) {name, KIND_TIME, F(field), nullptr, ALGS_NONE, nullptr}
#define ALGS(name, field, check) {name, KIND_ALGS, F(field), nullptr, check, nullptr}
#define FILES(name, field, handler) {name, KIND_FILE_LIST, F(field), nullptr, ALGS_NONE, handler}
#define FORWARD(name) {name, KIND_FORWARD, 0, nullptr, ALGS_NONE, handle_forward}
#define SPECIAL(name, handler) {name, KIND_SPECIAL, 0, nullptr, ALGS_NONE, handler}
#define OTHER(name, kind) {name, kind, 0, nullptr, ALGS_NONE, nullptr}

} // namespace

const config_keyword config_keywords[] = {
    FLAG("forwardagent", forward_agent),
    FLAG("forwardx11", forward_x11),
    FLAG("forwardx11trusted", forward_x11_trusted),
    TIME("forwardx11timeout", forward_x11_timeout),
    FLAG("exitonforwardfailure", exit_on_forward_failure),
    TEXT("xauthlocation", xauth_location),
    FLAG("gatewayports", fwd_opts.gateway_ports),
    FLAG("useprivilegedport", use_privileged_port),
    OTHER("rhostsauthentication", KIND_DEPRECATED),
    FLAG("passwordauthentication", password_authentication),
    FLAG("kbdinteractiveauthentication", kbd_interactive_authentication),
    TEXT("kbdinteractivedevices", kbd_interactive_devices),
    OTHER("rsaauthentication", KIND_UNSUPPORTED),
    FLAG("pubkeyauthentication", pubkey_authentication),
    FLAG("dsaauthentication", pubkey_authentication),
    FLAG("hostbasedauthentication", hostbased_authentication),
    FLAG("challengeresponseauthentication", challenge_response_authentication),
    FLAG("skeyauthentication", challenge_response_authentication),
    FLAG("tisauthentication", challenge_response_authentication),
    OTHER("kerberosauthentication", KIND_UNSUPPORTED),
    OTHER("kerberostgtpassing", KIND_UNSUPPORTED),
    OTHER("afstokenpassing", KIND_UNSUPPORTED),
    OTHER("gssapiauthentication", KIND_UNSUPPORTED),
    OTHER("gssapidelegatecredentials", KIND_UNSUPPORTED),
    OTHER("fallbacktorsh", KIND_DEPRECATED),
    OTHER("usersh", KIND_DEPRECATED),
    FILES("identityfile", identity_files, handle_identityfile),
    FILES("identityfile2", identity_files, handle_identityfile),
    FLAG("identitiesonly", identities_only),
    FILES("certificatefile", certificate_files, handle_certificatefile),
    CHOICE("addkeystoagent", add_keys_to_agent, multistate_addkeystoagent),
    TEXT("identityagent", identity_agent),
    TEXT("hostname", hostname),
    TEXT("hostkeyalias", host_key_alias),
    REST("proxycommand", proxy_command, handle_proxycommand),
    INT("port", port),
    OTHER("cipher", KIND_DEPRECATED),
    ALGS("ciphers", ciphers, ALGS_CIPHERS),
    ALGS("macs", macs, ALGS_MACS),
    OTHER("protocol", KIND_IGNORE),
    FORWARD("remoteforward"),
    FORWARD("localforward"),
    TEXT("user", user),
    SPECIAL("host", handle_host),
    SPECIAL("match", handle_match),
    SPECIAL("escapechar", handle_escapechar),
    FILES("globalknownhostsfile", system_hostfiles, handle_known_hosts),
    OTHER("globalknownhostsfile2", KIND_DEPRECATED),
    FILES("userknownhostsfile", user_hostfiles, handle_known_hosts),
    OTHER("userknownhostsfile2", KIND_DEPRECATED),
    CHOICE("addressfamily", address_family, multistate_addressfamily),
    INT("connectionattempts", connection_attempts),
    FLAG("batchmode", batch_mode),
    FLAG("checkhostip", check_host_ip),
    CHOICE("stricthostkeychecking", strict_host_key_checking, multistate_strict_hostkey),
    FLAG("compression", compression),
    OTHER("compressionlevel", KIND_UNSUPPORTED),
    FLAG("tcpkeepalive", tcp_keep_alive),
    FLAG("keepalive", tcp_keep_alive),
    INT("numberofpasswordprompts", number_of_password_prompts),
    SPECIAL("syslogfacility", handle_syslogfacility),
    SPECIAL("loglevel", handle_loglevel),
    FORWARD("dynamicforward"),
    TEXT("preferredauthentications", preferred_authentications),
    ALGS("hostkeyalgorithms", hostkeyalgorithms, ALGS_KEY_TYPES),
    FLAG("enablehostsigner", enable_hostsigner),
    TEXT("bindaddress", bind_address),
    TEXT("bindinterface", bind_interface),
    TEXT("smartcarddevice", pkcs11_provider),
    TEXT("pkcs11provider", pkcs11_provider),
    FLAG("clearallforwardings", clear_forwardings),
    FLAG("nohostauthenticationforlocalhost", no_host_authentication_for_localhost),
    SPECIAL("rekeylimit", handle_rekeylimit),
    TIME("connecttimeout", connection_timeout),
    TIME("serveraliveinterval", server_alive_interval),
    INT("serveralivecountmax", server_alive_count_max),
    CHOICE("verifyhostkeydns", verify_host_key_dns, multistate_yesnoask),
    SPECIAL("sendenv", handle_sendenv),
    TEXT("controlpath", control_path),
    CHOICE("controlmaster", control_master, multistate_controlmaster),
    SPECIAL("controlpersist", handle_controlpersist),
    FLAG("hashknownhosts", hash_known_hosts),
    SPECIAL("include", handle_include),
    CHOICE("tunnel", tun_open, multistate_tunnel),
    SPECIAL("tunneldevice", handle_tunneldevice),
    REST("localcommand", local_command, nullptr),
    FLAG("permitlocalcommand", permit_local_command),
    REST("remotecommand", remote_command, nullptr),
    FLAG("visualhostkey", visual_host_key),
    OTHER("useroaming", KIND_DEPRECATED),
    ALGS("kexalgorithms", kex_algorithms, ALGS_KEX),
    SPECIAL("ipqos", handle_ipqos),
    CHOICE("requesttty", request_tty, multistate_requesttty),
    FLAG("proxyusefdpass", proxy_use_fdpass),
    SPECIAL("canonicaldomains", handle_canonicaldomains),
    FLAG("canonicalizefallbacklocal", canonicalize_fallback_local),
    CHOICE("canonicalizehostname", canonicalize_hostname, multistate_canonicalizehostname),
    INT("canonicalizemaxdots", canonicalize_max_dots),
    SPECIAL("canonicalizepermittedcnames", handle_permittedcnames),
    SPECIAL("streamlocalbindmask", handle_streamlocalbindmask),
    FLAG("streamlocalbindunlink", fwd_opts.streamlocal_bind_unlink),
    TEXT("revokedhostkeys", revoked_host_keys),
    SPECIAL("fingerprinthash", handle_fingerprinthash),
    CHOICE("updatehostkeys", update_hostkeys, multistate_yesnoask),
    ALGS("hostbasedkeytypes", hostbased_key_types, ALGS_KEY_TYPES),
    ALGS("pubkeyacceptedkeytypes", pubkey_key_types, ALGS_KEY_TYPES),
    TEXT("ignoreunknown", ignored_unknown),
    SPECIAL("proxyjump", handle_proxyjump),
    REST("versionaddendum", version_addendum, handle_versionaddendum),
    OTHER("hpndisabled", KIND_DEPRECATED),
    OTHER("hpnbuffersize", KIND_DEPRECATED),
    OTHER("tcprcvbufpoll", KIND_DEPRECATED),
    OTHER("tcprcvbuf", KIND_DEPRECATED),
    OTHER("noneenabled", KIND_UNSUPPORTED),
    OTHER("noneswitch", KIND_UNSUPPORTED),
    OTHER("rhostsrsaauthentication", KIND_UNSUPPORTED),
};

const size_t config_keyword_count = sizeof(config_keywords) / sizeof(config_keywords[0]);

const config_keyword *config_keyword_lookup(const char *lower)
{
    for (size_t i = 0; i < config_keyword_count; i++)
        if (strcmp(config_keywords[i].name, lower) == 0)
            return &config_keywords[i];
    return nullptr;
}
