// SPDX-License-Identifier: Apache-2.0
#include "history/ServerRecordsReader.h"

#include "history/HistoryDatabase.h"
#include "protocol/ThreadHandOff.h"

TServerRecordsReader::TServerRecordsReader(TServerAddress address, QString applicationName)
    : Address(std::move(address)), ApplicationName(std::move(applicationName)) {
  MarkHandOffAtThreadEnd(this);
}

TServerRecordsReader::~TServerRecordsReader() {
  // Qt reads the object while it tells the end; freed only after that.
  wait();
  NXFW_HAPPENS_AFTER(this);
}

void TServerRecordsReader::run() {
  MarkHandOffAfterEndSignal(this);
  TServerRecords result;
  {
    auto server = THistoryDatabase::OpenServer(Address, ApplicationName, result.Error);
    result.Read =
        server != nullptr && server->Select(THistoryFilter{}, result.Records, result.Error);
  }
  if (!result.Read) {
    result.Records.clear();
  }
  Result = std::move(result);
  NXFW_HAPPENS_BEFORE(this);
}
