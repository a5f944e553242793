#include "test_server.h"

namespace velcarion::test {
// Work in progress.
} // namespace velcarion::test
