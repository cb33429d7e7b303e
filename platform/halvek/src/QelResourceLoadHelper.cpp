/*
 * Loads an XSD text from the resource table that a loaded module exports. A scoped helper finds
 * the module from its base address, opens it again and checks the table, then entries are searched
 * by id and the bytes decoded from UTF-8.
 */
#include "halvek/QelResourceLoadHelper.h"

#include <dlfcn.h>

#include "halvek/QelResourceTable.h"
#include "kernel/text_encoding.h"

namespace {

// A loaded module's table, held open while it is read.
class ModuleTable {
 public:
  explicit ModuleTable(HINSTANCE module) {
    Dl_info info{};
    // The handle must be the module's base address; another address inside it is refused, as is a
    // module without a file name to open.
    if (module == nullptr || dladdr(module, &info) == 0 || info.dli_fbase != module ||
        info.dli_fname == nullptr || info.dli_fname[0] == '\0')
      return;
    // Never loads anything: only a module that is loaded already is opened once more.
    m_handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (m_handle == nullptr) return;
    void* symbol = dlsym(m_handle, QEL_RESOURCE_TABLE_SYMBOL);
    Dl_info owner{};
    // dlsym also searches the module's dependencies: only its own table counts.
    if (symbol == nullptr || dladdr(symbol, &owner) == 0 || owner.dli_fbase != module) return;
    const auto* table = static_cast<const QelResourceTable*>(symbol);
    // A refused table leaves m_table null, so Find returns nothing, while the destructor still
    // closes the handle.
    if (table->version == QEL_RESOURCE_TABLE_VERSION && table->entries != nullptr) m_table = table;
  }
  ~ModuleTable() {
    if (m_handle != nullptr) dlclose(m_handle);
  }
  ModuleTable(const ModuleTable&) = delete;
  ModuleTable& operator=(const ModuleTable&) = delete;

  const QelResourceEntry* Find(unsigned int id) const {
    if (m_table == nullptr) return nullptr;
    for (unsigned int i = 0; i < m_table->count; ++i) {
      const QelResourceEntry& entry = m_table->entries[i];
      // An entry with a size but no data is passed over; among usable entries with the same id the
      // first wins.
      if (entry.id == id && (entry.data != nullptr || entry.size == 0)) return &entry;
    }
    return nullptr;
  }

 private:
  void* m_handle = nullptr;
  const QelResourceTable* m_table = nullptr;
};

}  // namespace

CQelResourceLoadHelper::CQelResourceLoadHelper(HINSTANCE module) : m_module(module) {}

bool CQelResourceLoadHelper::LoadXSDFromResource(unsigned int resourceId, std::wstring& xsd) const {
  // Must outlive entry, which points into the module's memory; xsd stays unchanged when nothing is
  // found.
  const ModuleTable table(m_module);
  const QelResourceEntry* entry = table.Find(resourceId);
  if (entry == nullptr) return false;
  std::string bytes(entry->data == nullptr ? "" : entry->data, entry->size);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  xsd = kernel::Utf8ToWide(bytes);
  return true;
}
