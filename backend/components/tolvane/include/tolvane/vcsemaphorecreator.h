#pragma once

#include <memory>
#include <string>

#include "halvek/IQelLockObject.h"
#include "halvek/QelResult.h"
#include "tolvane/ivcncuconfigreader.h"
#include "tolvane/ivcopensyncobject.h"
#include "tolvane/tolvane_export.h"

/// Makes the named semaphore of a semaphore section of the NCU configuration: reads its
/// SemaphoreName, SemaphoreClientCount and SemaphoreInitCount, then creates or opens it. The
/// lock object is shared with whoever asks for it; copies of a creator hand out the same one.
/// The reader is borrowed and must outlive the creator; a null reader makes every call fail.
/// One creator serves one thread at a time.
class TOLVANE_API CVCSemaphoreCreator : public IVCOpenSyncObject {
 public:
  /// Borrows the reader, which must outlive the creator; null makes every call fail.
  explicit CVCSemaphoreCreator(const IVCNcuConfigReader* configReader);
  /// Copy construction and assignment.
  ///@{
  CVCSemaphoreCreator(const CVCSemaphoreCreator& other);
  CVCSemaphoreCreator& operator=(const CVCSemaphoreCreator& other);
  ///@}
  ~CVCSemaphoreCreator() override;

  /// True as soon as the semaphore object is made, whether or not it is valid: ask
  /// GetLockObject()->IsValid() to know.
  bool CreateSemaphoreFromConfig(const std::wstring& section);
  /// The two-argument form with 0xFFFFFFFF.
  bool OpenSemaphoreFromConfig(const std::wstring& section) override;
  /// True when the semaphore could be opened; an object that could not stays the lock object.
  bool OpenSemaphoreFromConfig(const std::wstring& section, unsigned int openArgument);
  /// Opens (never creates); the value is the lock object afterwards, also on failure.
  CQelResult<std::shared_ptr<IQelLockObject>> GetLockObjectFromConfig(const std::wstring& section);
  /// The lock object of the last create or open; null before the first. Shared with every copy.
  std::shared_ptr<IQelLockObject> GetLockObject() const override;

 private:
  bool ReadSemaphoreProperties(const std::wstring& section);
  /// The same reads, with the trace point of a null reader or of a key that can't be read.
  bool ReadSemaphorePropertiesTraced(const std::wstring& section);

  const IVCNcuConfigReader* m_configReader;
  std::shared_ptr<IQelLockObject> m_lockObject;
  std::wstring m_semaphoreName;
  unsigned int m_clientCount = 0;
  unsigned int m_initCount = 0;
};
