/*
 * Asks the C runtime about stderr's descriptor; _isatty may return any nonzero value for yes,
 * hence the comparison with 0.
 */
#include "platform/Console.h"

#include <io.h>
#include <stdio.h>

namespace platform {

bool StandardErrorIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

} // namespace platform
