// Framing and dispatch of the messages in the input queue.
#pragma once

// Handles at most one complete message from the input queue: INIT, an
// extended request or a numbered request. Returns without consuming
// anything while the message is incomplete; an oversized message ends the
// session. The handler reads its fields from session.request, which holds
// exactly this message: a field that claims more bytes than the message has
// left is unreadable (fatal), whatever follows in the queue. Bytes the
// handler leaves unread are dropped with the message.
void process(void);
// 1 if the input queue holds a message that process() would act on now
// (complete, or too long to be accepted), else 0.
int message_ready(void);
