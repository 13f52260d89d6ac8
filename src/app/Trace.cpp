#include "app/Trace.h"

void InitTrace(const QString&) {}
void TraceText(const QString&) {}
