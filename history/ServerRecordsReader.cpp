// SPDX-License-Identifier: Apache-2.0
#include "history/ServerRecordsReader.h"

#include "history/HistoryDatabase.h"

TServerRecordsReader::TServerRecordsReader(TServerAddress address, QString applicationName)
    : Address(std::move(address)), ApplicationName(std::move(applicationName)) {
  qRegisterMetaType<TServerRecords>();
}

void TServerRecordsReader::run() {
  TServerRecords result;
  {
    auto server = THistoryDatabase::OpenServer(Address, ApplicationName, result.Error);
    result.Read =
        server != nullptr && server->Select(THistoryFilter{}, result.Records, result.Error);
  }
  if (!result.Read) {
    result.Records.clear();
  }
  emit recordsRead(result);
}
