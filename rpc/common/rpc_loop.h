// The request loop: the RPC library's poll set and one one-shot timer.
// Watched signals are blocked everywhere but in the loop's wait, so one
// that arrives while a request is being handled stays pending and ends the
// next wait at once; signal work and timed work run between requests, in
// the loop's own turn, never inside a handler.
#pragma once

// Arms the one-shot timer for delay_ms from now (replacing any pending
// one); fn runs from the loop when it is due.
void rpc_loop_set_timer(int delay_ms, void (*fn)());
void rpc_loop_cancel_timer();
bool rpc_loop_timer_pending();

// Installs fn for the given signals and blocks them outside the wait: the
// handler only notes the signal, the loop calls fn(signo) between requests.
// A child that must not inherit the blocked signals calls
// rpc_loop_release_signals.
void rpc_loop_on_signals(const int *signals, int count, void (*fn)(int));

// Unblocks every signal (for a forked child that runs another program).
void rpc_loop_release_signals();

// Runs after every turn in which the transports had a request, also one
// the library answered by itself (a version mismatch, say).
void rpc_loop_after_requests(void (*fn)());

// Serves requests until the wait fails for good; returns then. Each turn
// does, in this order: the noted signals, the timer if due, the requests.
void rpc_loop_run();
