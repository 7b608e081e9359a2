// Integrity self-check of the executable file. After linking, the build
// appends a trailer to the executable (nxfw_seal, see Seal.cmake):
//   8 bytes  SealMagic
//   32 bytes SHA-256 of every byte before the trailer
// At start the program hashes its own file and ends at once on a mismatch, so
// a damaged or altered program never runs. Stripping or otherwise rewriting
// the file after sealing makes it fail the check.
#pragma once

#include <QString>

#include <array>

inline constexpr std::array<char, 8> SealMagic{'N', 'X', 'F', 'W', 'S', 'E', 'A', 'L'};
inline constexpr qint64 SealDigestSize = 32;
inline constexpr qint64 SealTrailerSize = qint64{SealMagic.size()} + SealDigestSize;

// True only when the file ends in a trailer whose digest matches the bytes
// before it. Reads the file in chunks; needs no QCoreApplication.
bool VerifyExecutableIntegrity(const QString& executablePath);

// The running executable's file, from /proc/self/exe.
QString CurrentExecutablePath();

enum class TSealOutcome { Sealed, AlreadySealed, Failed };

// Appends the trailer to `path`. A file that already ends in a matching
// trailer is left alone, so sealing twice is harmless.
TSealOutcome SealExecutable(const QString& path, QString* errorText = nullptr);
