#pragma once
// A test with a folder of its own, removed afterwards, into which the per-user places the
// layer uses are pointed while it runs.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& Root() const { return m_root; }
    // A path below Root() as native text; `relative` is UTF-8 with "/" between folders.
    std::u16string Path(const std::string& relative) const;
    // Writes a file below Root(), creating its folders; returns its path.
    std::u16string WriteFile(const std::string& relative, const std::string& content) const;
    // A name no other test, here or in a test program running beside this one, uses.
    std::u16string UniqueName(const std::u16string& prefix) const;

private:
    std::filesystem::path m_root;
    std::vector<std::pair<std::u16string, std::optional<std::u16string>>> m_saved;
};

std::string ReadFileBytes(const std::u16string& path);
std::string Utf8(const std::u16string& text);
