// The record of an update whose write thread has ended, made on the main
// thread from the thread's results and the device's entry.
#pragma once

#include <QString>

#include "history/UpdateRecord.h"

class TDevEntry;
class TWriteThread;

// `deviceMissing`: the device was seen gone while it was written (the
// registry's Missing mark). The message is the one the user was shown, in
// CurrentLanguage.
TUpdateRecord MakeUpdateRecord(const TDevEntry& entry, const TWriteThread& thread,
                               bool deviceMissing, const QString& station);
