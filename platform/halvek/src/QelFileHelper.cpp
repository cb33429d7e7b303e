/*
 * Tells whether a non-empty path names anything at all, of whatever kind, directories included.
 */
#include "halvek/QelFileHelper.h"

#include <sys/stat.h>

#include <utility>

CQelFileHelper::CQelFileHelper(boost::filesystem::path file, bool followLinks)
    : m_file(std::move(file)), m_followLinks(followLinks) {}

CQelFileHelper::CQelFileHelper(const CQelFileHelper&) = default;
CQelFileHelper& CQelFileHelper::operator=(const CQelFileHelper&) = default;
CQelFileHelper::~CQelFileHelper() = default;

bool CQelFileHelper::Exists() const {
  if (m_file.empty()) return false;
  struct stat st;
  // A link whose target is missing exists for lstat but not for stat.
  return (m_followLinks ? stat(m_file.c_str(), &st) : lstat(m_file.c_str(), &st)) == 0;
}
