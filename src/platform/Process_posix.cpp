#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Spawn_posix.h"
#include "platform/Utf.h"

extern char** environ;

namespace platform {

namespace {

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CurrentFolder()
{
    std::string buf(4096, '\0');
    if (!::getcwd(buf.data(), buf.size()))
        return {};
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

std::string ReadLink(const std::string& path)
{
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n <= 0)
        return {};
    buf.resize(static_cast<size_t>(n));
    return buf;
}

// At most `limit` bytes from the start of a regular file. The file is opened without
// waiting (a FIFO or a held file answers at once) and checked again on the open descriptor,
// so a file swapped after the first look is not read either.
std::string ReadRegularPrefix(const std::string& path, size_t limit)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        out.resize(limit);
        size_t done = 0;
        while (done < limit) {
            const ssize_t n = ::read(fd, out.data() + done, limit - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        out.resize(done);
    }
    ::close(fd);
    return out;
}

// The first `count` arguments of a process, as far as they end within the first bytes of
// its command line: a longer argument could not name a file anyway.
std::vector<std::string> ReadCommandLine(const std::string& procDir, size_t count)
{
    const std::string raw = ReadRegularPrefix(procDir + "/cmdline", count * (PATH_MAX + 1));
    std::vector<std::string> args;
    size_t start = 0;
    while (args.size() < count) {
        const size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            break;
        args.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// The text after "#!" on the first line of a file, from its first bytes only (as many as
// the kernel itself reads of a script), else empty.
std::string ShebangLine(const std::string& path)
{
    constexpr size_t kScriptHead = 256;
    const std::string head = ReadRegularPrefix(path, kScriptHead);
    if (head.rfind("#!", 0) != 0)
        return {};
    return head.substr(2, head.find('\n') - 2);
}

// The interpreter's file name a "#!" line starts: its program, or for env the first word
// after env's options.
std::vector<std::string> InterpreterNames(const std::string& shebang)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < shebang.size()) {
        while (i < shebang.size() && (shebang[i] == ' ' || shebang[i] == '\t'))
            ++i;
        size_t end = i;
        while (end < shebang.size() && shebang[end] != ' ' && shebang[end] != '\t' && shebang[end] != '\r')
            ++end;
        if (end > i)
            words.push_back(shebang.substr(i, end - i));
        i = end + 1;
    }
    std::vector<std::string> names;
    if (words.empty())
        return names;
    names.push_back(BaseName(words[0]));
    if (names[0] == "env") {
        for (size_t k = 1; k < words.size(); ++k) {
            if (words[k][0] != '-' && words[k].find('=') == std::string::npos) {
                names.push_back(BaseName(words[k]));
                break;
            }
        }
    }
    return names;
}

// When the kernel starts an interpreter for a "#!" file, the interpreter named there is
// the process's own argv[0], and the script's path is the argument after it (or after the
// one optional word of the "#!" line). These are the file name of argv[0] and the
// arguments that may so name a script, each with its path (a relative one taken against
// the process's folder).
struct ScriptArguments {
    std::string self;
    std::vector<std::pair<std::string, std::string>> candidates; // argument, path
};

ScriptArguments ReadScriptArguments(const std::string& procDir)
{
    ScriptArguments out;
    const std::vector<std::string> args = ReadCommandLine(procDir, 3);
    if (args.size() < 2)
        return out;
    out.self = BaseName(args[0]);
    for (size_t k = 1; k < args.size(); ++k) {
        const std::string& candidate = args[k];
        if (!candidate.empty())
            out.candidates.emplace_back(candidate, candidate[0] == '/' ? candidate : procDir + "/cwd/" + candidate);
    }
    return out;
}

bool NamesInterpreter(const std::string& script, const std::string& self)
{
    for (const std::string& interpreter : InterpreterNames(ShebangLine(script))) {
        if (interpreter == self)
            return true;
    }
    return false;
}

// Whether the process runs a script whose file name `wanted` accepts. Only an argument
// whose name is accepted is looked at.
bool RunsWantedScript(const std::string& procDir, const NameFilter& wanted)
{
    const ScriptArguments args = ReadScriptArguments(procDir);
    for (const auto& [argument, path] : args.candidates) {
        if (wanted(FromUtf8(BaseName(argument))) && NamesInterpreter(path, args.self))
            return true;
    }
    return false;
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// The identity of the file a path leads to (following links, as running it would).
bool IdentityOf(const std::string& path, FileIdentity& id)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Whether the process runs the file as a script through an interpreter of `interpreters`.
// Arguments are only looked up, never opened.
bool RunsScriptFile(const std::string& procDir, const std::vector<std::string>& interpreters,
                    const FileIdentity& file)
{
    const ScriptArguments args = ReadScriptArguments(procDir);
    if (args.candidates.empty() ||
        std::find(interpreters.begin(), interpreters.end(), args.self) == interpreters.end())
        return false;
    for (const auto& candidate : args.candidates) {
        FileIdentity id;
        if (IdentityOf(candidate.second, id) && id == file)
            return true;
    }
    return false;
}

// Calls visit with the id and /proc folder of every process of the calling user.
void ForEachOwnProcess(const std::function<void(pid_t, const std::string&)>& visit)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    const uid_t self = ::geteuid();
    while (struct dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        // A process's folder belongs to the user it runs as.
        struct stat st {};
        if (::fstatat(::dirfd(proc), e->d_name, &st, 0) != 0 || st.st_uid != self)
            continue;
        visit(static_cast<pid_t>(pid), std::string("/proc/") + e->d_name);
    }
    ::closedir(proc);
}

} // namespace

int SpawnDirect(const std::string& file, std::vector<std::string> args, const std::string& folder,
                bool discardOutput, bool ownGroup, pid_t& pid)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!folder.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    for (int fd = 0; discardOutput && fd <= 2; ++fd)
        ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // Signals the launcher blocks or ignores stay out of the new program.
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
        ::posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    ::posix_spawnattr_setflags(&attr, flags);

