// A module without a resource table of its own that depends on one with a table.
extern "C" {
__attribute__((visibility("default"))) int halvek_test_plain_module_marker = 1;
}
