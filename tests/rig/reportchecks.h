// The checks a rig's reports are read with, as a CI server reads them: the JUnit file
// against the schema subset it uses, the JSON lines for their keys.
#pragma once

#include <map>
#include <string>
#include <utility>

namespace testsupport {

// The JUnit file parses, holds only the schema's elements and attributes where they may
// stand, and counts these cases, failures, errors and skipped cases.
void expectJunitValid(const std::string &xml, int tests, int failures, int errors, int skipped);

// The JSON lines as (terminal, case) -> outcome, each line checked for its keys; terminal
// -1 for a case without one.
std::map<std::pair<int, std::string>, std::string> jsonOutcomes(const std::string &text);

} // namespace testsupport
