// SPDX-License-Identifier: Apache-2.0
#include "core/SelfCheck.h"

#include <QCryptographicHash>
#include <QFile>

#include <elf.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

// The seal's place in every program that links this unit: magic, then a
// digest still to be written. The empty flags keep it out of memory, and so
// out of what it guards.
__asm__(
    ".pushsection .nxfw_seal,\"\",%progbits\n"
    ".ascii \"NXFWSEAL\"\n"
    ".zero 32\n"
    ".popsection\n");

namespace {

// Segments are hashed in pieces of this size, so memory use does not grow with the program.
constexpr qint64 ChunkSize = 64 * 1024;
// More program headers or sections than any real program has: a file that
// claims more is not read further.
constexpr unsigned MaxTableEntries = 4096;
constexpr qint64 MaxSectionNamesSize = 1024 * 1024;

QByteArray MagicBytes() {
  return QByteArray(SealMagic.data(), static_cast<qsizetype>(SealMagic.size()));
}

struct TRange {
  qint64 Offset = 0;
  qint64 Size = 0;
};

// What the seal covers and where it lies, read from the file's own tables.
struct TSealLayout {
  QByteArray Header;           // the ELF header with its section-table fields zeroed
  std::vector<TRange> Masked;  // those fields in the file
  QByteArray ProgramHeaders;
  // File ranges of the PT_LOAD segments that have bytes in the file, in program-header order;
  // Digest() hashes them in this order, so changing it changes every seal.
  std::vector<TRange> Loaded;
  TRange Seal;
};

// Exactly `size` bytes or nothing: a short read counts as a failure. The size is compared with
// what is left after `offset`, because adding the two could overflow on values taken from a
// malformed file.
std::optional<QByteArray> ReadAt(QFile& file, qint64 offset, qint64 size) {
  if (offset < 0 || size < 0 || offset > file.size() || size > file.size() - offset ||
      !file.seek(offset)) {
    return std::nullopt;
  }
  QByteArray bytes = file.read(size);
  if (bytes.size() != size) {
    return std::nullopt;
  }
  return bytes;
}

// Copies the bytes out, since a table entry may lie at an address not aligned for T. There is no
// bounds check: the caller must know that `bytes` holds a whole T from `at` on.
template <class T>
T Load(const QByteArray& bytes, qsizetype at = 0) {
  T value;
  std::memcpy(&value, bytes.constData() + at, sizeof value);
  return value;
}

void Zero(QByteArray& bytes, qsizetype at, qsizetype size) {
  std::memset(bytes.data() + at, 0, static_cast<std::size_t>(size));
}

// One body serves both ELF classes, which differ only in the structures passed in. It collects
// what Digest() hashes, then looks up the seal section by name; a table that does not fit the
// file, or a seal of the wrong kind, gives nothing.
template <class Ehdr, class Phdr, class Shdr>
std::optional<TSealLayout> ReadLayout(QFile& file) {
  const std::optional<QByteArray> headerBytes = ReadAt(file, 0, sizeof(Ehdr));
  if (!headerBytes) {
    return std::nullopt;
  }
  const auto header = Load<Ehdr>(*headerBytes);
  // The tables are indexed below in steps of sizeof(Phdr) and sizeof(Shdr), so the file's entry
  // sizes must equal these. A name-table index below e_shnum keeps its Load() inside the section
  // table.
  if (header.e_phentsize != sizeof(Phdr) || header.e_shentsize != sizeof(Shdr) ||
      header.e_phnum == 0 || header.e_phnum > MaxTableEntries || header.e_shnum == 0 ||
      header.e_shnum > MaxTableEntries || header.e_shstrndx >= header.e_shnum) {
    return std::nullopt;
  }
  TSealLayout layout;
  layout.Header = *headerBytes;
  // Stripping moves the section table and changes its length, so these fields must not count in
  // the digest. Only the copy is zeroed; `header` keeps the real values for the reads below.
  for (const TRange field : {TRange{offsetof(Ehdr, e_shoff), sizeof header.e_shoff},
                             TRange{offsetof(Ehdr, e_shnum), sizeof header.e_shnum},
                             TRange{offsetof(Ehdr, e_shstrndx), sizeof header.e_shstrndx}}) {
    Zero(layout.Header, field.Offset, field.Size);
    layout.Masked.push_back(field);
  }

  // An offset too large for qint64 turns negative in the cast, and ReadAt() refuses it.
  const std::optional<QByteArray> programHeaders =
      ReadAt(file, static_cast<qint64>(header.e_phoff), qint64{header.e_phnum} * sizeof(Phdr));
  const std::optional<QByteArray> sections =
      ReadAt(file, static_cast<qint64>(header.e_shoff), qint64{header.e_shnum} * sizeof(Shdr));
  if (!programHeaders || !sections) {
    return std::nullopt;
  }
  layout.ProgramHeaders = *programHeaders;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const auto segment = Load<Phdr>(*programHeaders, static_cast<qsizetype>(i * sizeof(Phdr)));
    // A segment with no bytes in the file, such as one of zero-initialised data only, adds nothing
    // to hash here; its program header is still covered.
    if (segment.p_type != PT_LOAD || segment.p_filesz == 0) {
      continue;
    }
    const TRange range{static_cast<qint64>(segment.p_offset),
                       static_cast<qint64>(segment.p_filesz)};
    // Checked before the range is stored, so that the sums of offset and size in the overlap test
    // below cannot overflow for a loaded range.
    if (range.Offset < 0 || range.Size < 0 || range.Offset > file.size() ||
        range.Size > file.size() - range.Offset) {
      return std::nullopt;
    }
    layout.Loaded.push_back(range);
  }

