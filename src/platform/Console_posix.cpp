/*
 * Asks the C library about the standard error descriptor; output sent to a file or pipe gives
 * false.
 */
#include "platform/Console.h"

#include <unistd.h>

namespace platform {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

} // namespace platform
