/*
 * Checks the gate that holds an update list back until its signature download has ended, then
 * judges the list's bytes. The tests drive ListTrust through the two arrivals in either order and
 * then call Check. Accepted serials are kept in the store, so several ListTrust objects over one
 * store act as successive runs.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include "app/AppDatas.h"
#include "support/TestEnv.h"
#include "update/ListTrust.h"
#include "util/Ed25519Key.h"

namespace {

// Only the serial varies, so two calls with the same number give identical bytes and a signature
// made over one fits the other.
QByteArray List(int serial)
{
    return QStringLiteral(R"(<root><config url="http://h/" ver="1" addtionalParams="" serial="%1"/>)"
                          R"(<client><res file="c" size="1" md5="m" savePath="/x/"/></client></root>)")
        .arg(serial)
        .toUtf8();
}

class ListTrustTest : public ::testing::Test {
protected:
    ListTrustTest()
    {
        store.SetGameID(QStringLiteral("g"));
        store.SetGameUpdateUrl(QStringLiteral("http://127.0.0.1:9/game/list.xml"));
    }
    // The signature as its download leaves it.
    void Downloaded(const QByteArray& signature) { WriteAt(store.GetUpdateListTempPath() + ".sig", signature); }
    static void WriteAt(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Members are built in this order: the isolated environment is in place before the store and
    // outlives it.
    IsolatedEnv env;
    AppDatas store;
    Ed25519Key key = *Ed25519Key::Generate();
};

} // namespace

TEST_F(ListTrustTest, WithoutAKeyTheListGoesOnAtOnce)
{
    ListTrust trust(store);
    EXPECT_FALSE(trust.Enabled());
    EXPECT_TRUE(trust.ListArrived());
    EXPECT_EQ(trust.Check(List(5)).reason, ListVerdict::Unsigned);
    EXPECT_EQ(store.ReadListSerial(), 0u);
}

TEST_F(ListTrustTest, WaitsForBothThenChecksAndRecordsOnlyWhatItAccepts)
{
    store.SetUpdatePublicKey(key.PublicKey());
    ListTrust trust(store);
    ASSERT_TRUE(trust.Enabled());
    const DownloadTask sig = trust.QueueSignature();
    EXPECT_EQ(sig.url, "http://127.0.0.1:9/game/list.xml.sig");
    EXPECT_EQ(sig.savePath, store.GetUpdateListTempPath() + ".sig");
    EXPECT_EQ(sig.kind, JOB_UPDATE_LIST);
    EXPECT_TRUE(trust.IsSignature(sig));
    EXPECT_FALSE(trust.IsSignature({store.GetGameUpdateUrl(), store.GetUpdateListTempPath(), 0, JOB_UPDATE_LIST}));

    EXPECT_FALSE(trust.ListArrived()) << "its signature is still on its way";
    trust.SignatureEnded(true);
    // Written after SignatureEnded(true), so this passes only if the signature file is read no
    // earlier than Check.
    Downloaded(key.Sign(List(5)));
    EXPECT_EQ(trust.Check(List(5)).reason, ListVerdict::Accepted);
    EXPECT_EQ(store.ReadListSerial(), 5u);

    // A later run: signature first, then the list; an older list is refused, nothing recorded.
    ListTrust next(store);
    next.SignatureEnded(true);
    EXPECT_TRUE(next.ListArrived());
    // The signature is good for this list, so the refusal rests on the serial alone: 3 is below
    // the recorded 5.
    Downloaded(key.Sign(List(3)));
    EXPECT_EQ(next.Check(List(3)).reason, ListVerdict::OlderSerial);
    EXPECT_EQ(store.ReadListSerial(), 5u);

    // A signature whose download failed counts as none, whatever file an earlier run left.
    ListTrust failed(store);
    failed.SignatureEnded(false);
    EXPECT_TRUE(failed.ListArrived());
    // Serial 6 is newer and the signature file fits, which leaves the failed download as the only
    // ground for refusal.
    Downloaded(key.Sign(List(6)));
    EXPECT_EQ(failed.Check(List(6)).reason, ListVerdict::NoSignature);
    EXPECT_EQ(store.ReadListSerial(), 5u);
}