  const auto names =
      Load<Shdr>(*sections, static_cast<qsizetype>(header.e_shstrndx * sizeof(Shdr)));
  if (names.sh_size > MaxSectionNamesSize) {
    return std::nullopt;
  }
  const std::optional<QByteArray> nameTable =
      ReadAt(file, static_cast<qint64>(names.sh_offset), static_cast<qint64>(names.sh_size));
  if (!nameTable) {
    return std::nullopt;
  }
  // The closing zero is compared too, so a section whose name merely begins with the wanted one
  // does not match. Near the table's end mid() returns fewer bytes, which do not match either.
  const QByteArray wanted = QByteArray(SealSectionName) + '\0';
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    const auto section = Load<Shdr>(*sections, static_cast<qsizetype>(i * sizeof(Shdr)));
    if (section.sh_name >= static_cast<std::size_t>(nameTable->size()) ||
        nameTable->mid(section.sh_name, wanted.size()) != wanted) {
      continue;
    }
    // Loaded, the seal would change what it guards.
    if (section.sh_type != SHT_PROGBITS || (section.sh_flags & SHF_ALLOC) != 0 ||
        section.sh_size != static_cast<std::size_t>(SealSectionSize)) {
      return std::nullopt;
    }
    layout.Seal = {static_cast<qint64>(section.sh_offset), SealSectionSize};
    // Two ranges overlap when each starts before the other ends. A 40-byte seal at 1000 clashes
    // with a segment covering 900 to 1010, but not with one that ends at 1000.
    for (const TRange& loaded : layout.Loaded) {
      if (layout.Seal.Offset < loaded.Offset + loaded.Size &&
          loaded.Offset < layout.Seal.Offset + layout.Seal.Size) {
        return std::nullopt;
      }
    }
    // The first section of that name decides; later ones are not looked at.
    return layout;
  }
  return std::nullopt;
}

// The layout of an ELF file of this machine's byte order, or nothing.
std::optional<TSealLayout> ReadLayout(QFile& file) {
  const std::optional<QByteArray> ident = ReadAt(file, 0, EI_NIDENT);
  if (!ident || !ident->startsWith(QByteArray(ELFMAG, SELFMAG))) {
    return std::nullopt;
  }
  // Load() copies fields without swapping bytes, so a file of the other byte order would yield
  // wrong numbers.
  const int hostData = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ELFDATA2LSB : ELFDATA2MSB;
  if (ident->at(EI_DATA) != hostData) {
    return std::nullopt;
  }
  switch (ident->at(EI_CLASS)) {
    case ELFCLASS64:
      return ReadLayout<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(file);
    case ELFCLASS32:
      return ReadLayout<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(file);
    default:
      return std::nullopt;
  }
}

