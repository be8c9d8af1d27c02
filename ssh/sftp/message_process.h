// Framing and dispatch of the messages in the input queue.
#pragma once

// Handles at most one complete message from the input queue: INIT, an
// extended request or a numbered request. Returns without consuming
// anything while the message is incomplete (but for a large WRITE, below);
// an oversized message ends the session. The handler reads its fields from session.request, which holds
// exactly this message: a field that claims more bytes than the message has
// left is unreadable (fatal), whatever follows in the queue. Bytes the
// handler leaves unread are dropped with the message.
void process(void);
// A WRITE of at least 64 KiB is not waited for whole: its data goes to the
// file in pieces of at least 64 KiB (the last may be smaller) as they
// arrive, and its one reply is queued once the last piece is written. Until
// then process() writes the next piece, and nothing else.
//
// 1 if the input queue holds what process() would act on now (a complete
// message, one too long to be accepted, or a WRITE piece), else 0.
int message_ready(void);
// Forgets a WRITE whose data was still arriving: the next input starts
// with a message.
void process_reset(void);
