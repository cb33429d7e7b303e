#pragma once

#include <boost/filesystem/path.hpp>

#include "halvek/QelExport.h"

/// One file-system element of any kind. `followLinks` says whether a symbolic link counts as
/// what it points to: without it a link is an element of its own, dangling or not.
class HALVEK_API CQelFileHelper {
 public:
  CQelFileHelper(boost::filesystem::path file, bool followLinks);
  /// Copy construction and assignment.
  ///@{
  CQelFileHelper(const CQelFileHelper& other);
  CQelFileHelper& operator=(const CQelFileHelper& other);
  ///@}
  virtual ~CQelFileHelper();

  bool Exists() const;

 private:
  boost::filesystem::path m_file;
  bool m_followLinks;
};
