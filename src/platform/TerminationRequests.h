#pragma once
// Requests from outside to end the program, turned into something the event loop can
// wait for, so the program releases what it holds and exits normally instead of being
// ended on the spot with its files left behind.
//
// POSIX: SIGTERM and SIGHUP (a logout, a shutdown, `kill`) are caught; the handler only
// writes the signal's number into one end of a socket pair, whose other end becomes
// readable. A signal the program was started ignoring (`nohup`) stays ignored. The handlers
// go with exec: started programs get the default ones.
//
// Windows: nothing is installed and there is no descriptor. A program with windows and no
// console gets no console events; a logout or shutdown reaches it as WM_QUERYENDSESSION /
// WM_ENDSESSION at its windows and `taskkill` posts WM_CLOSE to them, both handled by the
// window layer.

namespace platform {

// Catches the requests (once per process) and gives the descriptor that becomes readable
// when one has arrived; -1 when there is none.
int WatchTerminationRequests();

// Reads the requests that have arrived: the last one's signal number, 0 when none had.
int TakeTerminationRequest();

} // namespace platform
