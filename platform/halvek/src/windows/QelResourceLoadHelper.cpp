// Resources on Windows: the module's own resource section (a .rc compiled by windres), read with
// FindResourceW and LoadResource. Resources are raw data (RT_RCDATA, type 10) named by their
// number.
#include "halvek/QelResourceLoadHelper.h"

#include "kernel/module_file.h"
#include "kernel/text_encoding.h"

CQelResourceLoadHelper::CQelResourceLoadHelper(HINSTANCE module) : m_module(module) {}

bool CQelResourceLoadHelper::LoadXSDFromResource(unsigned int resourceId, std::wstring& xsd) const {
  // Only a module that is loaded: a handle that is no image's base names no resources.
  if (m_module == nullptr || kernel::GetModuleHandleOfAddress(m_module) != m_module ||
      resourceId > 0xFFFF)
    return false;
  const HRSRC found = ::FindResourceW(m_module, MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(10));
  if (found == nullptr) return false;
  const HGLOBAL loaded = ::LoadResource(m_module, found);
  const DWORD size = ::SizeofResource(m_module, found);
  const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (data == nullptr && size != 0) return false;
  std::string bytes(static_cast<const char*>(data), size);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  xsd = kernel::Utf8ToWide(bytes);
  return true;
}
