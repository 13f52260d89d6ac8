#pragma once
// The install drive: the fixed drive, other than the system drive, with the most bytes
// available to the user.

#include <vector>

#include <QString>

#include "platform/Machine.h"

// The choice itself, over the drive facts in platform order: fixed drives other than the
// system root with a known, strictly larger free space win; ties keep the earlier drive;
// with no candidate, the system root.
QString ChooseMaxUsablePartition(const std::vector<platform::DriveFacts>& drives, const QString& systemRoot);

// Sets partition to the chosen drive's root text on this machine.
void GetMaxUsablePartition(QString& partition);
