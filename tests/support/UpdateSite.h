#pragma once
// What an update test needs: an isolated home, the operator server serving a folder, a data
// store with a game, and helpers to publish the update list and its files.

#include <cstdint>
#include <functional>
#include <memory>

#include <QList>
#include <QString>

#include "app/AppDatas.h"
#include "support/OperatorServer.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "update/UpdateList.h"

class UpdateSite {
public:
    UpdateSite();

    IsolatedEnv env;
    QString www; // the served folder
    std::unique_ptr<OperatorServer> server;
    AppDatas store;

    // Serves content at path (relative to the list's url) and gives its listed entry: saved
    // to savePath, with its real size and MD5.
    UpdateFile Publish(const QString& path, const QByteArray& content, const QString& savePath);
    // A resource file saved under the test's res/ folder.
    UpdateFile Resource(const QString& name, const QByteArray& content);
    // A resource of `size` bytes installed under res/ as a sparse file (read fast, hashed
    // for seconds when large), listed with a digest it does not have: a check of it is long.
    UpdateFile InstalledSparseResource(const QString& name, std::int64_t size);
    // A client package: a shell script standing in for a self-extractor, served at pkg/name
    // and saved into folder (relative to the test's root, ending in "/"). The script's
    // own lines come after one that writes the game executable beside itself.
    UpdateFile Package(const QString& name, const QByteArray& lines,
                       const QString& folder = QStringLiteral("Game/"));

    void WriteList(const UpdateFile& client, const QList<UpdateFile>& resources);
    // The registry says the client is installed as the list gives it.
    void MarkInstalled(const UpdateFile& client);

    struct Record {
        QString installPath, version, md5;
    };
    Record Recorded(); // what the registry holds now

    QString ListUrl() const { return server->Url(QStringLiteral("/")); }
};

QString Md5Of(const QByteArray& data);
