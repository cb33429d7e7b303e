// One element on Windows: its attributes; a link (a reparse point) is an element of its own
// unless links are followed, and then it exists only when what it points to does.
#include "halvek/QelFileHelper.h"

#include <windows.h>

#include <utility>

CQelFileHelper::CQelFileHelper(boost::filesystem::path file, bool followLinks)
    : m_file(std::move(file)), m_followLinks(followLinks) {}

CQelFileHelper::CQelFileHelper(const CQelFileHelper&) = default;
CQelFileHelper& CQelFileHelper::operator=(const CQelFileHelper&) = default;
CQelFileHelper::~CQelFileHelper() = default;

bool CQelFileHelper::Exists() const {
  if (m_file.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(m_file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (!m_followLinks || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  // Opening follows the link: only a target that exists opens.
  const HANDLE target =
      ::CreateFileW(m_file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(target);
  return true;
}
