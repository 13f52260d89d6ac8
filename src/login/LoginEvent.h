#pragma once
// What the host window does with an event of the login page: only "ClickLoginBtn" has an
// effect. Its login result becomes the login record, merged into the parameter map, and
// the host then leaves the login phase through its StartUpdate.

#include <functional>

#include <QString>

class AppDatas;

// Returns true when the event was the login (and startUpdate has been called).
bool OnWebEvent(const QString& eventName, const QString& params, AppDatas& store,
                const std::function<void()>& startUpdate);
