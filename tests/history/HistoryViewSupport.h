// SPDX-License-Identifier: Apache-2.0
// What the History window's tests share: known records written through the
// history's own writer thread, and the window made for a station's file.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "app/HistoryWindow.h"
#include "history/HistoryOptions.h"
#include "history/UpdateRecord.h"

// Commits the records to the history file `file` through the program's own
// history (its writer thread); false when they were not all stored in time.
bool WriteThroughHistory(const QString& file, const std::vector<TUpdateRecord>& records);

// A record of `serial` started at `utc` ("yyyy-MM-ddTHH:mm"), on `station`.
TUpdateRecord RecordAt(const QString& serial, const char* utc, int resultCode,
                       const QString& station);

// The bench's known records over four local days (the tests run at UTC+5):
// two stations, five devices, succeeded and failed, and texts that a
// spreadsheet would take for formulas.
std::vector<TUpdateRecord> BenchRecords();

// The record ids the window's table shows, top to bottom.
QStringList ShownIds(const THistoryWindow& window);
// The ids of `records` at the given places.
QStringList IdsOf(const std::vector<TUpdateRecord>& records, const std::vector<int>& places);

// The window's options for a history file and, optionally, a server.
THistoryOptions ViewOptions(const QString& file, const QString& server = {});
