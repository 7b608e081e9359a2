// SPDX-License-Identifier: Apache-2.0
// A record's fields as the history's listings and exports name them: the
// CSV columns and the JSON keys, in their order. The names and the order are
// kept stable, so that spreadsheets and scripts that read them go on working.
#pragma once

#include <QJsonValue>
#include <array>
#include <functional>

#include "history/UpdateRecord.h"

// One field; a text, a number or a truth value.
struct THistoryField {
  const char* Name;
  std::function<QJsonValue(const TUpdateRecord&)> Value;
};

inline constexpr std::size_t HistoryFieldCount = 27;

const std::array<THistoryField, HistoryFieldCount>& HistoryFields();
