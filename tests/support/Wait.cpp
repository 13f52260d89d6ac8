/*
 * Both waits hand over to Qt Test, which processes events meanwhile.
 */
#include "support/Wait.h"

#include <QtCore/qtestsupport_core.h>

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) { return QTest::qWaitFor(pred, timeoutMs); }

void Spin(int ms) { QTest::qWait(ms); }
