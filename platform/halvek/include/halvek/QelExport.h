// Export marker of the halvek shared library: its classes are its interface.
#pragma once

#define HALVEK_API __attribute__((visibility("default")))
