#pragma once
// The player's language. The launcher's own texts are written in Chinese; game.xml's
// Language picks instead a translation built into the program: "zh_CN" (the default) keeps
// the Chinese texts, a language such as "en" takes its translation, and "auto" follows the
// player's preferred languages where a translation exists.

#include <QString>
#include <QStringList>

// The translation to use, one of available (such as "en"), or empty for the Chinese texts.
// uiLanguages: the player's preferred languages, best first ("en-US", "de"), for "auto".
QString ChooseTranslation(const QString& language, const QStringList& uiLanguages,
                          const QStringList& available);

// The languages translations are built in for.
QStringList AvailableTranslations();

// Puts the translation that language asks for in place for the whole program (replacing
// one put there before) and gives the one chosen; empty: the Chinese texts.
QString UseLanguage(const QString& language);
