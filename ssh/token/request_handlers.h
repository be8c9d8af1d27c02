// The token helper's messages: framing of the input queue and the three
// requests of the SSH agent (add provider, remove provider, sign).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct sshbuf;
struct sshkey;

// Message types (SSH agent protocol numbers).
enum : uint8_t {
    SSH_AGENT_FAILURE = 5,
    SSH_AGENT_SUCCESS = 6,
    SSH_AGENT_IDENTITIES_ANSWER = 12,
    SSH_AGENTC_SIGN_REQUEST = 13,
    SSH_AGENT_SIGN_RESPONSE = 14,
    SSH_AGENTC_ADD_SMARTCARD_KEY = 20,
    SSH_AGENTC_REMOVE_SMARTCARD_KEY = 21,
    SSH2_AGENT_FAILURE = 30, // answer to a failed sign
};

// Longest message in either direction, not counting its length field.
constexpr size_t MAX_MSG_LENGTH = 10240;

// A key handed out to the agent.
struct key_entry {
    struct sshkey *key; // owned
    char *provider;     // owned copy of the provider name
};

// The helper's state: its queues and the keys it has handed out, in order.
struct token_agent {
    struct sshbuf *iqueue = nullptr;
    struct sshbuf *oqueue = nullptr;
    std::vector<key_entry> key_list;
};

// Serves at most one complete message of st->iqueue and queues its reply;
// true if a message was taken. A message longer than MAX_MSG_LENGTH ends
// the process with status 11.
bool process(token_agent *st);

void process_add(token_agent *st, struct sshbuf *msg);
void process_del(token_agent *st, struct sshbuf *msg);
void process_sign(token_agent *st, struct sshbuf *msg);

// Appends reply to the output queue as one framed message.
void send_msg(token_agent *st, const struct sshbuf *reply);

// Frees every key entry (the providers stay loaded).
void key_list_clear(token_agent *st);
