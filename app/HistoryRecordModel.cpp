// SPDX-License-Identifier: Apache-2.0
#include "app/HistoryRecordModel.h"

#include <QColor>
#include <QSqlRecord>
#include <array>

#include "app/HistoryMessages.h"
#include "core/PrintableText.h"
#include "history/UpdateRecord.h"
#include "messages/Language.h"

namespace {

// Turns the rows of a history query into what the table shows. The code goes by column name, not
// by position, so the query may order its columns freely. ShownColumns decides both which columns
// are visible and which header each of them gets. data() rewrites the display text of some
// columns, colours the outcome and gives the message a tooltip, while the edit role, which the
// window sorts by, passes through as stored. RowValue lets one cell depend on another cell of its
// row.
struct TShownColumn {
  const char* Name;  // the history's column
  int Header;        // its catalogue message
};

// The order here sets nothing, as the table keeps the query's own. The array's size has to grow
// with each new entry.
constexpr std::array<TShownColumn, 9> ShownColumns{{
    {"started_at", msgHistoryStarted},
    {"station", msgHistoryStationColumn},
    {"library", msgHistoryLibrary},
    {"serial_text", msgHistorySerialColumn},
    {"firmware_before", msgHistoryBefore},
    {"image_version", msgHistoryWritten},
    {"result_code", msgHistoryResult},
    {"elapsed_ms", msgHistoryDuration},
    {"message", msgHistoryMessage},
}};

const TShownColumn* ShownColumn(const QString& name) {
  for (const TShownColumn& column : ShownColumns) {
    if (name == QLatin1String(column.Name)) {
      return &column;
    }
  }
  return nullptr;
}

QString Text(int message) {
  return QString::fromUtf8(MessageText(CurrentLanguage, message));
}

// The log's colours for the two ends of an update.
const QColor SucceededColour(0, 128, 0);
const QColor FailedColour(200, 0, 0);

}  // namespace

QString THistoryRecordModel::ColumnName(int section) const {
  return record().fieldName(section);
}

bool THistoryRecordModel::Shown(int section) const {
  return ShownColumn(ColumnName(section)) != nullptr;
}

QVariant THistoryRecordModel::data(const QModelIndex& item, int role) const {
  // The stored value is read whatever the role, because the outcome's colour depends on it as well
  // as its text.
  const QVariant value = QSqlQueryModel::data(item, Qt::DisplayRole);
  const QString column = ColumnName(item.column());
  if (column == QLatin1String("result_code")) {
    const bool succeeded = value.toLongLong() == 0;
    if (role == Qt::ForegroundRole) {
      return succeeded ? SucceededColour : FailedColour;
    }
    if (role == Qt::DisplayRole) {
      return succeeded ? Text(msgHistoryOk)
                       : QString::fromStdString(FormatMessage(msgHistoryErrorCode, value.toInt()));
    }
  }
  // Sorting asks for Qt::EditRole and leaves here with the stored value, so durations compare as
  // numbers and not as the texts made below.
  if (role != Qt::DisplayRole) {
    return role == Qt::ToolTipRole && column == QLatin1String("message")
               ? QVariant(PrintableText(value.toString()))
               : QSqlQueryModel::data(item, role);
  }
  if (column == QLatin1String("started_at") || column == QLatin1String("ended_at")) {
    // Stored in UTC; people read their own clock.
    const QDateTime time = HistoryTimeFromText(value.toString());
    // A text that does not parse as a time is shown as it stands instead of an empty cell.
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : PrintableText(value.toString());
  }
  if (column == QLatin1String("image_version")) {
    // The image's version is what the device holds only after a success; a
    // failed update wrote no firmware that could be named.
    const QVariant result = RowValue(item.row(), QStringLiteral("result_code"));
    // Without a result_code column the outcome is unknown, and the version stays empty as it does
    // after a failure.
    if (!result.isValid() || result.toLongLong() != 0) {
      return QString();
    }
  }
  if (column == QLatin1String("elapsed_ms")) {
    // Milliseconds become seconds with one decimal: 12345 shows as "12.3".
    return QString::number(static_cast<double>(value.toLongLong()) / 1000.0, 'f', 1);
  }
  // A database is outside input: nothing in a text may steer how it shows.
  return PrintableText(value.toString());
}

QVariant THistoryRecordModel::RowValue(int row, const QString& column) const {
  // Asks the base class and not this class's data(), which would answer with the words for the
  // outcome instead of its code.
  const int section = record().indexOf(column);
  return section < 0 ? QVariant() : QSqlQueryModel::data(index(row, section), Qt::DisplayRole);
}

QVariant THistoryRecordModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
    // A column outside ShownColumns keeps the base class's header.
    if (const TShownColumn* column = ShownColumn(ColumnName(section))) {
      return Text(column->Header);
    }
  }
  return QSqlQueryModel::headerData(section, orientation, role);
}
