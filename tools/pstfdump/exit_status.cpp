/*
 * Pairs the exit codes the tool's main function returns with marked-up text in a constant table,
 * which HelpText renders row by row, so the rows' order is the order shown.
 */
#include "exit_status.h"

namespace pstfdump {

namespace {

constexpr ExitStatusRow kStatuses[] = {
    {kExitOk, "every file was read (with `--check`: and none has a note)"},
    {kExitFailure,
     "a file, the filter, an output file or a temporary file could not be had (one line on "
     "standard error each, unless `-q`)"},
    {kExitUsage, "a usage error"},
    {kExitNotes, "`--check` found a note in some file (and every file was read)"},
};

}  // namespace

std::span<const ExitStatusRow> ExitStatusTable() { return kStatuses; }

}  // namespace pstfdump
