// SPDX-License-Identifier: Apache-2.0
// A shared server's records and this station's own read together, as one
// listing in start order with each record once (by its id): a record that
// has reached the server is shown as the server has it. Both listings are
// read as they go, never held: of the server's records only the ids of those
// that started at the very time last shown are kept.
#pragma once

#include <QSet>
#include <QString>

#include "history/HistoryDatabase.h"

class TMergedRows {
 public:
  // Either may be null (not read); both listed oldest first.
  TMergedRows(THistoryRows* server, THistoryRows* local);

  // The next record of the two; false when both have ended.
  bool Next(TUpdateRecord& record);

 private:
  struct THead {
    THistoryRows* Rows = nullptr;
    bool Held = false;
    bool Ended = false;
    TUpdateRecord Record;
    QString Start;  // the record's start as stored, which sorts as times do
  };
  static bool Fill(THead& head);

  THead Server;
  THead Local;
  QString ShownStart;      // the start of the server's record shown last
  QSet<QString> ShownIds;  // the server's records shown with that start
};
