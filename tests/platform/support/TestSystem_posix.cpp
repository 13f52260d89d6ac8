/*
 * Implements the test helpers on POSIX calls: environment, child processes, FIFOs and reading
 * desktop entries. Child::Start joins the child's input and output to two pipes, whose near ends
 * Impl owns together with the process id and the collected exit status. WriteLine and ReadLine
 * work on those pipes, while Wait stores the status that Kill and the destructor rely on.
 * ReadShortcut takes a desktop entry apart in two steps, first the escapes of the file format,
 * then the quoting of Exec.
 */
#include "support/TestSystem.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Utf.h"

extern char** environ;

namespace testsys {

using platform::FromUtf8;
using platform::ToUtf8;

char16_t Separator() { return u'/'; }

std::u16string ProgramFileName(const std::u16string& name) { return name; }

void SetEnv(const std::u16string& name, const std::u16string& value)
{
    ::setenv(ToUtf8(name).c_str(), ToUtf8(value).c_str(), 1);
}

void UnsetEnv(const std::u16string& name) { ::unsetenv(ToUtf8(name).c_str()); }

std::vector<std::u16string> UserPlaceVariables()
{
    return {u"HOME", u"XDG_CONFIG_HOME", u"XDG_DATA_HOME", u"XDG_RUNTIME_DIR", u"TMPDIR"};
}

void PointUserPlacesAt(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    for (const char* sub : {"home", "config", "data", "runtime", "tmp"})
        fs::create_directories(root / sub);
    // The XDG rules want the runtime folder open to its owner alone; the mode of a folder just
    // created depends on the umask.
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    SetEnv(u"HOME", (root / "home").u16string());
    SetEnv(u"XDG_CONFIG_HOME", (root / "config").u16string());
    SetEnv(u"XDG_DATA_HOME", (root / "data").u16string());
    SetEnv(u"XDG_RUNTIME_DIR", (root / "runtime").u16string());
    SetEnv(u"TMPDIR", (root / "tmp").u16string());
}

std::int64_t OwnProcessId() { return ::getpid(); }

struct Child::Impl {
    pid_t pid = -1;
    int input = -1;  // the child's standard input
    int output = -1; // the child's standard output
    // Output read past the last line returned, kept for the next ReadLine.
    std::string pending;
    // Stays -1 until Wait has collected the child, which the system allows only once.
    int status = -1;

