#pragma once
// The signed-list step of an update, between the list's download and its reading. With a
// key in game.xml the list's signature is fetched beside it (<list address>.sig, into the
// same private folder) and, once both are there, the list is checked: signature, serial
// against the highest accepted ("ListSerial" of the install record's key), expiry. The
// serial of an accepted list is recorded; nothing is recorded for a refused one. Without
// a key the list goes on at once, as it always has. When game.xml names other addresses of
// the list, the signature is fetched once the list has come, from the place it came from
// (a mirror may hold another list, signed as such).

#include <optional>

#include <QDateTime>

#include "update/DownloadTask.h"
#include "update/ListCheck.h"

class AppDatas;

class ListTrust {
public:
    explicit ListTrust(AppDatas& store);

    bool Enabled() const { return !m_key.isEmpty(); }
    // Whether the signature is queued with the list (the list has one address) rather
    // than after it.
    bool SignatureWithList() const;
    // The signature's download, from where the list came (its first address until it has
    // come); queued once when Enabled.
    DownloadTask SignatureTask() const;
    DownloadTask QueueSignature();
    bool SignatureQueued() const { return m_signatureQueued; }
    bool IsSignature(const DownloadTask& task) const;

    // The list's download has finished well, from this address: true when the list may
    // now be checked (its signature has ended, or there is no key).
    bool ListArrived(const QString& from = {});
    // The signature's download has ended, done or failed. Whether the list is there is the
    // run's to know: it checks the list once both are.
    void SignatureEnded(bool done) { m_signatureDone = done; }

    // The check of the list's bytes as downloaded, traced; an accepted serial above the
    // recorded one is recorded. now: the current UTC time (a parameter for tests).
    ListVerdict Check(const QByteArray& list, const QDateTime& now = QDateTime::currentDateTimeUtc());

private:
    AppDatas& m_store;
    QByteArray m_key;
    QString m_listSource; // where the list came from; empty until then
    bool m_signatureQueued = false;
    std::optional<bool> m_signatureDone; // unset until its download ended
};
