// A filter source that reaches into the host library, for the check of the filter's sources to
// catch: it includes one of its headers, and its compile command names that include directory.
#include <cstring>

#include "tq/host/host_file.h"
