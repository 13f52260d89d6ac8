/*
 * Acts on the login click alone, turning its parameters into a record for the store.
 */
#include "login/LoginEvent.h"

#include "app/AppDatas.h"
#include "app/Trace.h"
#include "login/LoginParameters.h"

bool OnWebEvent(const QString& eventName, const QString& params, AppDatas& store,
                const std::function<void()>& startUpdate)
{
    TraceText(QStringLiteral("eventName: %1, params: %2").arg(eventName, params));
    if (eventName != QLatin1String("ClickLoginBtn"))
        return false;
    // Merged before startUpdate runs, so the update phase can already find the login values.
    store.MergeParams(FormatLoginRecord(ParseLoginParameters(params)));
    if (startUpdate)
        startUpdate();
    return true;
}
