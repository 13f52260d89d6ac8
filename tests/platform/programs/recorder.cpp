// Stands in for a game or a client package. Appends one record of how it was started to
// the file named by RECORDER_OUT: its working folder, the show state it was asked for, its
// arguments as platform::GetCommandLineArguments gives them and its command line as
// received (see testsys::CommandLineAsReceived), each ended by a zero byte, the record by
// 0x1E, in one write. With RECORDER_CHILD set it has first started that program with the
// one argument RECORDER_CHILD_ARG, without waiting for it. Then it waits RECORDER_DELAY_MS
// milliseconds and exits with the status in RECORDER_EXIT (both 0 when unset).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/Utf.h"
#include "support/TestSystem.h"

namespace {
int Number(const char16_t* variable)
{
    const auto value = platform::GetEnv(variable);
    return value ? std::atoi(platform::ToUtf8(*value).c_str()) : 0;
}
} // namespace

int main(int argc, char** argv)
{
    const auto out = platform::GetEnv(u"RECORDER_OUT");
    if (!out)
        return 2;
    if (const auto child = platform::GetEnv(u"RECORDER_CHILD")) {
        if (!platform::StartProcess(*child, platform::GetEnv(u"RECORDER_CHILD_ARG").value_or(u""), u""))
            return 4;
    }
    std::string record = platform::ToUtf8(std::filesystem::current_path().u16string());
    record += '\0';
    record += testsys::StartedShowState();
    record += '\0';
    record += platform::ToUtf8(platform::GetCommandLineArguments());
    record += '\0';
    for (const auto& item : testsys::CommandLineAsReceived(argc, argv)) {
        record += platform::ToUtf8(item);
        record += '\0';
    }
    record += '\x1e';
    {
        std::ofstream file(std::filesystem::path(*out), std::ios::binary | std::ios::app);
        file.write(record.data(), static_cast<std::streamsize>(record.size()));
        if (!file.flush())
            return 3;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(Number(u"RECORDER_DELAY_MS")));
    return Number(u"RECORDER_EXIT");
}
