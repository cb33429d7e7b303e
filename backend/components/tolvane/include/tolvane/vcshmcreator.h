#pragma once

#include <memory>
#include <string>

#include "brunsel/IVCSharedMemoryHelper.h"
#include "brunsel/VCShmHeader.h"
#include "halvek/IQelWinAPIWrapper.h"
#include "halvek/QelResult.h"
#include "tolvane/ivcncuconfigreader.h"
#include "tolvane/tolvane_export.h"

/// Opens the existing shared memory of a shared-memory section of the NCU configuration: reads
/// its SharedMemoryName, SharedMemorySize (KByte) and SharedMemoryType, then opens it through
/// one access object, made with the creator and handed out to whoever asks (copies of a creator
/// share it). Type 0 is plain memory of SharedMemorySize x 1024 bytes, type 1 memory that begins
/// with a header and is opened by name alone. It never creates a section.
/// The reader is borrowed and must outlive the creator. One creator serves one thread at a time.
class TOLVANE_API CVCShmCreator {
 public:
  /// Borrows the reader, which must outlive the creator; the operating-system call wrapper is
  /// shared.
  CVCShmCreator(const IVCNcuConfigReader* configReader, std::shared_ptr<IQelWinAPIWrapper> api);
  /// Copy construction and assignment.
  ///@{
  CVCShmCreator(const CVCShmCreator& other);
  CVCShmCreator& operator=(const CVCShmCreator& other);
  ///@}
  virtual ~CVCShmCreator();

  /// Reads the section's keys and opens its existing shared memory; true when it is open and
  /// attached.
  bool OpenShMFromConfig(const std::wstring& section);
  /// The access object, also after a failed open (the flag says which).
  CQelResult<std::shared_ptr<CVCShmHeader>> GetShmAccessObjFromConfig(const std::wstring& section);
  /// The access object of the last open (null before the first), shared with every copy.
  std::shared_ptr<CVCShmHeader> GetShmAccessObj() const;

 private:
  bool ReadShmProperties(const std::wstring& section);

  const IVCNcuConfigReader* m_configReader;
  std::shared_ptr<IVCSharedMemoryHelper> m_shmHelper;
  std::shared_ptr<CVCShmHeader> m_shmAccessObj;
  std::wstring m_shmName;
  unsigned int m_sizeKByte = 0;
  unsigned int m_type = 0;
};
