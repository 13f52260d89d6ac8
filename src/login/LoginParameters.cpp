/*
 * Turns the page's JSON-like text into a six-field record, and that record into "name=value" text
 * joined by semicolons, by stripping punctuation, splitting twice and looking each key up in a
 * table.
 */
#include "login/LoginParameters.h"

#include <QStringList>

#include "app/Trace.h"
#include "util/SplitString.h"

LoginParameters ParseLoginParameters(const QString& text)
{
    QString flat = text;
    flat.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('"'));

    LoginParameters record;
    // Runs parallel to names: index i must mean the same field in both, so a new field goes into
    // both at the same position.
    QString LoginParameters::*const fields[] = {&LoginParameters::Platform,  &LoginParameters::Account,
                                                &LoginParameters::LoadFullPack, &LoginParameters::LoginTime,
                                                &LoginParameters::Sign,      &LoginParameters::Ext};
    const QLatin1String names[] = {QLatin1String("Platform"),  QLatin1String("Account"),
                                   QLatin1String("LoadFullPack"), QLatin1String("LoginTime"),
                                   QLatin1String("Sign"),      QLatin1String("Ext")};

    // {"Platform":"pc","Account":"a1"} is by now Platform:pc,Account:a1 and yields two pieces.
    for (const QString& member : SplitString(flat, QStringLiteral(","))) {
        const QStringList parts = SplitString(member, QStringLiteral(":"));
        // A piece without a colon has no value and is dropped without a trace.
        if (parts.size() < 2)
            continue;
        const QString& key = parts[0];
        bool known = false;
        for (size_t i = 0; i < std::size(names); ++i) {
            if (key == names[i]) {
                record.*fields[i] = parts[1];
                known = true;
                break;
            }
        }
        if (!known)
            TraceText(QStringLiteral("LoginParameters does not contain: ") + key);
    }
    return record;
}

QString FormatLoginRecord(const LoginParameters& record)
{
    // All six values go in at once, so a "%2" inside one is not replaced.
    return QStringLiteral("Platform=%1;Account=%2;LoadFullPack=%3;LoginTime=%4;Sign=%5;Ext=%6")
        .arg(record.Platform, record.Account, record.LoadFullPack, record.LoginTime, record.Sign, record.Ext);
}
