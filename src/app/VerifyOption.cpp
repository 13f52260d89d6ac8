#include "app/VerifyOption.h"

bool AsksToVerify(const QStringList& arguments) { return arguments.contains(QStringLiteral("--verify")); }
