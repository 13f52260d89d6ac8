#include "platform/Shortcut.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Folders.h"
#include "platform/Utf.h"

// A shortcut is a freedesktop desktop entry, <name>.desktop, executable by its owner so
// desktops offer to start it. Pinning writes the same entry into the user's applications
// folder, where menus and docks pick it up, unless the game's package has installed an
// entry of that desktop-file id system-wide: the menu already shows the game then, and a
// per-user entry of the same id would replace the package's (icon and all) in the menu
// and stay behind when the package is removed.

namespace platform {

namespace {

// A value of type string: backslash and control characters escaped, and leading blanks
// written as \s, since readers drop the blanks after the "=".
std::string EscapeValue(const std::string& text)
{
    std::string out;
    size_t blanks = 0;
    while (blanks < text.size() && text[blanks] == ' ') {
        out += "\\s";
        ++blanks;
    }
    for (char c : text.substr(blanks)) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c; break;
        }
    }
    return out;
}

// The program as one quoted argument of Exec: inside the quotes ", `, $ and \ take a
// backslash, and % is doubled so it is not read as a field code.
std::string QuoteExec(const std::string& program)
{
    std::string out = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

std::string DesktopEntry(const std::string& name, const std::string& target, const std::string& workingFolder)
{
    std::string entry = "[Desktop Entry]\nType=Application\n";
    entry += "Name=" + EscapeValue(name) + "\n";
    entry += "Exec=" + EscapeValue(QuoteExec(target)) + "\n";
    if (!workingFolder.empty())
        entry += "Path=" + EscapeValue(workingFolder) + "\n";
    entry += "Terminal=false\n";
    return entry;
}

// Replaces folder/file with the content in one step: a sibling temporary file renamed
// over it, so a reader never sees half an entry.
bool WriteEntry(const std::string& folder, const std::string& file, const std::string& content)
{
    const std::string path = folder + "/" + file;
    std::string temp = folder + "/.launcher-entry-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0755) == 0;
    size_t done = 0;
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        ok = n > 0;
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

// Creates the folder and its missing parents, new ones readable by the user only.
bool MakeFolders(const std::string& folder)
{
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        struct stat st {};
        if (::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        if (::mkdir(part.c_str(), 0700) != 0)
            return false;
    }
    return true;
}

// The system's data folders: the absolute entries of $XDG_DATA_DIRS, or /usr/local/share
// and /usr/share when the variable is unset or empty.
std::vector<std::string> SystemDataFolders()
{
    const char* value = std::getenv("XDG_DATA_DIRS");
    if (!value || !*value)
        return {"/usr/local/share", "/usr/share"};
    std::vector<std::string> folders;
    const std::string list = value;
    for (size_t begin = 0; begin <= list.size();) {
        size_t end = list.find(':', begin);
        if (end == std::string::npos)
            end = list.size();
        if (end > begin && list[begin] == '/')
            folders.push_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
    return folders;
}

// Whether a menu entry with this file name (its desktop-file id) is installed system-wide.
bool InstalledSystemWide(const std::string& file)
{
    for (const std::string& folder : SystemDataFolders()) {
        struct stat st {};
        if (::stat((folder + "/applications/" + file).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return true;
    }
    return false;
}

} // namespace

bool CreateShortcut(const std::u16string& folder, const std::u16string& name, const std::u16string& target,
                    const std::u16string& workingFolder)
{
    const std::string entryName = ToUtf8(name);
    if (entryName.find('/') != std::string::npos)
        return false; // a file name cannot hold it
    const std::string file = entryName + ".desktop";
    const std::string entry = DesktopEntry(entryName, ToUtf8(target), ToUtf8(workingFolder));

    const bool saved = !folder.empty() && WriteEntry(ToUtf8(folder), file, entry);

    const std::u16string dataHome = GetDataHome();
    if (!dataHome.empty() && !InstalledSystemWide(file)) {
        const std::string applications = ToUtf8(dataHome) + "/applications";
        if (MakeFolders(applications))
            WriteEntry(applications, file, entry);
    }
    return saved;
}

} // namespace platform
