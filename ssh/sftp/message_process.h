// Framing and dispatch of the messages in the input queue.
#pragma once

// Handles at most one complete message from the input queue: INIT, an
// extended request or a numbered request. Returns without consuming
// anything while the message is incomplete; an oversized message or a
// handler that misread its message ends the session.
void process(void);
// 1 if the input queue holds a message that process() would act on now
// (complete, or too long to be accepted), else 0.
int message_ready(void);
