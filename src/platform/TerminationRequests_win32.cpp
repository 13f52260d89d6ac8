#include "platform/TerminationRequests.h"

// Nothing to catch on Windows (see the header): the window layer receives the session's
// end and taskkill's WM_CLOSE itself.

namespace platform {

int WatchTerminationRequests() { return -1; }

int TakeTerminationRequest() { return 0; }

} // namespace platform
