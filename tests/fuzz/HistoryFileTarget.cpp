// SPDX-License-Identifier: Apache-2.0
// A history file someone else wrote, read back as `nxfwflash history` reads
// it: rows at this program's schema whose every column holds what the input
// says, whatever its declared type (nothing, a number of any size, a real,
// a text of any bytes, valid UTF-8 or not, or a blob). The input:
//   u8 rows (% 6); per row, per column after the sequence number: u8 kind
//   (% 6: 0 nothing, 1 a u64, 2 a real from a u64, 3 a text, 4 a blob, 5
//   bytes stored as text), then for 3 to 5 u8 length and the bytes;
//   then a library and a serial to look up, apart by zero bytes.
// Rows the file refuses (a column that may not be empty, an id twice) are
// not there. What is there lists completely, in every form, each record on
// a line of its own and nothing a terminal would take for a command.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVariant>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "StoredRows.h"
#include "cli/HistoryOutput.h"
#include "history/HistoryDatabase.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/ShownToPeople.h"

namespace {

// Lives as long as the process: Qt's own globals go before static objects.
QCoreApplication* Application = nullptr;
std::unique_ptr<QTemporaryDir> Folder;
QStringList Columns;

QString FilePath() {
  return Folder->filePath(QStringLiteral("history.sqlite"));
}

void RemoveFile() {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    QFile::remove(FilePath() + QLatin1String(suffix));
  }
}

// One row's values and the SQL that stores them.
bool InsertRow(QSqlDatabase& db, TFuzzInput& input) {
  QStringList places;
  QVariantList values;
  for (int column = 0; column < Columns.size(); ++column) {
    const std::uint8_t kind = input.U8() % 6;
    QString place = QStringLiteral("?");
    if (kind == 0) {
      values << QVariant();
    } else if (kind == 1) {
      values << static_cast<qlonglong>(static_cast<std::uint64_t>(input.U32()) << 32 | input.U32());
    } else if (kind == 2) {
      const std::uint64_t bits = static_cast<std::uint64_t>(input.U32()) << 32 | input.U32();
      double real = 0;
      std::memcpy(&real, &bits, sizeof real);
      values << real;
    } else {
      const auto bytes = input.Take(input.U8());
      const QByteArray raw(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<qsizetype>(bytes.size()));
      if (kind == 3) {
        values << QString::fromUtf8(raw);
      } else {
        values << raw;
        if (kind == 5) {
          place = QStringLiteral("CAST(? AS TEXT)");
        }
      }
    }
    places << place;
  }
  QSqlQuery query(db);
  query.prepare(QStringLiteral("INSERT INTO update_history (%1) VALUES (%2)")
                    .arg(Columns.join(QLatin1Char(',')), places.join(QLatin1Char(','))));
  for (const QVariant& value : values) {
    query.addBindValue(value);
  }
  return query.exec();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Application = new QCoreApplication(*argc, *argv);
  // In memory where the system has it: the file is made anew for every input.
  const QString shm = QStringLiteral("/dev/shm");
  Folder = std::make_unique<QTemporaryDir>((QDir(shm).exists() ? shm : QDir::tempPath()) +
                                           QStringLiteral("/nxfw-history-XXXXXX"));
  QString error;
  {
    const auto made =
        THistoryDatabase::OpenFile(FilePath(), THistoryDatabase::TAccess::ReadWrite, error);
    FUZZ_CHECK(made != nullptr);
  }
  TSqliteFile file(FilePath());
  QSqlQuery columns(file.Db());
  FUZZ_CHECK(columns.exec(QStringLiteral("PRAGMA table_info(update_history)")));
  while (columns.next()) {
    if (columns.value(1).toString() != QLatin1String("seq")) {
      Columns << columns.value(1).toString();
    }
  }
  FUZZ_CHECK(!Columns.isEmpty());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  RemoveFile();
  QString error;
  {
    const auto made =
        THistoryDatabase::OpenFile(FilePath(), THistoryDatabase::TAccess::ReadWrite, error);
    FUZZ_CHECK(made != nullptr);
  }
  std::size_t stored = 0;
  {
    TSqliteFile file(FilePath());
    FUZZ_CHECK(file.IsOpen());
    const int rows = input.U8() % 6;
    for (int row = 0; row < rows; ++row) {
      stored += InsertRow(file.Db(), input) ? 1 : 0;
    }
  }
  const QString library = QString::fromStdString(input.Until(0));
  const QString serial = QString::fromStdString(input.Until(0));

  const auto history =
      THistoryDatabase::OpenFile(FilePath(), THistoryDatabase::TAccess::ReadOnly, error);
  FUZZ_CHECK(history != nullptr);
  std::vector<TUpdateRecord> records;
  FUZZ_CHECK(history->Select(THistoryFilter{}, records, error));
  FUZZ_CHECK(records.size() == stored);
  std::optional<TUpdateRecord> last;
  FUZZ_CHECK(history->LastOf(QStringList{library}, serial, last, error));
  if (last) {
    FUZZ_CHECK(last->Library == library && last->SerialText == serial);
  }

  for (const THistoryStyle style :
       {THistoryStyle::Table, THistoryStyle::Csv, THistoryStyle::Json}) {
    QString out;
    {
      QTextStream stream(&out);
      WriteHistory(records, style, stream);
    }
    const qsizetype n = static_cast<qsizetype>(records.size());
    if (style == THistoryStyle::Json) {
      const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      FUZZ_CHECK(lines.size() == n);
      for (const QString& line : lines) {
        FUZZ_CHECK(QJsonDocument::fromJson(line.toUtf8()).isObject());
      }
      continue;
    }
    FUZZ_CHECK(ShownToPeople(out, U"\r\n"));
    FUZZ_CHECK(out.count(QLatin1Char('\n')) == (style == THistoryStyle::Table ? n + 2 : n + 1));
  }
  return 0;
}
