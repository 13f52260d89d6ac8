// A process for tests to find and end. With a number as its first argument it sleeps that
// many seconds; otherwise it echoes every line of its input until the input ends, so a
// test can prove it is still alive. The line "end runners of self" instead ends every
// process that runs this program's own file (KillProcessesRunningFile) and answers "alive".
#include <climits>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

#include <QString>

#include "util/ProcessUtils.h"

int main(int argc, char** argv)
{
    if (argc > 1) {
        char* end = nullptr;
        const long seconds = std::strtol(argv[1], &end, 10);
        if (end != argv[1] && *end == '\0') {
            ::sleep(static_cast<unsigned>(seconds));
            return 0;
        }
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "end runners of self") {
            char self[PATH_MAX] = {};
            if (::realpath("/proc/self/exe", self))
                KillProcessesRunningFile(QString::fromLocal8Bit(self));
            line = "alive";
        }
        std::cout << line << std::endl;
    }
    return 0;
}
