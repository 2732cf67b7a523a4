#pragma once

#include <string>

namespace zov {

// The two log functions of the product. Both copy the message and hand it to
// the main queue, which prints it with one line feed; the caller never waits.
// Lines posted from one thread print in call order. Callable from any thread,
// but each call allocates, so the render thread posts its lines through its
// real-time mailbox instead.
void safeprint(std::string message);
void debugprint(std::string message);

}  // namespace zov
