// SPDX-License-Identifier: Apache-2.0
// The settings file, which a person may edit: u16 length of the file, the
// file's bytes, then writes to make as UTF-16LE text, section, key and value
// apart by U+0001 (any UTF-16, unpaired surrogates included).
//
// What is read must write back unchanged: every listed key reads, and writing
// the value read gives the same value again, or the write is refused and the
// file stays as it was. A write of the input's own text reads back as given,
// and repeating it changes nothing; or it is refused and changes nothing.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/IniFile.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

constexpr int kMostSections = 8;
constexpr int kMostKeys = 16;
constexpr int kMostWrites = 4;
const QString kAbsent = QStringLiteral("\x01<absent>");

// In memory where there is a memory file system: every write is a durable
// replace of the file, which is slow on a disk.
QString IniPath() {
  static const auto folder =
      std::make_unique<QTemporaryDir>(QDir(QStringLiteral("/dev/shm")).exists()
                                          ? QStringLiteral("/dev/shm/nxfw-fuzz-XXXXXX")
                                          : QDir::tempPath() + QStringLiteral("/nxfw-fuzz-XXXXXX"));
  return QDir(folder->path()).filePath(QStringLiteral("NXFWLoader.ini"));
}

QByteArray FileBytes() {
  QFile file(IniPath());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void SetFileBytes(const QByteArray& bytes) {
  QFile file(IniPath());
  FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  FUZZ_CHECK(file.write(bytes) == bytes.size());
}

// The program's own sections, and whatever stands between brackets in the
// file: the names a person may have meant.
QStringList SectionsNamedIn(const QByteArray& file) {
  QStringList sections{QStringLiteral("COMMON"), QStringLiteral("FILES")};
  for (const QByteArray& line : file.split('\n')) {
    const qsizetype open = line.indexOf('[');
    const qsizetype close = line.lastIndexOf(']');
    if (open >= 0 && close > open && sections.size() < kMostSections) {
      sections.append(QString::fromUtf8(line.mid(open + 1, close - open - 1)));
    }
  }
  return sections;
}

void CheckWritingBackWhatWasRead(TIniFile& ini, const QStringList& sections) {
  for (const QString& section : sections) {
    const QStringList keys = ini.ReadSectionKeys(section);
    for (const QString& key : keys.mid(0, kMostKeys)) {
      const QString value = ini.ReadString(section, key, kAbsent);
      FUZZ_CHECK(value != kAbsent);  // a listed key can be read
      FUZZ_CHECK(ini.KeyExists(section, key));
      const QByteArray before = FileBytes();
      if (ini.WriteString(section, key, value)) {
        FUZZ_CHECK(ini.ReadString(section, key, kAbsent) == value);
        FUZZ_CHECK(ini.ReadSectionKeys(section) == keys);
      } else {
        FUZZ_CHECK(FileBytes() == before);
      }
    }
  }
}

void CheckWritingGivenText(TIniFile& ini, const QString& text) {
  const QStringList fields = text.split(QChar(1));
  for (qsizetype i = 0; i + 2 < fields.size() && i < 3 * kMostWrites; i += 3) {
    const QString& section = fields[i];
    const QString& key = fields[i + 1];
    const QString& value = fields[i + 2];
    const QByteArray before = FileBytes();
    if (!ini.WriteString(section, key, value)) {
      FUZZ_CHECK(FileBytes() == before);
      continue;
    }
    FUZZ_CHECK(ini.ReadString(section, key, kAbsent) == value);
    FUZZ_CHECK(ini.KeyExists(section, key));
    const QByteArray written = FileBytes();
    FUZZ_CHECK(ini.WriteString(section, key, value));
    FUZZ_CHECK(FileBytes() == written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  const auto fileBytes = input.Take(input.U16());
  const QByteArray file(reinterpret_cast<const char*>(fileBytes.data()),
                        static_cast<qsizetype>(fileBytes.size()));
  const auto rest = input.Rest();
  std::u16string units(rest.size() / 2, u'\0');
  std::memcpy(units.data(), rest.data(), units.size() * 2);
  const QString text = QString::fromStdU16String(units);
  SetFileBytes(file);
  TIniFile ini(IniPath());
  CheckWritingBackWhatWasRead(ini, SectionsNamedIn(file));
  CheckWritingGivenText(ini, text);
  return 0;
}
