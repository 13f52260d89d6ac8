#include "support/TestSystem.h"

#include <thread>

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

namespace testsys {

namespace {

const wchar_t* W(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
std::u16string U(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// One argument as the C runtime's command-line parser reads it back.
std::wstring QuoteArgument(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

} // namespace

char16_t Separator() { return u'\\'; }

std::u16string ProgramFileName(const std::u16string& name) { return name + u".exe"; }

void SetEnv(const std::u16string& name, const std::u16string& value)
{
    ::SetEnvironmentVariableW(W(name), W(value));
}

void UnsetEnv(const std::u16string& name) { ::SetEnvironmentVariableW(W(name), nullptr); }

std::vector<std::u16string> UserPlaceVariables() { return {u"TEMP", u"TMP"}; }

void PointUserPlacesAt(const std::filesystem::path& root)
{
    std::filesystem::create_directories(root / "tmp");
    SetEnv(u"TEMP", (root / "tmp").u16string());
    SetEnv(u"TMP", (root / "tmp").u16string());
}

std::int64_t OwnProcessId() { return ::GetCurrentProcessId(); }

struct Child::Impl {
    PROCESS_INFORMATION process{};
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    std::string pending;

    ~Impl()
    {
        for (HANDLE h : {input, output, process.hProcess, process.hThread}) {
            if (h)
                ::CloseHandle(h);
        }
    }
};

Child::Child(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Child::~Child()
{
    if (Wait(0ms) < 0) {
        Kill();
        Wait(10s);
    }
}

std::unique_ptr<Child> Child::Start(const std::u16string& program, const std::vector<std::u16string>& args)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!::CreatePipe(&inRead, &inWrite, &inherit, 0))
        return nullptr;
    if (!::CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        ::CloseHandle(inRead);
        ::CloseHandle(inWrite);
        return nullptr;
    }
    ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

    std::wstring commandLine = QuoteArgument(W(program));
    for (const auto& a : args)
        commandLine += L" " + QuoteArgument(W(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    auto impl = std::make_unique<Impl>();
    impl->input = inWrite;
    impl->output = outRead;
    const BOOL ok = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                     &startup, &impl->process);
    ::CloseHandle(inRead);
    ::CloseHandle(outWrite);
    if (!ok)
        return nullptr;
    return std::unique_ptr<Child>(new Child(std::move(impl)));
}

bool Child::WriteLine(const std::string& line)
{
    const std::string text = line + "\n";
    DWORD written = 0;
    return m_impl->input &&
           ::WriteFile(m_impl->input, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

void Child::CloseInput()
{
    if (m_impl->input)
        ::CloseHandle(m_impl->input);
    m_impl->input = nullptr;
}

bool Child::ReadLine(std::string& line, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const size_t newline = m_impl->pending.find('\n');
        if (newline != std::string::npos) {
            line = m_impl->pending.substr(0, newline);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            m_impl->pending.erase(0, newline + 1);
            return true;
        }
        DWORD available = 0;
        if (!::PeekNamedPipe(m_impl->output, nullptr, 0, nullptr, &available, nullptr))
            return false; // the child's end is closed
        if (available == 0) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(2ms);
            continue;
        }
        char buf[4096];
        DWORD read = 0;
        if (!::ReadFile(m_impl->output, buf, available < sizeof buf ? available : sizeof buf, &read,
                        nullptr) ||
            read == 0)
            return false;
        m_impl->pending.append(buf, read);
    }
}

int Child::Wait(std::chrono::milliseconds limit)
{
    if (::WaitForSingleObject(m_impl->process.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(m_impl->process.hProcess, &code);
    return static_cast<int>(code);
}

void Child::Kill() { ::TerminateProcess(m_impl->process.hProcess, 137); }

std::int64_t Child::Id() const { return m_impl->process.dwProcessId; }

std::vector<std::u16string> CommandLineAsReceived(int, char**) { return {U(::GetCommandLineW())}; }

std::vector<std::u16string> ExpectedCommandLine(const std::u16string& path, const std::u16string& parameters)
{
    return {u"\"" + path + u"\" " + parameters};
}

std::vector<std::u16string> ExpectedCommandLineAlone(const std::u16string& path)
{
    return {u"\"" + path + u"\""};
}

int ExitStatusAsSeen(int status) { return status; }

std::string HiddenShowState() { return "hidden"; }

std::string StartedShowState()
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    ::GetStartupInfoW(&startup);
    const bool hidden = (startup.dwFlags & STARTF_USESHOWWINDOW) && startup.wShowWindow == SW_HIDE;
    return hidden ? "hidden" : "normal";
}

std::unique_ptr<Pipe> Pipe::Make(const std::u16string&, const std::u16string& name)
{
    const std::u16string path = u"\\\\.\\pipe\\" + name;
    HANDLE pipe = ::CreateNamedPipeW(W(path), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                     0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::unique_ptr<Pipe>(new Pipe(path, pipe));
}

Pipe::~Pipe() { ::CloseHandle(static_cast<HANDLE>(m_handle)); }

std::u16string ShortcutExtension() { return u".lnk"; }

ShortcutFacts ReadShortcut(const std::u16string& file)
{
    ShortcutFacts facts;
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                     reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
        SUCCEEDED(persist->Load(W(file), STGM_READ))) {
        // The target as the shell resolves it first: from the link's item list. (Wine keeps the
        // link's path text in the ANSI code page only, so GetPath loses other characters.)
        wchar_t target[MAX_PATH] = {}, folder[MAX_PATH] = {};
        PIDLIST_ABSOLUTE items = nullptr;
        facts.read = SUCCEEDED(link->GetIDList(&items)) && items && ::SHGetPathFromIDListW(items, target) &&
                     SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH));
        ::CoTaskMemFree(items);
        facts.target = U(target);
        facts.workingFolder = U(folder);
    }
    if (persist)
        persist->Release();
    if (link)
        link->Release();
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return facts;
}

void DeleteRegistryTree(const std::u16string& path) { ::RegDeleteTreeW(HKEY_CURRENT_USER, W(path)); }

} // namespace testsys
