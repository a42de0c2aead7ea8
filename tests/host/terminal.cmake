# tagsmith_add_test(tests_host_terminal ...)
