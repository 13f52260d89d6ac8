#pragma once
// Whether the program's standard error is a terminal (progress is shown only there).

namespace platform {

bool StandardErrorIsTerminal();

} // namespace platform
