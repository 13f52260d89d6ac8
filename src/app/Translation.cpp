#include "app/Translation.h"

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

namespace {

const QString kFolder = QStringLiteral(":/translations");
const QString kPrefix = QStringLiteral("launcher_");

// "en-US" and "en_us" alike: lower case, "_" between the parts.
QString Normal(const QString& name)
{
    return name.trimmed().toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
}

// The translation for one language name: the whole name, else its language part.
QString Match(const QString& name, const QStringList& available)
{
    const QString wanted = Normal(name);
    for (const QString& candidate : {wanted, wanted.section(QLatin1Char('_'), 0, 0)})
        for (const QString& language : available)
            if (!candidate.isEmpty() && Normal(language) == candidate)
                return language;
    return QString();
}

bool IsChinese(const QString& name)
{
    return Normal(name).section(QLatin1Char('_'), 0, 0) == QLatin1String("zh");
}

} // namespace

QString ChooseTranslation(const QString& language, const QStringList& uiLanguages,
                          const QStringList& available)
{
    if (Normal(language) != QLatin1String("auto"))
        return IsChinese(language) ? QString() : Match(language, available);
    // The first preferred language that is either the texts' own or one translated.
    for (const QString& preferred : uiLanguages) {
        if (IsChinese(preferred))
            return QString();
        const QString found = Match(preferred, available);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QStringList AvailableTranslations()
{
    QStringList languages;
    for (const QString& file : QDir(kFolder).entryList({kPrefix + QStringLiteral("*.qm")}, QDir::Files))
        languages << file.mid(kPrefix.size()).chopped(3);
    return languages;
}

QString UseLanguage(const QString& language)
{
    static std::unique_ptr<QTranslator> s_inUse;
    if (s_inUse) {
        QCoreApplication::removeTranslator(s_inUse.get());
        s_inUse.reset();
    }
    const QString chosen =
        ChooseTranslation(language, QLocale::system().uiLanguages(), AvailableTranslations());
    if (chosen.isEmpty())
        return chosen;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(kPrefix + chosen, kFolder) ||
        !QCoreApplication::installTranslator(translator.get()))
        return QString();
    s_inUse = std::move(translator);
    return chosen;
}
