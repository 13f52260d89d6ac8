// Stands in for a game: appends one record of how it was started to the file named by
// ARGV_RECORDER_OUT: its working folder and every argument, each ended by a zero byte,
// the record ended by 0x1E. One write, so records of several runs never interleave.
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* out = std::getenv("ARGV_RECORDER_OUT");
    if (!out)
        return 2;
    char cwd[4096];
    std::string record = ::getcwd(cwd, sizeof cwd) ? cwd : "?";
    record += '\0';
    for (int i = 0; i < argc; ++i) {
        record += argv[i];
        record += '\0';
    }
    record += '\x1e';
    const int fd = ::open(out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return 3;
    const bool ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    ::close(fd);
    return ok ? 0 : 4;
}
