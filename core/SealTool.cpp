// SPDX-License-Identifier: Apache-2.0
// nxfw_seal <executable>: appends the integrity trailer that the program
// checks at start (SelfCheck.h). Run by the build after linking.
#include "core/SelfCheck.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nxfw_seal <executable>\n");
    return 2;
  }
  QString error;
  const TSealOutcome outcome = SealExecutable(QString::fromLocal8Bit(argv[1]), &error);
  if (outcome == TSealOutcome::Failed) {
    std::fprintf(stderr, "nxfw_seal: %s\n", qPrintable(error));
    return 1;
  }
  return 0;
}
