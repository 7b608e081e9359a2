// SPDX-License-Identifier: Apache-2.0
// What a client writes to the session socket, in the pieces the socket hands
// over: the input is u8 piece length, then that many bytes, again and again.
// The lines taken are exactly those of the whole stream up to the first line
// that is too long, where the client is dropped; none is longer than allowed
// or holds a line end.
#include <QByteArray>
#include <cstdint>
#include <vector>

#include "core/SessionLines.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  TSessionLines reader;
  std::vector<QByteArray> taken;
  QByteArray stream;
  bool dropped = false;
  while (!input.Empty()) {
    const auto piece = input.Take(input.U8());
    const QByteArray bytes(reinterpret_cast<const char*>(piece.data()),
                           static_cast<qsizetype>(piece.size()));
    stream += bytes;
    const bool goesOn = reader.Feed(bytes, taken);
    FUZZ_CHECK(!dropped || !goesOn);  // once dropped, always
    dropped = !goesOn;
  }

  // The same stream read in one go, as the rule says.
  std::vector<QByteArray> expected;
  bool tooLong = false;
  qsizetype start = 0;
  while (true) {
    const qsizetype end = stream.indexOf('\n', start);
    const qsizetype length = (end < 0 ? stream.size() : end) - start;
    if (length > TSessionLines::MaxLineLength) {
      tooLong = true;
      break;
    }
    if (end < 0) {
      break;
    }
    QByteArray line = stream.mid(start, length);
    if (line.endsWith('\r')) {
      line.chop(1);
    }
    expected.push_back(line);
    start = end + 1;
  }
  FUZZ_CHECK(dropped == tooLong);
  FUZZ_CHECK(taken == expected);
  for (const QByteArray& line : taken) {
    FUZZ_CHECK(line.size() <= TSessionLines::MaxLineLength && !line.contains('\n'));
  }
  return 0;
}
