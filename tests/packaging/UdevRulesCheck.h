// SPDX-License-Identifier: Apache-2.0
// A parse of udev rules files of our own, for systems whose udevadm cannot
// verify rules files: the syntax of each rule (keys, attributes, operators,
// quoting, commas), and that every GOTO finds its LABEL further on.
#pragma once

#include <QString>
#include <string>
#include <vector>

// One text per problem, "line N: ..."; empty when the rules are well formed.
std::vector<std::string> CheckUdevRules(const QString& text);
