// SPDX-License-Identifier: Apache-2.0
#include "history/MergedRows.h"

TMergedRows::TMergedRows(THistoryRows* server, THistoryRows* local) {
  Server.Rows = server;
  Local.Rows = local;
}

bool TMergedRows::Fill(THead& head) {
  if (!head.Held && !head.Ended) {
    if (head.Rows != nullptr && head.Rows->Next(head.Record)) {
      head.Held = true;
      head.Start = HistoryTimeText(head.Record.StartedAt);
    } else {
      head.Ended = true;
    }
  }
  return head.Held;
}

bool TMergedRows::Next(TUpdateRecord& record) {
  for (;;) {
    const bool server = Fill(Server);
    const bool local = Fill(Local);
    if (!server && !local) {
      return false;
    }
    // At the same start the server's records come first, so a station's own
    // copy of one of them is known by then.
    if (server && (!local || Server.Start <= Local.Start)) {
      if (Server.Start != ShownStart) {
        ShownStart = Server.Start;
        ShownIds.clear();
      }
      ShownIds.insert(Server.Record.Id);
      Server.Held = false;
      record = std::move(Server.Record);
      return true;
    }
    Local.Held = false;
    if (Local.Start == ShownStart && ShownIds.contains(Local.Record.Id)) {
      continue;
    }
    record = std::move(Local.Record);
    return true;
  }
}
