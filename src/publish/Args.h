#pragma once
// Options of one command: "--name value" pairs (a name may repeat), "--flag" switches and
// the plain arguments, in order. Anything unknown is a usage error.

#include <QMap>
#include <QSet>
#include <QStringList>

struct Args {
    QMap<QString, QStringList> values; // option name (with its dashes) -> values in order
    QSet<QString> flags;
    QStringList plain;
    QString error; // empty when the arguments parsed

    QString Value(const QString& name) const { return values.value(name).value(0); }
    bool Has(const QString& name) const { return values.contains(name); }
};

// valued: options that take a value; switches: options that do not.
Args ParseArgs(const QStringList& args, const QStringList& valued, const QStringList& switches);
