// A module whose resources are its schemas (made into its table by qel_add_resources).
extern "C" {
__attribute__((visibility("default"))) int halvek_test_resource_module_marker = 1;
}
