#pragma once
// The login result the operator's page reports, taken apart by characters (no JSON
// reader), and the login record text that carries it into the parameter map.

#include <QString>

struct LoginParameters {
    QString Platform;
    QString Account;
    QString LoadFullPack; // "true" exactly asks for the full resource packs
    QString LoginTime;
    QString Sign;
    QString Ext;
};

// Removes every brace and double quote, splits at "," then each piece at ":", and sets
// the field whose name equals the first part (case-sensitive, untrimmed) to the second
// part; the last occurrence wins. Unknown keys are traced and ignored. Never fails.
LoginParameters ParseLoginParameters(const QString& text);

// "Platform=..;Account=..;LoadFullPack=..;LoginTime=..;Sign=..;Ext=..", values unescaped.
QString FormatLoginRecord(const LoginParameters& record);
