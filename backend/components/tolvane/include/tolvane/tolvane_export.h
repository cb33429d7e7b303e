// Export marker of libtolvane.so: the library's interface is its CVC/IVC classes, nothing else.
#pragma once

#define TOLVANE_API __attribute__((visibility("default")))
