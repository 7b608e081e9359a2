// SPDX-License-Identifier: Apache-2.0
// A station's copy of the approved images as someone else left it in its
// file, read back as the station reads it before it writes: whatever
// revoked_at holds, any text but the empty one revokes (the way a
// revocation made with plain SQL reads), and a revoked image is never
// written. The input:
//   u8 rows (% 6); per row: u8 the SHA-256's digit (% 16), u8 kind of
//   revoked_at (% 4: 0 empty, 1 a time as stored, 2 bytes as text, 3 a
//   blob), then for 2 and 3 u8 length and the bytes; u8 length and the
//   bytes of revoked_by.
// Rows the file refuses (a SHA-256 twice) are not there.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <cstdint>
#include <map>
#include <memory>

#include "StoredRows.h"
#include "history/HistoryDatabase.h"
#include "history/ImagePolicy.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

QCoreApplication* Application = nullptr;
std::unique_ptr<QTemporaryDir> Folder;
const QString Target = QStringLiteral("host=db.example dbname=h");

QString FilePath() {
  return Folder->filePath(QStringLiteral("history.sqlite"));
}

void RemoveFile() {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    QFile::remove(FilePath() + QLatin1String(suffix));
  }
}

QByteArray Bytes(TFuzzInput& input) {
  const auto bytes = input.Take(input.U8());
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Application = new QCoreApplication(*argc, *argv);
  const QString shm = QStringLiteral("/dev/shm");
  Folder = std::make_unique<QTemporaryDir>((QDir(shm).exists() ? shm : QDir::tempPath()) +
                                           QStringLiteral("/nxfw-approvals-XXXXXX"));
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
    FUZZ_CHECK(made->KeepApprovalCopy(Target, {}, QDateTime::currentDateTimeUtc(), error));
  }
  // By SHA-256: whether its stored row revokes it.
  std::map<QString, bool> revokes;
  {
    TSqliteFile file(FilePath());
    FUZZ_CHECK(file.IsOpen());
    const int rows = input.U8() % 6;
    for (int row = 0; row < rows; ++row) {
      const QString sha(64, QLatin1Char("0123456789abcdef"[input.U8() % 16]));
      const std::uint8_t kind = input.U8() % 4;
      QVariant revokedAt;
      if (kind == 0) {
        revokedAt = QString(QLatin1String(""));
      } else if (kind == 1) {
        revokedAt = QStringLiteral("2024-05-02T08:30:00.000Z");
      } else if (kind == 2) {
        revokedAt = QString::fromUtf8(Bytes(input));
      } else {
        revokedAt = Bytes(input);
      }
      const QString revokedBy = QString::fromUtf8(Bytes(input));
      QSqlQuery insert(file.Db());
      insert.prepare(QStringLiteral(
          "INSERT INTO image_approval (sha256, file_name, approved_at, approved_by, station, note,"
          " revoked_at, revoked_by) VALUES (?, 'fw.eraw', '2024-05-01T09:00:00.000Z', 'qa', 'qa',"
          " '', ?, ?)"));
      insert.addBindValue(sha);
      insert.addBindValue(revokedAt);
      insert.addBindValue(revokedBy);
      if (insert.exec()) {
        const bool empty = kind == 0 || (kind >= 2 && revokedAt.toByteArray().isEmpty());
        revokes[sha] = !empty;
      }
    }
  }

  const auto history =
      THistoryDatabase::OpenFile(FilePath(), THistoryDatabase::TAccess::ReadOnly, error);
  FUZZ_CHECK(history != nullptr);
  TApprovalKnowledge knowledge;
  FUZZ_CHECK(history->ApprovalCopy(Target, knowledge.Approvals, knowledge.FetchedAt, error));
  FUZZ_CHECK(knowledge.FetchedAt.isValid());
  FUZZ_CHECK(knowledge.Approvals.size() == revokes.size());
  knowledge.From = TApprovalKnowledge::TFrom::LocalCopy;
  knowledge.ServerNamed = true;
  TImagePolicy policy;
  policy.RequireApproved = true;
  for (const auto& [sha, revoked] : revokes) {
    const TImageApproval* approval = FindApproval(knowledge.Approvals, sha);
    FUZZ_CHECK(approval != nullptr);
    FUZZ_CHECK(approval->Revoked() == revoked);
    const TImageVerdict verdict = DecideImage(policy, knowledge, "fw.eraw", sha.toStdString());
    FUZZ_CHECK(verdict.Allowed == !revoked);
    FUZZ_CHECK(verdict.Approved == !revoked);
  }
  return 0;
}
