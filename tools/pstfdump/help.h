// pstfdump --help, made from the tables of options, formats and exit statuses.
#pragma once

#include <string>

namespace pstfdump {

std::string HelpText();

}  // namespace pstfdump
