// Nothing to compile: the servers live in the test-support library; kept for old includes.
#include "tests/net/http/test_servers.h"
