// SPDX-License-Identifier: Apache-2.0
// Catalogue messages of the window's update history view: one place for
// their numbers.
#pragma once

// Numbers the history view's texts in the message catalogue; the window, its table and its chart
// hand these numbers to MessageText for fixed texts and to FormatMessage for those with values in
// them. They run without a gap from 113 to 146, so a number changed here has to change in the
// catalogue too.
inline constexpr int msgHistoryTitle = 113;
inline constexpr int msgHistoryButton = 114;
inline constexpr int msgHistorySerial = 115;
inline constexpr int msgHistoryFrom = 116;
inline constexpr int msgHistoryTo = 117;
inline constexpr int msgHistoryAnyDate = 118;
inline constexpr int msgHistoryOutcome = 119;
inline constexpr int msgHistoryAnyOutcome = 120;
inline constexpr int msgHistorySucceeded = 121;
inline constexpr int msgHistoryFailed = 122;
inline constexpr int msgHistoryStation = 123;
inline constexpr int msgHistoryAnyStation = 124;
inline constexpr int msgHistoryExport = 125;
inline constexpr int msgHistoryRefresh = 126;
inline constexpr int msgHistoryPerDay = 127;
inline constexpr int msgHistoryStarted = 128;
inline constexpr int msgHistoryStationColumn = 129;
inline constexpr int msgHistorySerialColumn = 130;
inline constexpr int msgHistoryLibrary = 131;
inline constexpr int msgHistoryBefore = 132;
inline constexpr int msgHistoryWritten = 133;
inline constexpr int msgHistoryResult = 134;
inline constexpr int msgHistoryMessage = 135;
inline constexpr int msgHistoryDuration = 136;
// Takes the result code as its one value, for a result other than 0.
inline constexpr int msgHistoryErrorCode = 137;
inline constexpr int msgHistoryShown = 138;
inline constexpr int msgHistoryServerReading = 139;
inline constexpr int msgHistoryServerRead = 140;
inline constexpr int msgHistoryServerUnreachable = 141;
inline constexpr int msgHistoryFileUnreadable = 142;
inline constexpr int msgHistoryCsvFiles = 143;
// Takes the record count first and the file name second; msgHistoryServerRead has it the other way
// round, the server's name before the count.
inline constexpr int msgHistoryExported = 144;
inline constexpr int msgHistoryExportFailed = 145;
inline constexpr int msgHistoryOk = 146;
