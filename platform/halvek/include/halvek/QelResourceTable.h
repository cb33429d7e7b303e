/// @file
/// The resources of a module: a table that the module exports under one well-known symbol, from
/// which CQelResourceLoadHelper reads a resource by its id.
///
/// A module declares its table once, in one of its source files:
///
/// @code{.unparsed}
///   static const QelResourceEntry kEntries[] = {{4711, kSchema, sizeof kSchema - 1}};
///   QEL_RESOURCE_TABLE(kEntries);
/// @endcode
///
/// or lets CMake make that file from resource files (qel_add_resources in QelResources.cmake).
#pragma once

#include <cstddef>

extern "C" {

/// One resource of a module: its id and its bytes.
struct QelResourceEntry {
  /// The resource's id, unique in its table.
  unsigned int id;
  const char* data;  ///< the resource's bytes; a text resource is UTF-8
  std::size_t size;  ///< in bytes
};

/// A module's resource table, exported as qel_resource_table.
struct QelResourceTable {
  unsigned int version;  ///< QEL_RESOURCE_TABLE_VERSION
  /// The number of entries.
  unsigned int count;
  /// The entries, count of them.
  const QelResourceEntry* entries;
};
}

/// The table layout this header describes.
#define QEL_RESOURCE_TABLE_VERSION 1u
/// The name under which a module exports its table.
#define QEL_RESOURCE_TABLE_SYMBOL "qel_resource_table"

/// Defines the module's exported table over an array of entries; once per module.
#define QEL_RESOURCE_TABLE(entries)                                                               \
  extern "C" __attribute__((visibility("default"))) const QelResourceTable qel_resource_table = { \
      QEL_RESOURCE_TABLE_VERSION, static_cast<unsigned int>(sizeof(entries) / sizeof(*entries)),  \
      entries}
