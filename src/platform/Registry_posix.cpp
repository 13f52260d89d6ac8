/*
 * Keeps registry keys as small text files under the user's configuration folder. Opening a key
 * turns its backslash path into folders plus one .key file, and the object then holds only that
 * file's path, so nothing is cached between calls. Each query parses the file afresh; each set
 * parses it, changes one entry and writes the whole map out again. Names and data are stored as
 * hexadecimal, which keeps blanks and line breaks out of the line-based format.
 */
#include "platform/Registry.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Folders.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// Values of one key, by name. Names compare exactly (the Win32 registry folds case; the
// launcher always uses one spelling per name).
using ValueMap = std::map<std::u16string, RegValue>;

constexpr char kMagic[] = "launcher-registry-key 1";

std::string ToHex(const unsigned char* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Accepts only pairs of lowercase digits, as ToHex writes them: "7f" gives 7 * 16 + 15 = 127.
// After a failure out may hold the bytes decoded so far.
bool FromHex(const std::string& text, std::vector<unsigned char>& out)
{
    if (text.size() % 2)
        return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

// Splits each code unit low byte first whatever the machine's byte order, so u"A" becomes "4100".
std::string NameToHex(const std::u16string& name)
{
    std::vector<unsigned char> bytes;
    for (char16_t c : name) {
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    return ToHex(bytes.data(), bytes.size());
}

bool NameFromHex(const std::string& text, std::u16string& out)
{
    std::vector<unsigned char> bytes;
    if (text != "-" && !FromHex(text, bytes))
        return false;
    if (bytes.size() % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < bytes.size(); i += 2)
        out += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return true;
}

// One key component as a file name: '%', '/' and leading dots are percent-encoded so a key
// name can never climb out of the store or collide with another key.
std::string EncodeComponent(const std::u16string& component)
{
    std::string utf8 = fs::path(component).string();
    std::string out;
    // Stays true until the first character copied unchanged, so both dots of ".." are encoded,
    // giving "%2E%2E", while "a.b" keeps its dot.
    bool leading = true;
    for (unsigned char c : utf8) {
        if (c == '%' || c == '/' || c == 0 || (leading && c == '.')) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
            leading = false;
        }
    }
    return out;
}

// The store's root under the user's configuration folder; empty when the user has none
// (never a folder relative to the current one).
fs::path StoreRoot()
{
    const fs::path config(GetConfigHome());
    if (!config.is_absolute())
        return {};
    return config / "launcher-registry" / "HKEY_CURRENT_USER";
}

// False only when the file cannot be opened; a malformed line is skipped and the rest still load.
// When a name occurs twice, the later line wins.
bool ReadValues(const fs::path& file, ValueMap& values)
{
    values.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    if (!std::getline(in, line) || line != kMagic)
        return true; // unreadable content counts as a key without values
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        unsigned type = 0;
        std::string nameHex, dataHex;
        if (!(fields >> type >> nameHex))
            continue;
        fields >> dataHex; // empty data is written as nothing
        RegValue v;
        std::u16string name;
        // The range check comes before the cast below, so no number outside RegType becomes a
        // type.
        if (type > static_cast<unsigned>(RegType::Dword) || !NameFromHex(nameHex, name) ||
            !FromHex(dataHex == "-" ? std::string() : dataHex, v.data))
            continue;
        v.type = static_cast<RegType>(type);
        values[name] = std::move(v);
    }
    return true;
}

// A write may take only part of the text, so the loop goes on from what was accepted. An
// interrupted call is retried, and a zero result counts as failure rather than looping forever.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the whole key to a temporary file beside it, flushes it to disk and renames it
// over the old file, so a reader sees either the old or the new key, never a part.
bool WriteValues(const fs::path& file, const ValueMap& values)
{
    std::string text = std::string(kMagic) + "\n";
    for (const auto& [name, v] : values) {
        // A String named u"A" holding u"B" gives "1 4100 42000000". The dash keeps an empty name
        // from vanishing, which would make the reader take the data for the name.
        text += std::to_string(static_cast<unsigned>(v.type)) + " " +
                (name.empty() ? std::string("-") : NameToHex(name)) + " " +
                (v.data.empty() ? std::string("-") : ToHex(v.data.data(), v.data.size())) + "\n";
    }
    // The same folder means the same file system, which rename needs. The leading dot cannot clash
    // with a key's file, since EncodeComponent never leaves one.
    std::string tmpl = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    // The close stands first in the expression so that the descriptor is released even after a
    // failed step.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmpl.c_str(), file.c_str()) == 0) {
        // Flushing the folder makes the rename itself durable; the new key is already in place, so
        // a failure here is not reported.
        int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }
    ::unlink(tmpl.c_str());
    return false;
}

// Creates missing folders from the root down, open to their owner only. EEXIST is accepted because
// another process may create the folder between the check and mkdir; the last check rejects a
// plain file at the end of the path.
bool MakeFolders(const fs::path& folder)
{
    std::error_code ec;
    fs::path current;
    for (const auto& piece : folder) {
        current /= piece;
        if (fs::is_directory(current, ec))
            continue;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return fs::is_directory(folder, ec);
}

} // namespace

std::size_t MaxStringValueChars()
{
    return PATH_MAX - 1;
}

struct RegistryKey::Impl {
    fs::path file;
};

RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
RegistryKey::~RegistryKey() = default;

std::unique_ptr<RegistryKey> RegistryKey::Create(const std::u16string& path)
{
    try {
        fs::path folder = StoreRoot();
        if (folder.empty())
            return nullptr;
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find(u'\\', start);
            if (end == std::u16string::npos)
                end = path.size();
            if (end > start)
                parts.push_back(EncodeComponent(path.substr(start, end - start)));
            start = end + 1;
        }
        if (parts.empty())
            return nullptr;
        // All parts but the last become folders: Software\Foo is the file Foo.key in the folder
        // Software, beside any folder Foo that holds its subkeys.
        for (size_t i = 0; i + 1 < parts.size(); ++i)
            folder /= parts[i];
        if (!MakeFolders(folder))
            return nullptr;
        auto impl = std::make_unique<Impl>();
        impl->file = folder / (parts.back() + ".key");
        std::error_code ec;
        if (!fs::exists(impl->file, ec) && !WriteValues(impl->file, {}))
            return nullptr;
        return std::unique_ptr<RegistryKey>(new RegistryKey(std::move(impl)));
    } catch (const std::exception&) {
        return nullptr; // a name that cannot be turned into a file name
    }
}

// Leaves out untouched unless the value is found.
bool RegistryKey::Query(const std::u16string& name, RegValue& out) const
{
    ValueMap values;
    if (!ReadValues(m_impl->file, values))
        return false;
    auto it = values.find(name);
    if (it == values.end())
        return false;
    out = it->second;
    return true;
}

bool RegistryKey::Set(const std::u16string& name, const RegValue& value)
{
    ValueMap values;
    // The other values are read first because WriteValues replaces the whole file.
    ReadValues(m_impl->file, values);
    values[name] = value;
    return WriteValues(m_impl->file, values);
}

} // namespace platform