    ~Impl()
    {
        if (input >= 0)
            ::close(input);
        if (output >= 0)
            ::close(output);
    }
};

Child::Child(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Child::~Child()
{
    // Wait(0ms) looks once without sleeping. After Kill a second Wait collects the child, so that
    // no zombie stays behind.
    if (Wait(0ms) < 0) {
        Kill();
        Wait(10s);
    }
}

std::unique_ptr<Child> Child::Start(const std::u16string& program, const std::vector<std::u16string>& args)
{
    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of other children. The copies made by dup2 below
    // lose the flag, so this child keeps its 0 and 1.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return nullptr;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return nullptr;
    }
    std::vector<std::string> words{ToUtf8(program)};
    for (const auto& a : args)
        words.push_back(ToUtf8(a));
    // The pointers lead into the strings of words, which must not change until the spawn is done.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    auto impl = std::make_unique<Impl>();
    // Passes the current environment, so changes made by SetEnv reach the child.
    const int rc = ::posix_spawnp(&impl->pid, words[0].c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The far ends are closed in this process by now. Had it kept out[1], ReadLine would never see
    // the end of the output. If the spawn failed, Impl closes the near ends.
    impl->input = in[1];
    impl->output = out[0];
    if (rc != 0)
        return nullptr;
    return std::unique_ptr<Child>(new Child(std::move(impl)));
}

bool Child::WriteLine(const std::string& line)
{
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(m_impl->input, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void Child::CloseInput()
{
    if (m_impl->input >= 0)
        ::close(m_impl->input);
    // The -1 keeps the destructor from closing a number that may by then belong to another file.
    m_impl->input = -1;
}

bool Child::ReadLine(std::string& line, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Lines already read come first, even with no time left. If pending holds ab, a newline
        // and cd, the call returns ab and leaves cd for the next one.
        const size_t newline = m_impl->pending.find('\n');
        if (newline != std::string::npos) {
            line = m_impl->pending.substr(0, newline);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            m_impl->pending.erase(0, newline + 1);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_impl->output < 0)
            return false;
        pollfd p{m_impl->output, POLLIN, 0};
        // A timeout or a signal leads back to the check of the time left, which decides whether to
        // go on.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(m_impl->output, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        m_impl->pending.append(buf, static_cast<size_t>(n));
    }
}

int Child::Wait(std::chrono::milliseconds limit)
{
    if (m_impl->status >= 0)
        return m_impl->status;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(m_impl->pid, &status, WNOHANG);
        if (got == m_impl->pid) {
            // A child ended by a signal gives 128 plus the signal's number, as in shells: SIGKILL,
            // 9, gives 137.
            m_impl->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_impl->status;
        }
        if (got < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(5ms);
    }
}

void Child::Kill()
{
    // Once the child is collected its process id may belong to another process, so no signal is
    // sent.
    if (m_impl->status < 0)
        ::kill(m_impl->pid, SIGKILL);
}

std::int64_t Child::Id() const { return m_impl->pid; }

std::vector<std::u16string> CommandLineAsReceived(int argc, char** argv)
{
    std::vector<std::u16string> out;
    for (int i = 0; i < argc; ++i)
        out.push_back(FromUtf8(argv[i]));
    return out;
}

std::vector<std::u16string> ExpectedCommandLine(const std::u16string& path, const std::u16string& parameters)
{
    if (parameters.empty())
        return {path};
    // The parameters count as one argument, whatever spaces they hold.
    return {path, parameters};
}

std::vector<std::u16string> ExpectedCommandLineAlone(const std::u16string& path) { return {path}; }

// So 259 is seen as 3 and -1 as 255.
int ExitStatusAsSeen(int status) { return status & 0xFF; }

std::string HiddenShowState() { return "n/a"; }

std::string StartedShowState() { return "n/a"; }

std::unique_ptr<Pipe> Pipe::Make(const std::u16string& folder, const std::u16string& name)
{
    const std::u16string path = folder + u"/" + name;
    // This fails also when the path exists. No Pipe is made then, so its destructor cannot remove
    // a file that was there before.
    if (::mkfifo(ToUtf8(path).c_str(), 0600) != 0)
        return nullptr;
    return std::unique_ptr<Pipe>(new Pipe(path, nullptr));
}

Pipe::~Pipe() { ::unlink(ToUtf8(m_path).c_str()); }

std::u16string ShortcutExtension() { return u".desktop"; }

namespace {

// The value of a desktop entry key of type string, its escapes undone.
std::string EntryValue(const std::string& content, const std::string& key)
{
    const std::string prefix = key + "=";
    // The newline in front lets the key match only at the start of a line, so Exec is not found
    // inside TryExec.
    size_t at = content.find("\n" + prefix);
    if (at == std::string::npos)
        return {};
    at += 1 + prefix.size();
    std::string raw = content.substr(at, content.find('\n', at) - at), out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            const char c = raw[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 's' ? ' ' : c;
        } else {
            out += raw[i];
        }
    }
    return out;
}

} // namespace

ShortcutFacts ReadShortcut(const std::u16string& file)
{
    ShortcutFacts facts;
    std::ifstream in(ToUtf8(file), std::ios::binary);
    if (!in)
        return facts;
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.rfind("[Desktop Entry]\n", 0) != 0)
        return facts;
    // Exec holds the program as one quoted argument: ", `, $ and \ escaped, % doubled.
    const std::string exec = EntryValue(content, "Exec");
    if (exec.size() < 2 || exec.front() != '"' || exec.back() != '"')
        return facts;
    std::string target;
    for (size_t i = 1; i + 1 < exec.size(); ++i) {
        // The bound i + 2 keeps the closing quote out of any pair. For "a%%b" the first % is
        // skipped and the second kept, giving a%b.
        if (exec[i] == '\\' && i + 2 < exec.size())
            ++i;
        else if (exec[i] == '%' && i + 2 < exec.size() && exec[i + 1] == '%')
            ++i;
        target += exec[i];
    }
    facts.read = true;
    facts.target = FromUtf8(target);
    facts.workingFolder = FromUtf8(EntryValue(content, "Path"));
    return facts;
}

void DeleteRegistryTree(const std::u16string&) {}

} // namespace testsys
