// A signal that ends the tool leaves no temporary file behind.
#pragma once

namespace pstfdump {

// For every signal that ends a process by default and that others send (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGALRM and the like), installs a handler that removes the temporary names
// still held and then lets the signal end the process as it would have. A signal that is ignored
// when the tool starts (nohup) stays ignored. Outputs and spools are unnamed files wherever the
// file system allows, which nothing can leave behind; the names are for the rest.
void RemoveTemporaryFilesOnSignals();

}  // namespace pstfdump
