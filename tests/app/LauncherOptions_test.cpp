// The launcher's command line: its own options read, everything else passed over.
#include <gtest/gtest.h>

#include "app/LauncherOptions.h"

// All five results are compared in every row, so an option that was not given must also keep its
// default.
TEST(LauncherOptions, ReadsItsOwnOptionsAndPassesOverEverythingElse)
{
    // A value may follow as the next argument or after "=": "--max-rate=800k" gives 819200. Help
    // does not end the reading, since the rate after it still counts. A bare "--" does end it,
    // which is why "nonsense" behind it raises no error.
    struct Case {
        QStringList args;
        bool help, version, verify;
        qint64 maxRate;
    } cases[] = {
        {{}, false, false, false, 0},
        // Texts an earlier launcher or the toolkit gave meaning to, and arbitrary text.
        {{"a=1,b=2,c=3", "--anything", "%x%", "-stylesheet", "s.qss", "-reverse", "-platform", "x"},
         false,
         false,
         false,
         0},
        {{"--verify"}, false, false, true, 0},
        {{"--max-rate", "5M"}, false, false, false, 5 * 1024 * 1024},
        {{"--max-rate=800k", "--verify", "x=1"}, false, false, true, 800 * 1024},
        {{"--max-rate", "1", "--max-rate", "2k"}, false, false, false, 2048}, // the last one counts
        {{"-h"}, true, false, false, 0},
        {{"--help", "--max-rate", "1M"}, true, false, false, 1024 * 1024},
        {{"--version"}, false, true, false, 0},
        // Not ours: other spellings, and whatever follows "--".
        {{"-help", "-version", "--Verify", "-verify", "--max-rate5M"}, false, false, false, 0},
        {{"--", "--help", "--max-rate", "nonsense"}, false, false, false, 0},
    };
    for (const Case& c : cases) {
        const std::string what = c.args.join(' ').toStdString();
        const LauncherOptions o = LauncherOptions::Parse(c.args);
        // Unknown arguments are not errors: the text stays empty for them too.
        EXPECT_EQ(o.m_strError.toStdString(), "") << what;
        EXPECT_EQ(o.m_bHelp, c.help) << what;
        EXPECT_EQ(o.m_bVersion, c.version) << what;
        EXPECT_EQ(o.m_bVerify, c.verify) << what;
        EXPECT_EQ(o.m_nMaxRate, c.maxRate) << what;
    }
}

// Errors come back as text in the result. An empty value after "=" differs from a missing one:
// "--max-rate=" is judged as "" and does not take the next argument, while a bare "--max-rate"
// does, and complains of a missing rate only when nothing follows.
TEST(LauncherOptions, OurOptionsInAWrongFormAreUsageErrors)
{
    struct Case {
        QStringList args;
        const char* error;
    } cases[] = {
        {{"--max-rate"}, "--max-rate needs a RATE, e.g. 800k or 5M"},
        {{"--max-rate", "fast"},
         "--max-rate: \"fast\" is not a rate in bytes per second, e.g. 800000, 800k or 5M"},
        {{"--max-rate=", "--verify"},
         "--max-rate: \"\" is not a rate in bytes per second, e.g. 800000, 800k or 5M"},
        // The next argument is the value, even when it looks like an option.
        {{"--max-rate", "--verify"},
         "--max-rate: \"--verify\" is not a rate in bytes per second, e.g. 800000, 800k or 5M"},
        {{"--verify=yes"}, "--verify takes no value"},
        {{"--help=1"}, "--help takes no value"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LauncherOptions::Parse(c.args).m_strError.toStdString(), c.error)
            << c.args.join(' ').toStdString();
}

TEST(LauncherOptions, Rates)
{
    // No value means that the text is not a rate. The suffixes multiply by 1024 or 1024 * 1024, so
    // 1.5M is 1572864, while 0.0001k is about 0.1 byte and is refused like 0. A point needs digits
    // on both sides, and blanks are not trimmed here. The largest rate is 2^61 - 1, which a double
    // would round up to 2^61, so whole numbers have to be parsed as integers to come back exact.
    struct Case {
        const char* text;
        std::optional<qint64> rate;
    } cases[] = {
        {"1", 1},
        {"800000", 800000},
        {"800k", 819200},
        {"800K", 819200},
        {"5M", 5242880},
        {"5m", 5242880},
        {"1.5M", 1572864},
        {"0.5k", 512},
        {"0.0001k", std::nullopt}, // less than a byte a second
        {"0", std::nullopt},
        {"0k", std::nullopt},
        {"-5M", std::nullopt},
        {"+5", std::nullopt},
        {"5MB", std::nullopt},
        {"5 M", std::nullopt},
        {" 5", std::nullopt},
        {"5G", std::nullopt},
        {"1e6", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {".5k", std::nullopt},
        {"5.", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999999999999999999", std::nullopt},   // would overflow
        {"2305843009213693951", 2305843009213693951LL}, // the most taken
        {"99999999999999M", std::nullopt},
        {"٥", std::nullopt}, // a digit of another script
    };
    // Decoded as UTF-8 so that the last row arrives as one non-ASCII digit and not as two stray
    // bytes.
    for (const Case& c : cases)
        EXPECT_EQ(LauncherOptions::ParseRate(QString::fromUtf8(c.text)), c.rate) << c.text;
}
