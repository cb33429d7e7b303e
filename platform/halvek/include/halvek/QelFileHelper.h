#pragma once

#include <boost/filesystem/path.hpp>

#include "halvek/QelExport.h"

/// One file-system element of any kind. `followLinks` says whether a symbolic link counts as
/// what it points to: without it a link is an element of its own, dangling or not.
class HALVEK_API CQelFileHelper {
 public:
  /// The element at the path; nothing is touched yet.
  CQelFileHelper(boost::filesystem::path file, bool followLinks);
  /// Copy construction and assignment.
  ///@{
  CQelFileHelper(const CQelFileHelper& other);
  CQelFileHelper& operator=(const CQelFileHelper& other);
  ///@}
  virtual ~CQelFileHelper();

  /// True when an element is at the path (a dangling link counts unless links are followed).
  bool Exists() const;

 private:
  boost::filesystem::path m_file;
  bool m_followLinks;
};
