// SPDX-License-Identifier: Apache-2.0
// Integrity self-check of the executable file. Every program that links this
// unit carries a section ".nxfw_seal" that is not loaded into memory: the
// SealMagic and room for a SHA-256 digest. After linking, the build writes
// into it (nxfw_seal, see Seal.cmake) the digest of what the system loads:
//   the ELF header without its three section-table fields,
//   the program headers,
//   the file bytes of every loadable segment, in order.
// At start the program hashes its own file so and ends at once on a
// mismatch, so a damaged or altered program never runs.
//
// Stripping (strip, objcopy --strip-unneeded and --add-gnu-debuglink, as a
// package build does when it splits off the debug symbols) rewrites only
// sections that are not loaded and the section table, and keeps the seal's
// section: a stripped program still passes. A change to its code, data or
// how it is loaded fails.
#pragma once

#include <QString>

#include <array>

inline constexpr std::array<char, 8> SealMagic{'N', 'X', 'F', 'W', 'S', 'E', 'A', 'L'};
inline constexpr qint64 SealDigestSize = 32;
inline constexpr qint64 SealSectionSize = qint64{SealMagic.size()} + SealDigestSize;
inline constexpr char SealSectionName[] = ".nxfw_seal";

// True only when the file is an ELF executable of this machine's byte order
// whose seal section holds the digest of its loaded parts. Any other file,
// malformed ones included, is false. Needs no QCoreApplication.
bool VerifyExecutableIntegrity(const QString& executablePath);

// The running executable's file, from /proc/self/exe.
QString CurrentExecutablePath();

enum class TSealOutcome { Sealed, AlreadySealed, Failed };

// Writes the digest into the seal section of `path`, in place; nothing else
// of the file changes. A file already sealed is left alone, so sealing twice
// is harmless. Fails (with `errorText`) for a file without the section.
TSealOutcome SealExecutable(const QString& path, QString* errorText = nullptr);
