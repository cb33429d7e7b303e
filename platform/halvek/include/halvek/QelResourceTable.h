// The resources of a module: a table that the module exports under one well-known symbol, from
// which CQelResourceLoadHelper reads a resource by its id.
//
// A module declares its table once, in one of its source files:
//
//   static const QelResourceEntry kEntries[] = {{4711, kSchema, sizeof kSchema - 1}};
//   QEL_RESOURCE_TABLE(kEntries);
//
// or lets CMake make that file from resource files (qel_add_resources in QelResources.cmake).
#pragma once

#include <cstddef>

extern "C" {

struct QelResourceEntry {
  unsigned int id;
  const char* data;  ///< the resource's bytes; a text resource is UTF-8
  std::size_t size;  ///< in bytes
};

struct QelResourceTable {
  unsigned int version;  ///< QEL_RESOURCE_TABLE_VERSION
  unsigned int count;
  const QelResourceEntry* entries;
};
}

#define QEL_RESOURCE_TABLE_VERSION 1u
#define QEL_RESOURCE_TABLE_SYMBOL "qel_resource_table"

#define QEL_RESOURCE_TABLE(entries)                                                               \
  extern "C" __attribute__((visibility("default"))) const QelResourceTable qel_resource_table = { \
      QEL_RESOURCE_TABLE_VERSION, static_cast<unsigned int>(sizeof(entries) / sizeof(*entries)),  \
      entries}
