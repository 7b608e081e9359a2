// SPDX-License-Identifier: Apache-2.0
// The recorded updates as the History window's table shows them: the rows of
// the toolkit's SQL query model, with times in local time, the outcome in
// words and colour, and headers in the window's language.
#pragma once

#include <QSqlQueryModel>
#include <QString>

class THistoryRecordModel : public QSqlQueryModel {
 public:
  using QSqlQueryModel::QSqlQueryModel;

  // Whether the table shows the query's column `section`; the other columns
  // (ids, hashes, sector counts) are in the export only.
  bool Shown(int section) const;

  QVariant data(const QModelIndex& item, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  QString ColumnName(int section) const;
  // The stored value of `column` in `row`; invalid without such a column.
  QVariant RowValue(int row, const QString& column) const;
};
