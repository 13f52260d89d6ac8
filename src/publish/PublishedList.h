#pragma once
// The published update list as a launcher meets it: fetched within the launcher's bounds,
// its signature checked with the key, and its save paths judged for a player who has never
// installed the game.

#include <QByteArray>
#include <QList>
#include <QString>

#include "update/UpdateList.h"

class AppDatas;
class Findings;
class HttpProbe;

// The list's bytes at listUrl (at most the launcher's 64 MiB), and with a key its signature
// (at most kMaxSignatureFileBytes) checked as a launcher that has accepted no list yet
// checks it. False, with the reason in findings, when a launcher would stop there.
bool FetchPublishedList(HttpProbe& probe, const QString& listUrl, const QByteArray& key, Findings& findings,
                        QByteArray& bytes);

// One finding per entry whose save path a new player's launcher cannot use: the client's
// expanded with no game installed, each resource's as it is once the client is in.
// newPlayer: the player's store (game.xml read, if at hand) with no install recorded. Each
// line names the entry's file. False when the list does not parse.
bool ReportNewPlayerSavePaths(const QByteArray& bytes, const AppDatas& newPlayer, Findings& findings);

// One finding per file whose listed MD5 has upper-case digits: a launcher receives it (the
// digest matches in either case) but never finds the installed copy current.
void ReportDigestsFetchedEveryStart(const QList<UpdateFile>& files, Findings& findings);

// Why a launcher could not use the chunk index the entry lists (fetched from
// base + file + ".chunks", at most the launcher's 64 MiB): missing, too long, not the listed
// one (SHA-256) or refused by the launcher's reader; empty when it is good or none is listed.
// Players then fetch the whole file.
QString ChunkIndexProblem(HttpProbe& probe, const QString& baseUrl, const UpdateFile& f);
// The same as a finding on the index's file, "<file>.chunks".
void AddChunkIndexFinding(const UpdateFile& f, const QString& problem, Findings& findings);