// SHA-256 of what the layout covers.
std::optional<QByteArray> Digest(QFile& file, const TSealLayout& layout) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(layout.Header);
  hash.addData(layout.ProgramHeaders);
  for (const TRange& range : layout.Loaded) {
    // The read is never for zero bytes and ReadAt() returns all it was asked for, so `done` grows
    // on each pass and the loop ends.
    for (qint64 done = 0; done < range.Size;) {
      const qint64 at = range.Offset + done;
      std::optional<QByteArray> chunk = ReadAt(file, at, qMin(range.Size - done, ChunkSize));
      if (!chunk) {
        return std::nullopt;
      }
      // The header's section-table fields are in the first segment too.
      for (const TRange& field : layout.Masked) {
        // The part of the field that lies in this chunk, as file offsets. In a 64-bit file e_shoff
        // takes bytes 40 to 48, so a chunk at 0 has those zeroed; a field split between two chunks
        // would be zeroed partly in each.
        const qint64 from = qMax(field.Offset, at);
        const qint64 to = qMin(field.Offset + field.Size, at + chunk->size());
        if (from < to) {
          Zero(*chunk, from - at, to - from);
        }
      }
      hash.addData(*chunk);
      done += chunk->size();
    }
  }
  return hash.result();
}

}  // namespace

bool VerifyExecutableIntegrity(const QString& executablePath) {
  QFile file(executablePath);
  if (!file.open(QIODevice::ReadOnly)) {
    return false;
  }
  const std::optional<TSealLayout> layout = ReadLayout(file);
  if (!layout) {
    return false;
  }
  const std::optional<QByteArray> seal = ReadAt(file, layout->Seal.Offset, layout->Seal.Size);
  const std::optional<QByteArray> digest = Digest(file, *layout);
  // Magic and digest are compared as one 40-byte value; a failed read of either gives false.
  return seal && digest && *seal == MagicBytes() + *digest;
}

QString CurrentExecutablePath() {
  return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

// Nothing is written until the layout, the reads and the magic have all passed. The digest does
// not cover the seal section, so writing it there leaves it valid.
TSealOutcome SealExecutable(const QString& path, QString* errorText) {
  QFile file(path);
  auto fail = [&](const QString& what) {
    if (errorText != nullptr) {
      *errorText = what;
    }
    return TSealOutcome::Failed;
  };
  // ExistingOnly keeps a mistyped path from creating an empty file, which ReadWrite alone would
  // do.
  if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
    return fail(QLatin1String("cannot open ") + path + QLatin1String(": ") + file.errorString());
  }
  const std::optional<TSealLayout> layout = ReadLayout(file);
  if (!layout) {
    return fail(path + QLatin1String(" is no ELF program of this machine with a ") +
                QLatin1String(SealSectionName) + QLatin1String(" section"));
  }
  const std::optional<QByteArray> seal = ReadAt(file, layout->Seal.Offset, layout->Seal.Size);
  const std::optional<QByteArray> digest = Digest(file, *layout);
  if (!seal || !digest) {
    return fail(QLatin1String("cannot read ") + path);
  }
  // A section of the right name and size but with other content is not overwritten.
  if (!seal->startsWith(MagicBytes())) {
    return fail(path + QLatin1String(": the ") + QLatin1String(SealSectionName) +
                QLatin1String(" section is not a seal"));
  }
  if (*seal == MagicBytes() + *digest) {
    return TSealOutcome::AlreadySealed;
  }
  // Only the 32 bytes after the magic are replaced. QFile buffers writes, so flush() belongs to
  // the condition: without it a full disk could go unnoticed and the file be reported as sealed.
  if (!file.seek(layout->Seal.Offset + qint64{SealMagic.size()}) ||
      file.write(*digest) != digest->size() || !file.flush()) {
    return fail(QLatin1String("cannot write ") + path + QLatin1String(": ") + file.errorString());
  }
  return TSealOutcome::Sealed;
}
