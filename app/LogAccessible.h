// SPDX-License-Identifier: Apache-2.0
// How assistive technology sees the log view: a read-only document named
// as the log, whose value is the lines in view and whose selection is the
// lines selected.
#pragma once

// Makes Qt's accessibility ask us for the log view's interface; once is
// enough, later calls do nothing.
void InstallLogAccessibility();