    const int rc = ::posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
    return rc;
}

void ReapInBackground(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool StartProcess(const std::u16string& path, const std::u16string& parameters, const std::u16string& folder)
{
    std::string file = ToUtf8(path);
    if (file.empty())
        return false;
    // The working folder is entered before the program is looked up, so a relative path
    // is made absolute against the launcher's own folder first.
    if (file[0] != '/')
        file = CurrentFolder() + "/" + file;
    std::vector<std::string> args{file};
    if (!parameters.empty())
        args.push_back(ToUtf8(parameters));
    pid_t pid = 0;
    const int rc = SpawnDirect(file, std::move(args), ToUtf8(folder), false, false, pid);
    if (rc != 0)
        return false;
    ReapInBackground(pid);
    return true;
}

std::vector<ProcessId> FindProcesses(const NameFilter& wanted)
{
    std::vector<ProcessId> out;
    ForEachOwnProcess([&](pid_t pid, const std::string& dir) {
        std::string exe = ReadLink(dir + "/exe");
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        // The executable's name is the cheap test; the script's needs a look at a file.
        if ((!exe.empty() && wanted(FromUtf8(BaseName(exe)))) || RunsWantedScript(dir, wanted))
            out.push_back(pid);
    });
    return out;
}

std::vector<ProcessId> FindProcessesRunningFile(const std::u16string& path)
{
    std::vector<ProcessId> out;
    const std::string file = ToUtf8(path);
    struct stat st {};
    if (file.empty() || ::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return out;
    const FileIdentity wanted{st.st_dev, st.st_ino};
    const std::vector<std::string> interpreters = InterpreterNames(ShebangLine(file));
    ForEachOwnProcess([&](pid_t pid, const std::string& dir) {
        // The executable's link in /proc leads to the file it runs, even one since removed.
        FileIdentity exe;
        if ((IdentityOf(dir + "/exe", exe) && exe == wanted) || RunsScriptFile(dir, interpreters, wanted))
            out.push_back(pid);
    });
    return out;
}

bool GroupHasLiveMember(pid_t group)
{
    if (::kill(-group, 0) != 0 && errno == ESRCH)
        return false;
    bool live = false;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return true;
    while (!live) {
        struct dirent* e = ::readdir(proc);
        if (!e)
            break;
        char* end = nullptr;
        if (std::strtol(e->d_name, &end, 10) <= 0 || *end != '\0')
            continue;
        // After the command name, which ends at the last ')': state, parent, group.
        const std::string stat = ReadRegularPrefix(std::string("/proc/") + e->d_name + "/stat", 512);
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size())
            continue;
        const char state = stat[close + 2];
        long parent = 0, member = 0;
        if (std::sscanf(stat.c_str() + close + 3, "%ld %ld", &parent, &member) == 2 && member == group)
            live = state != 'Z' && state != 'X';
    }
    ::closedir(proc);
    return live;
}

std::u16string GetCommandLineArguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t first = raw.find('\0');
    if (first == std::string::npos)
        return {};
    std::string text = raw.substr(first + 1);
    if (!text.empty() && text.back() == '\0')
        text.pop_back(); // the last argument's end
    for (char& c : text) {
        if (c == '\0')
            c = ' ';
    }
    return FromUtf8(text);
}

ProcessId CurrentProcessId() { return ::getpid(); }

bool TerminateProcessById(ProcessId id)
{
    if (id <= 0)
        return false;
    return ::kill(static_cast<pid_t>(id), SIGKILL) == 0;
}

bool TerminateProcessAndGroup(ProcessId id)
{
    if (id <= 0)
        return false;
    const pid_t pid = static_cast<pid_t>(id);
    if (::getpgid(pid) == pid && pid != ::getpgrp() && ::kill(-pid, SIGKILL) == 0)
        return true;
    return ::kill(pid, SIGKILL) == 0;
}

} // namespace platform
