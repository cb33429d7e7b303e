// placeholder: filled in by its owner
#include "korvil/korvil_instance.h"
#include "korvil_thread_entry.h"

__thread bool korvil_thread_attached __attribute__((tls_model("initial-exec"))) = false;
void korvil_attach_thread() { korvil_thread_attached = true; }
