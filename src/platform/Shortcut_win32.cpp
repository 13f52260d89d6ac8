#include "platform/Shortcut.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

// A shell link (.lnk) saved through IPersistFile, then the shell's "TaskbarPin" verb on it.
// COM is set up for the call when the calling thread has not done so itself.

namespace platform {

namespace {

bool SaveAndPin(const std::u16string& folder, const std::u16string& name, const std::u16string& target,
                const std::u16string& workingFolder)
{
    IShellLinkW* link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link))))
        return false;
    IPersistFile* file = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        link->Release();
        return false;
    }
    link->SetPath(reinterpret_cast<const wchar_t*>(target.c_str()));
    if (!workingFolder.empty())
        link->SetWorkingDirectory(reinterpret_cast<const wchar_t*>(workingFolder.c_str()));
    link->SetShowCmd(SW_SHOWNORMAL);

    const std::u16string path = folder + u"\\" + name + u".lnk";
    const bool saved =
        !folder.empty() && SUCCEEDED(file->Save(reinterpret_cast<const wchar_t*>(path.c_str()), TRUE));
    file->Release();
    ::ShellExecuteW(nullptr, L"TaskbarPin", reinterpret_cast<const wchar_t*>(path.c_str()), nullptr, nullptr,
                    SW_SHOW);
    link->Release();
    return saved;
}

} // namespace

bool CreateShortcut(const std::u16string& folder, const std::u16string& name, const std::u16string& target,
                    const std::u16string& workingFolder)
{
    // A separator in the name would save the shortcut into another folder.
    if (name.find_first_of(u"\\/") != std::u16string::npos)
        return false;
    // S_FALSE: COM was set up on this thread already; RPC_E_CHANGED_MODE: set up otherwise,
    // and usable as it is. Only the first two are undone.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const bool saved = SaveAndPin(folder, name, target, workingFolder);
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return saved;
}

} // namespace platform
