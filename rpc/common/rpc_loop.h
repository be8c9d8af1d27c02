// The request loop: the RPC library's poll set plus a self-pipe for
// signals and one one-shot timer, so that signal work and timed work run
// between requests, in the loop's own turn, never inside a handler.
#pragma once

// Arms the one-shot timer for delay_ms from now (replacing any pending
// one); fn runs from the loop when it is due.
void rpc_loop_set_timer(int delay_ms, void (*fn)());
void rpc_loop_cancel_timer();
bool rpc_loop_timer_pending();

// Installs fn for the given signals: the handler only notes the signal,
// the loop calls fn(signo) between requests.
void rpc_loop_on_signals(const int *signals, int count, void (*fn)(int));

// Runs after every turn in which the transports had a request, also one
// the library answered by itself (a version mismatch, say).
void rpc_loop_after_requests(void (*fn)());

// Serves requests until poll fails for good; returns then.
void rpc_loop_run();
