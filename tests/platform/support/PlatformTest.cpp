/*
 * Gives each test a temporary folder and points the per-user places into it. SetUp saves the old
 * values of the variables before changing them, and TearDown puts them back before it removes the
 * folder. One process-wide counter feeds both the folder names and UniqueName, so the two never
 * share a number.
 */
#include "support/PlatformTest.h"

#include <atomic>
#include <fstream>
#include <iterator>

#include "platform/Folders.h"
#include "platform/Utf.h"
#include "support/TestSystem.h"

namespace fs = std::filesystem;

namespace {
std::atomic<int> g_counter{0};
}

void PlatformTest::SetUp()
{
    // Process id and counter together keep apart programs running side by side and tests within
    // one, as in platform-test-4711-3.
    const std::string name = std::string("platform-test-") + std::to_string(testsys::OwnProcessId()) + "-" +
                             std::to_string(++g_counter);
    m_root = fs::temp_directory_path() / name;
    fs::remove_all(m_root);
    fs::create_directories(m_root);
    for (const auto& variable : testsys::UserPlaceVariables())
        m_saved.emplace_back(variable, platform::GetEnv(variable));
    testsys::PointUserPlacesAt(m_root);
}

void PlatformTest::TearDown()
{
    for (const auto& [name, value] : m_saved) {
        // A variable that was unset before is unset again, not left as an empty text.
        if (value)
            testsys::SetEnv(name, *value);
        else
            testsys::UnsetEnv(name);
    }
    // With an error code, a file that cannot be removed does not throw out of TearDown.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

std::u16string PlatformTest::Path(const std::string& relative) const
{
    return (m_root / fs::path(platform::FromUtf8(relative))).make_preferred().u16string();
}

std::u16string PlatformTest::WriteFile(const std::string& relative, const std::string& content) const
{
    const fs::path path = fs::path(Path(relative));
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.u16string();
}

std::u16string PlatformTest::UniqueName(const std::u16string& prefix) const
{
    return prefix +
           platform::FromUtf8(std::to_string(testsys::OwnProcessId()) + "-" + std::to_string(++g_counter));
}

std::string ReadFileBytes(const std::u16string& path)
{
    std::ifstream in(fs::path(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Utf8(const std::u16string& text) { return platform::ToUtf8(text); }
